// The main window while a master password waits for the unlock window.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { acknowledgeDisclaimer, callsOf, checkPage, command, openMain, startMainWindow, type MainWindow } from "./main_window";

const PASSWORD = "e2e correct horse battery";
let first: MainWindow;
let w: MainWindow;
const path = () => new URL(w.page.url()).pathname;

beforeAll(async () => {
  // A first run sets the password; the program then starts again on the same folder.
  first = await startMainWindow({ keep: true });
  await openMain(first);
  await first.page.waitForURL("**/dashboard");
  await acknowledgeDisclaimer(first);
  await command(first, "password_set", { args: { password: PASSWORD } });
  const folder = first.host.folder;
  await first.stop();
  w = await startMainWindow({ folder });
});
afterAll(async () => {
  await w?.stop();
});

describe("waiting for the unlock window", () => {
  test("the main window waits on /unlock-pending; Retry loads / and comes back", async () => {
    await openMain(w);
    await expect.poll(path).toBe("/unlock-pending");
    expect(await w.page.locator("main").textContent()).toContain("Tobrink is waiting for you to unlock the database.");
    expect(callsOf(w, "db_open")).toHaveLength(0);
    await checkPage(w, "main-unlock-pending");
    const before = callsOf(w, "db_status").length;
    await Promise.all([w.page.waitForEvent("load"), w.page.getByRole("button", { name: "Retry" }).click()]);
    await expect.poll(path).toBe("/unlock-pending");
    expect(callsOf(w, "db_status").length).toBeGreaterThan(before);
  });

  test("after the unlock window opens the database, focus brings the main window in", async () => {
    // A focus while still locked changes nothing.
    await w.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await w.page.waitForTimeout(300);
    expect(path()).toBe("/unlock-pending");

    const unlock = await w.browser.context.newPage();
    await unlock.goto(w.host.urls.get("unlock")!);
    await unlock.locator("#password").fill(PASSWORD);
    await unlock.click("#submit");
    await expect.poll(async () => (await command<{ state: string }>(w, "db_status")).state).not.toBe("needs_unlock");
    await unlock.close().catch(() => {});

    await w.page.bringToFront();
    await w.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(path).toBe("/dashboard");
    await expect.poll(() => w.page.locator("[data-v2-appshell]").count()).toBe(1);
  });
});
