// The assistant page and the shell's quick chat against the real program, with the
// model faked by a small Messages service on 127.0.0.1.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { replyWhole, startFakeModel, type FakePeer } from "./fake_peer";
import { acknowledgeDisclaimer, callsOf, checkPage, command, loadAt, openMain, startMainWindow, type MainWindow } from "./main_window";

let w: MainWindow;
let fake: FakePeer | undefined;
const requests: { stream: boolean; question: string }[] = [];
const sse = (event: string, data: unknown) => `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
const delta = (text: string) => sse("content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "text_delta", text } });

// Two pieces of the answer with a pause between them, so the page shows the stream.
function startFake(): Promise<FakePeer> {
  return startFakeModel(({ model, stream, question }, res) => {
    requests.push({ stream, question });
    if (!stream) {
      replyWhole(res, model, "## Plain answer\n- one", { input_tokens: 12, output_tokens: 34 });
      return;
    }
    res.writeHead(200, { "content-type": "text/event-stream" });
    res.write(sse("message_start", { type: "message_start", message: { id: "msg_s1", model, usage: { input_tokens: 1234 } } }));
    res.write(sse("content_block_start", { type: "content_block_start", index: 0 }));
    res.write(delta("Your **pension** "));
    setTimeout(() => {
      res.write(delta("is figured from your high-3."));
      res.write(sse("message_delta", { type: "message_delta", delta: { stop_reason: "end_turn" }, usage: { output_tokens: 7 } }));
      res.end(sse("message_stop", { type: "message_stop" }));
    }, 2500);
  });
}

beforeAll(async () => {
  fake = await startFake();
  process.env.TOBRINK_AI_API_URL = fake.url;
  w = await startMainWindow();
  await openMain(w, "/dashboard");
  await acknowledgeDisclaimer(w);
  await command(w, "app_config_set", { args: { key: "ANTHROPIC_API_KEY", value: "sk-ant-e2e-00000000000000000000000000000000" } });
});
afterAll(async () => {
  await w?.stop();
  delete process.env.TOBRINK_AI_API_URL;
  await fake?.close();
});

describe("assistant page", () => {
  test("chat with an empty box sends nothing; the quick read sends its default question once", async () => {
    await loadAt(w, "/ai-assistant");
    await expect.poll(() => w.page.locator("[data-access-card]").textContent()).toContain("You're using your own Anthropic key");
    // The one page that sends figures out never calls itself local.
    expect(await w.page.getByText(/\blocal\b/).count()).toBe(0);
    const send = w.page.getByRole("button", { name: "Send question" });
    expect(await send.isDisabled()).toBe(true);
    await w.page.getByRole("textbox", { name: "Your question" }).fill("   ");
    expect(await send.isDisabled()).toBe(true);
    await checkPage(w, "page-ai-assistant");
    await w.page.getByRole("button", { name: /^Quick read/ }).click();
    await w.page.getByRole("textbox", { name: "Your question" }).fill("");
    await send.click();
    const button = w.page.locator("[data-send]");
    await expect.poll(() => button.getAttribute("aria-label")).toBe("Streaming response");
    expect([await button.textContent(), await button.getAttribute("aria-label")]).toEqual(["Streaming…", "Streaming response"]);
    // A second submit while one runs is ignored.
    await w.page.locator("form").filter({ has: button }).evaluate((f: HTMLFormElement) => f.requestSubmit());
    await expect.poll(async () => (await w.page.locator("[data-answer]").allTextContents()).join("")).toContain("Your pension is figured from your high-3.");
    const calls = callsOf(w, "ai_analyze_stream");
    expect(calls).toHaveLength(1);
    expect(calls[0].args).toMatchObject({ args: { model: "claude-sonnet-4-6", maxTokens: 1500, mode: "brief", userQuestion: expect.stringMatching(/^Give me a brief read on my current federal-finance picture/) } });
    expect(await w.page.locator("[data-answer] strong").first().textContent()).toBe("pension");
    expect(await w.page.getByRole("status").filter({ hasText: "Assistant reply ready: Your pension is figured from your high-3." }).count()).toBe(1);
    expect(await w.page.locator("[data-answer]").textContent()).toMatch(/your own key · .* · [\d,]+ tokens? sent · [\d,]+ tokens? back/);
    await checkPage(w, "page-ai-assistant-answer");
  });
});

describe("quick chat", () => {
  test("the panel streams the brief answer and shows both pieces joined", async () => {
    await loadAt(w, "/dashboard");
    await w.page.getByRole("button", { name: "Ask Tobrink" }).click();
    const panel = w.page.getByRole("dialog", { name: "Ask Tobrink" });
    const input = panel.getByRole("textbox", { name: "Type a question" });
    await expect.poll(() => w.page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Type a question");
    await input.fill("   ");
    expect(await panel.getByRole("button", { name: "Send" }).isDisabled()).toBe(true);
    const before = callsOf(w, "ai_analyze_stream").length;
    await input.fill("How is my pension figured?");
    await input.press("Enter");
    await expect.poll(() => panel.locator('[data-chat-message="assistant"][data-pending="false"]').textContent()).toBe("Your pension is figured from your high-3.");
    expect(callsOf(w, "ai_analyze_stream").length - before).toBe(1);
    expect(callsOf(w, "ai_analyze_stream").at(-1)?.args).toMatchObject({ args: { mode: "brief", userQuestion: "How is my pension figured?" } });
    // Its icon and label on one line, not stacked.
    expect(await panel.getByRole("button", { name: "Open full chat" }).evaluate((b) => b.getBoundingClientRect().height)).toBeLessThan(30);
    await checkPage(w, "overlay-quick-chat");
    await w.page.keyboard.press("Escape");
    await expect.poll(() => panel.count()).toBe(0);
    await loadAt(w, "/ai-assistant");
    await expect.poll(() => w.page.locator("[data-access-card]").count()).toBe(1);
    expect(await w.page.locator("[data-v2-ai-assist-fab]").count()).toBe(0);
  });
});

describe("chat history", () => {
  test("a chat turn is kept; Clear chat history asks, then deletes it", async () => {
    const toasts = () => w.page.locator("[data-toast-kind]").allTextContents();
    await loadAt(w, "/ai-assistant");
    await w.page.getByRole("group", { name: "Response mode" }).getByRole("button", { name: /^Chat/ }).click();
    await w.page.getByRole("textbox", { name: "Your question" }).fill("What is my high-3?");
    await w.page.getByRole("button", { name: "Send question" }).click();
    await expect.poll(async () => (await w.page.locator("[data-answer]").allTextContents()).join("")).toContain("high-3");
    await expect.poll(async () => (await command<unknown[]>(w, "ai_interactions_list", { args: { modes: ["chat"], limit: 25 } })).length).toBe(1);
    await loadAt(w, "/ai-assistant");
    const clear = w.page.getByRole("button", { name: "Clear chat history" });
    await expect.poll(() => clear.count()).toBe(1);
    w.page.once("dialog", (d) => void d.dismiss());
    await clear.click();
    expect(callsOf(w, "ai_chat_history_clear")).toHaveLength(0);
    w.page.once("dialog", (d) => void d.accept());
    await clear.click();
    await expect.poll(toasts).toContain("Cleared 1 saved chat turn");
    expect(callsOf(w, "ai_chat_history_clear")).toHaveLength(1);
    await expect.poll(() => clear.count()).toBe(0);
    // Only chat turns go: the quick reads of the tests above stay.
    expect(await command<unknown[]>(w, "ai_interactions_list", { args: { modes: ["chat"], limit: 25 } })).toEqual([]);
    expect((await command<unknown[]>(w, "ai_interactions_list", { args: { modes: ["brief"], limit: 25 } })).length).toBeGreaterThan(0);
  });
});
