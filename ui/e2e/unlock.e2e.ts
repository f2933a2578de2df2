// The unlock window in Chromium through the browser host.
import { afterAll, beforeAll, beforeEach, afterEach, describe, expect, test } from "vitest";
import type { Page } from "playwright-core";

import path from "node:path";

import { screenshotDir } from "./main_window";
import { internals, launchChromium, startHost, type Browser, type Host } from "./support";
import {
  MSG_BRIDGE_MISSING,
  MSG_CALL_FAILED,
  MSG_EMPTY,
  MSG_INCORRECT,
  MSG_LOCKED_PREFIX,
  MSG_UNLOCKED,
} from "../src/unlock/unlock";

let host: Host;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  host = await startHost();
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});
beforeEach(async () => {
  page = await browser.context.newPage();
});
afterEach(async () => {
  await page.close();
});

const message = () => page.locator("#message");
const field = () => page.locator("#password");

async function openUnlock(p: Page = page) {
  const violations: string[] = [];
  p.on("console", (m) => {
    if (/Content Security Policy/i.test(m.text()) && !/frame-ancestors/.test(m.text())) violations.push(m.text());
  });
  await p.goto(host.urls.get("unlock")!);
  await expect.poll(() => p.evaluate((k) => typeof (window as never)[k], internals)).toBe("object");
  return violations;
}

async function mainWindow(): Promise<Page> {
  const main = await browser.context.newPage();
  await main.goto(host.urls.get("main")!);
  await expect.poll(() => main.evaluate((k) => typeof (window as never)[k], internals)).toBe("object");
  return main;
}

function call(p: Page, cmd: string, args: Record<string, unknown> = {}) {
  return p.evaluate(
    async ([k, c, a]) => {
      const bridge = (window as never as Record<string, { invoke(c: string, a: unknown): Promise<unknown> }>)[k as string];
      try {
        return { ok: true, value: await bridge.invoke(c as string, a) };
      } catch (e) {
        return { ok: false, value: e };
      }
    },
    [internals, cmd, args] as const,
  );
}

describe("unlock page", () => {
  test("shows the page with its inline style and script admitted by the policy", async () => {
    const violations = await openUnlock();
    await expect.poll(() => page.title()).toBe("Tobrink — Unlock");
    expect(await page.locator("h1").textContent()).toBe("Unlock Tobrink");
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgb(7, 8, 11)");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("password");
    expect(violations).toEqual([]);
  });

  test("an empty submit asks for the password, by button and by Enter", async () => {
    await openUnlock();
    await page.click("#submit");
    await expect.poll(() => message().textContent()).toBe(MSG_EMPTY);
    expect(await message().getAttribute("class")).toBe("message error");
    await page.evaluate(() => (document.getElementById("message")!.textContent = ""));
    await field().press("Enter");
    await expect.poll(() => message().textContent()).toBe(MSG_EMPTY);
  });

  // The window is 420 × 280 and cannot be resized: each message must fit it whole, with
  // nothing to scroll to.
  test("every message fits the fixed window", async () => {
    await page.setViewportSize({ width: 420, height: 280 });
    await openUnlock();
    const fits = () => page.evaluate(() => {
      const d = document.documentElement;
      const m = document.getElementById("message")!;
      return { scroll: [d.scrollWidth - d.clientWidth, d.scrollHeight - d.clientHeight], message: m.scrollWidth - m.clientWidth, bottom: Math.round(document.getElementById("quit")!.getBoundingClientRect().bottom) <= window.innerHeight };
    });
    const states: [string, () => Promise<void>, string][] = [
      ["start", async () => {}, ""],
      ["empty", () => page.click("#submit"), MSG_EMPTY],
      ["incorrect", async () => { await field().fill("not it"); await field().press("Enter"); }, MSG_INCORRECT],
      ["failed", async () => { await field().fill("reject"); await page.click("#submit"); }, MSG_CALL_FAILED],
    ];
    for (const [name, act, text] of states) {
      await act();
      await expect.poll(() => message().textContent()).toBe(text);
      await page.screenshot({ path: path.join(screenshotDir(), `unlock-${name}-420x280.png`) });
      expect(await fits(), name).toEqual({ scroll: [0, 0], message: 0, bottom: true });
    }
  });

  test("a wrong password clears, focuses and selects the field", async () => {
    await openUnlock();
    await field().fill("not it");
    await field().press("Enter");
    await expect.poll(() => message().textContent()).toBe(MSG_INCORRECT);
    expect(await field().inputValue()).toBe("");
    expect(await field().isEnabled()).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("password");
  });

  test("a failed call says so and gives the field back", async () => {
    await openUnlock();
    await field().fill("reject");
    await page.click("#submit");
    await expect.poll(() => message().textContent()).toBe(MSG_CALL_FAILED);
    expect(await field().inputValue()).toBe("");
    expect(await field().isEnabled()).toBe(true);
  });

  test("a lockout of 65 s counts down from 1m 5s and then gives the controls back", async () => {
    // The fake clock holds for the whole browser: this test has a browser of its own.
    const own = await launchChromium();
    const shared = page;
    page = await own.context.newPage();
    try {
      await lockoutCountdown();
    } finally {
      await own.close();
      page = shared;
    }
  });

  async function lockoutCountdown() {
    await page.clock.install({ time: new Date("2026-03-01T10:00:00Z") });
    await openUnlock();
    await page.clock.pauseAt(new Date("2026-03-01T10:00:30Z"));
    await field().fill("lockout-65");
    await page.click("#submit");
    const shown = (t: string) => `${MSG_LOCKED_PREFIX}${t}.`;
    await expect.poll(() => message().textContent()).toBe(shown("1m 5s"));
    await page.setViewportSize({ width: 420, height: 280 });
    await page.screenshot({ path: path.join(screenshotDir(), "unlock-locked-420x280.png") });
    expect(await page.evaluate(() => document.documentElement.scrollHeight <= window.innerHeight)).toBe(true);
    expect(await field().isDisabled()).toBe(true);
    expect(await page.locator("#submit").isDisabled()).toBe(true);
    expect(await page.locator("#quit").isEnabled()).toBe(true);
    const steps: [number, string][] = [
      [1000, "1m 4s"],
      [4000, "1m 0s"],
      [1000, "59s"],
      [58000, "1s"],
    ];
    for (const [ms, text] of steps) {
      await page.clock.runFor(ms);
      expect(await message().textContent()).toBe(shown(text));
    }
    await page.clock.runFor(1000);
    expect(await message().textContent()).toBe("");
    expect(await field().isEnabled()).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("password");
  }

  test("without the bridge the page says to restart", async () => {
    await page.goto(host.urls.get("unlock")!.replace(/#.*$/, ""));
    await field().fill("whatever");
    await page.click("#submit");
    await expect.poll(() => message().textContent()).toBe(MSG_BRIDGE_MISSING);
    expect(await field().inputValue()).toBe("whatever");
  });

  test("script errors and unhandled rejections are relayed", async () => {
    await openUnlock();
    await page.evaluate(() => {
      setTimeout(() => {
        throw new Error("relay me");
      });
      void Promise.reject(new Error("rejected me"));
    });
    const main = await mainWindow();
    await expect
      .poll(async () => ((await call(main, "e2e_reported_errors")).value as { message: string }[]).length)
      .toBeGreaterThanOrEqual(2);
    const reported = (await call(main, "e2e_reported_errors")).value as { label: string; message: string; stack: unknown }[];
    const thrown = reported.find((r) => r.message.includes("relay me"))!;
    expect(thrown.label).toBe("unlock");
    expect(String(thrown.stack)).toContain("relay me");
    expect(reported.find((r) => r.message === "rejected me")).toBeTruthy();
    await main.close();
  });

  test("the served page passes the integrity check, whatever its nonces", async () => {
    await openUnlock();
    expect(await call(page, "verify_unlock_window_integrity")).toEqual({ ok: true, value: null });
    expect(await call(page, "verify_unlock_window_integrity")).toEqual({ ok: true, value: null });
    const main = await mainWindow();
    expect(await call(main, "verify_unlock_window_integrity")).toEqual({ ok: false, value: "unauthorized_caller" });
    await main.close();
  });

  // Last: it changes the fake core's state.
  test("the right password unlocks, brings main back and lets the database open", async () => {
    await openUnlock();
    const main = await mainWindow();
    expect(await call(main, "db_status")).toEqual({ ok: true, value: { state: "needs_unlock" } });
    const shown = host.nextShow("main");
    await field().fill("correct horse");
    await page.click("#submit");
    await expect.poll(() => message().textContent()).toBe(MSG_UNLOCKED);
    expect(await message().getAttribute("class")).toBe("message");
    expect(await field().inputValue()).toBe("");
    expect(await field().isDisabled()).toBe(true);
    await shown;
    expect(await call(main, "db_open")).toEqual({ ok: true, value: { state: "open" } });
    expect(await call(main, "db_status")).toEqual({ ok: true, value: { state: "open" } });
    await main.close();
  });
});

describe("quit", () => {
  test("Quit ends the program with status 0", async () => {
    const own = await startHost();
    const p = await browser.context.newPage();
    try {
      await p.goto(own.urls.get("unlock")!);
      await expect.poll(() => p.evaluate((k) => typeof (window as never)[k], internals)).toBe("object");
      await p.click("#quit");
      expect(await own.exited).toBe(0);
    } finally {
      await p.close();
      await own.stop();
    }
  });
});
