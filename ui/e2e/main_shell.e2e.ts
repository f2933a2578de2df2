// The main window's frame against the real program: start-up, routes, the disclaimer,
// the command palette and the shell's event handling.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { callsOf, checkPage, command, loadAt, openMain, shellReady, startMainWindow, tabWalk, type MainWindow } from "./main_window";

let w: MainWindow;
const path = () => new URL(w.page.url()).pathname;
const heading = () => w.page.locator("h1").first().textContent();

beforeAll(async () => {
  w = await startMainWindow();
});
afterAll(async () => {
  await w?.stop();
});

describe("main window frame", () => {
  test("a fresh install opens the database once and lands on the dashboard", async () => {
    const setupShown = w.host.nextShow("setup");
    expect(new URL(w.host.urls.get("main")!).pathname).toBe("/index.html");
    await openMain(w);
    await expect.poll(path).toBe("/dashboard");
    expect(await w.page.getByText("That page doesn't exist").count()).toBe(0);
    await expect.poll(() => w.page.locator("[data-v2-appshell]").count()).toBe(1);
    expect(callsOf(w, "db_status")).toHaveLength(1);
    expect(callsOf(w, "db_open")).toHaveLength(1);
    // Nothing acknowledged yet: the setup window is asked for, and the modal shows.
    await setupShown;
    await expect.poll(() => w.page.getByRole("dialog", { name: "Tobrink is an analytical tool, not financial advice" }).count()).toBe(1);
    // The start-up bank refresh asks for connected items only.
    await expect.poll(() => callsOf(w, "plaid_items_list").map((c) => c.args)).toContainEqual({ args: { includeDisconnected: false } });
    await checkPage(w, "main-disclaimer");
  });

  test("the disclaimer keeps focus, records the acknowledgement and stays away after a reload", async () => {
    const button = w.page.getByRole("button", { name: "I understand — continue to Tobrink" });
    await expect.poll(() => w.page.evaluate(() => document.activeElement?.textContent)).toBe("I understand — continue to Tobrink");
    expect(await tabWalk(w, 2)).toEqual(["button:I understand — continue to Tobrink", "button:I understand — continue to Tobrink"]);
    await w.page.keyboard.press("Escape");
    expect(await button.count()).toBe(1);
    await button.click();
    await expect.poll(() => button.count()).toBe(0);
    const summary = await command<{ ackDisclaimerAt: string }>(w, "app_config_summary");
    expect(summary.ackDisclaimerAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    await w.page.reload();
    await shellReady(w);
    expect(await button.count()).toBe(0);
    await checkPage(w, "main-dashboard");
  });

  test("redirects replace their address; an unknown path shows the 404 naming it", async () => {
    await loadAt(w, "/dashboard");
    await expect.poll(heading).not.toBeNull();
    await loadAt(w, "/twin");
    await expect.poll(path).toBe("/retirement");
    await w.page.goBack();
    await expect.poll(path).toBe("/dashboard");
    await loadAt(w, "/nope");
    await expect.poll(heading).toBe("That page doesn't exist");
    expect(await w.page.locator("[data-v2-opening-summary]").textContent()).toBe("There's no page at /nope. Use the sidebar to find what you need.");
    await checkPage(w, "main-404");
    await w.page.getByRole("link", { name: "Back to the dashboard" }).click();
    await expect.poll(path).toBe("/dashboard");
  });

  test("the keyboard reaches the skip link first, then the sidebar", async () => {
    await loadAt(w, "/dashboard");
    await expect.poll(() => w.page.locator("[data-v2-appshell]").count()).toBe(1);
    const walk = await tabWalk(w, 3);
    expect(walk[0]).toBe("a:Skip to main content");
    expect(walk[1]).toBe("button:Collapse sidebar");
    expect(walk[2]).toBe("a:Dashboard");
    await w.page.keyboard.press("Shift+Tab");
    await w.page.keyboard.press("Shift+Tab");
    await w.page.keyboard.press("Enter");
    await expect.poll(() => w.page.evaluate(() => document.activeElement?.id)).toBe("tb-main");
  });

  test("Ctrl+K filters the pages by label and path and jumps with Enter", async () => {
    const input = w.page.getByRole("combobox", { name: "Command palette search" });
    const options = () => w.page.getByRole("option").allTextContents();
    await w.page.keyboard.press("Control+k");
    await expect.poll(() => input.count()).toBe(1);
    await expect.poll(() => w.page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Command palette search");
    expect(await options()).toHaveLength(21);
    await input.fill("net");
    expect(await options()).toEqual(["Net worth/net-worth"]);
    await input.fill("/pl");
    expect(await options()).toEqual(["Budget & bills/plans"]);
    await input.fill("zzz");
    expect(await w.page.getByRole("status").filter({ hasText: "No matches" }).textContent()).toBe('No matches for "zzz".');
    await input.press("Enter");
    expect(path()).toBe("/dashboard");
    await input.fill("sour");
    await checkPage(w, "main-palette");
    await input.press("Enter");
    await expect.poll(path).toBe("/sources");
    expect(await input.count()).toBe(0);
    // Toggled closed again by the same keys.
    await w.page.keyboard.press("Control+k");
    await expect.poll(() => input.count()).toBe(1);
    await w.page.keyboard.press("Control+k");
    await expect.poll(() => input.count()).toBe(0);
  });

  test("two accounts-changed events 100 ms apart cause one header refresh and one revalidation", async () => {
    // The header's reads ask for disconnected items too; the start-up refresh does not.
    const headerReads = () => callsOf(w, "plaid_items_list").filter((c) => JSON.stringify(c.args) === '{"args":{"includeDisconnected":true}}');
    const loaded = headerReads().length;
    // The page's timers run on a clock the case holds while the events go out, so they
    // land 100 ms apart on the page however long each call takes.
    const clock = w.browser.context.clock;
    await clock.install();
    await loadAt(w, "/dashboard");
    await shellReady(w);
    await expect.poll(() => headerReads().length - loaded).toBe(1);
    const before = { items: headerReads().length, status: callsOf(w, "db_status").length };
    const emit = () =>
      w.page.evaluate(async () => {
        const bridge = (window as never as Record<string, { invoke(c: string, a: unknown): Promise<unknown> }>).__TOBRINK_INTERNALS__;
        await bridge.invoke("plugin:event|emit", { event: "plaid:accounts-changed", payload: null });
      });
    // A held clock still runs what is due now (the bridge yields once before an answer).
    const whileHeld = async (call: Promise<void>) => {
      let done = false;
      const settled = call.finally(() => void (done = true));
      while (!done) {
        await clock.runFor(0);
        await new Promise((r) => setTimeout(r, 20));
      }
      await settled;
    };
    await clock.pauseAt(Date.now() + 1000);
    await whileHeld(emit());
    await clock.runFor(100);
    await whileHeld(emit());
    await clock.runFor(600);
    await clock.resume();
    await expect.poll(() => headerReads().length - before.items).toBe(1);
    await w.page.waitForTimeout(600);
    expect(headerReads().length - before.items).toBe(1);
    expect(callsOf(w, "db_status").length - before.status).toBe(1);
  });

  test("the footer names the version and opens the problem report", async () => {
    await expect.poll(() => w.page.locator("footer").textContent()).toContain("Tobrink 1.0.1");
    await w.page.getByRole("button", { name: "Report a problem" }).click();
    const dialog = w.page.getByRole("dialog", { name: "Something not right?" });
    await expect.poll(() => dialog.count()).toBe(1);
    await expect.poll(() => w.page.evaluate(() => document.activeElement?.id)).toBe("tb-problem-desc");
    // No reporting address in this build: copying only.
    expect(await dialog.getByRole("button", { name: "Send report" }).isDisabled()).toBe(true);
    expect(await dialog.textContent()).toContain("Sending from inside Tobrink is turned off.");
    expect(await dialog.textContent()).toContain("Screen     /dashboard");
    await checkPage(w, "main-problem-report");
    await w.page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
  });

  test("outside links go to the opener and the page stays; own routes navigate inside", async () => {
    const logs: string[] = [];
    w.page.on("console", (m) => logs.push(m.text()));
    const fiduciary = w.page.getByRole("link", { name: "licensed fiduciary (opens in new tab)" });
    const href = (await fiduciary.getAttribute("href"))!;
    await fiduciary.click();
    await expect.poll(() => command<string[]>(w, "e2e_opened")).toEqual([href]);
    expect(path()).toBe("/dashboard");
    expect(w.browser.context.pages()).toHaveLength(1);
    // Loopback on another port is another program: it leaves too. Plain http is refused
    // by the opener and only logged.
    const click = (href: string) =>
      w.page.evaluate((h) => {
        const a = document.createElement("a");
        a.href = h;
        document.body.append(a);
        a.click();
        a.remove();
      }, href);
    await click("http://127.0.0.1:9/x?secret=1");
    await expect.poll(() => logs.find((l) => l.startsWith("openExternalLink failed"))).toMatch(/^openExternalLink failed http:\/\/127\.0\.0\.1:9\/x \[query\+hash redacted\] Not allowed/);
    expect(path()).toBe("/dashboard");
    await click("/sources");
    await expect.poll(path).toBe("/sources");
    expect(await command<string[]>(w, "e2e_opened")).toEqual([href]);
  });
});
