// The settings and auto-tag rules pages against the real program. The wipe runs last:
// it removes the data folder's database.
import { mkdirSync, rmSync } from "node:fs";
import path from "node:path";

import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { acknowledgeDisclaimer, callsOf, checkPage, command, loadAt, openMain, startMainWindow, type MainWindow } from "./main_window";

const NOW = new Date("2026-03-15T12:00:00-04:00");
let w: MainWindow;
const toasts = () => w.page.locator("[data-toast-kind]").allTextContents();
const section = (name: string) => w.page.getByRole("region", { name });
const consoleLines: string[] = [];

beforeAll(async () => {
  w = await startMainWindow({ now: NOW });
  w.page.on("console", (m) => consoleLines.push(m.text()));
  w.page.on("dialog", (d) => void d.accept());
  await openMain(w, "/settings");
  await acknowledgeDisclaimer(w);
});
afterAll(async () => {
  await w?.stop();
});

describe("rules page", () => {
  test("with no rules: the empty panel, Run rules disabled; the editor hides the panel", async () => {
    await loadAt(w, "/rules");
    await expect.poll(() => w.page.getByRole("heading", { name: "No rules yet" }).count()).toBe(1);
    expect(await w.page.getByRole("button", { name: "Run rules" }).isDisabled()).toBe(true);
    await checkPage(w, "page-rules-empty");
    await w.page.getByRole("button", { name: "New rule" }).first().click();
    await expect.poll(() => w.page.getByRole("heading", { name: "No rules yet" }).count()).toBe(0);
  });

  test("the editor sends lists as numbers or texts and refuses a one-number between", async () => {
    const editor = w.page.getByRole("region", { name: "New rule" });
    await editor.getByRole("textbox", { name: "Name" }).fill("Small amounts");
    await editor.getByRole("combobox", { name: "Field 1" }).selectOption("amount_cents");
    await editor.getByRole("combobox", { name: "Operator 1" }).selectOption("in");
    await editor.getByRole("textbox", { name: "Value 1" }).fill("0.01, 0.02");
    await editor.getByRole("textbox", { name: "Set spending category" }).fill("Fees & Charges");
    await editor.getByRole("button", { name: "Create rule" }).click();
    await expect.poll(toasts).toContain("Created “Small amounts”");
    expect(callsOf(w, "rules_create").at(-1)?.args).toMatchObject({ input: { name: "Small amounts", enabled: true, condition: { all_of: [{ field: "amount_cents", op: "in", value: [1, 2] }] }, action: { set_user_category: "Fees & Charges" } } });

    await w.page.getByRole("button", { name: "New rule" }).first().click();
    const e2 = w.page.getByRole("region", { name: "New rule" });
    await e2.getByRole("textbox", { name: "Name" }).fill("Mixed");
    await e2.getByRole("combobox", { name: "Operator 1" }).selectOption("in");
    await e2.getByRole("textbox", { name: "Value 1" }).fill("1, 2, x");
    await e2.getByRole("textbox", { name: "Set spending category" }).fill("Other");
    await e2.getByRole("button", { name: "Create rule" }).click();
    await expect.poll(() => callsOf(w, "rules_create").length).toBe(2);
    expect(callsOf(w, "rules_create").at(-1)?.args).toMatchObject({ input: { condition: { all_of: [{ op: "in", value: ["1", "2", "x"] }] } } });

    await w.page.getByRole("button", { name: "New rule" }).first().click();
    const e3 = w.page.getByRole("region", { name: "New rule" });
    await e3.getByRole("textbox", { name: "Name" }).fill("Range");
    await e3.getByRole("combobox", { name: "Operator 1" }).selectOption("between");
    await e3.getByRole("textbox", { name: "Value 1" }).fill("5");
    await e3.getByRole("textbox", { name: "Set spending category" }).fill("Other");
    await e3.getByRole("button", { name: "Preview matches" }).click();
    await expect.poll(() => e3.getByRole("alert").textContent()).toContain('Condition 1: "between" needs two numbers, "from, to".');
    expect(callsOf(w, "rules_preview_matches")).toHaveLength(0);
    await checkPage(w, "page-rules-editor");
    await e3.getByRole("button", { name: "Create rule" }).click();
    await expect.poll(toasts).toContain('Could not save ruleCondition 1: "between" needs two numbers, "from, to".');
    expect(callsOf(w, "rules_create")).toHaveLength(2);
  });

  test("the third of five cards moved to the top from the keyboard renumbers by tens", async () => {
    for (const r of await command<{ id: string }[]>(w, "rules_list")) await command(w, "rules_delete", { ruleId: r.id });
    for (const [i, name] of ["A", "B", "C", "D", "E"].entries())
      await command(w, "rules_create", { input: { name, priority: i * 10, condition: { all_of: [{ field: "merchant_name", op: "contains_ci", value: name }] }, action: { set_user_category: "Other" } } });
    await loadAt(w, "/rules");
    await expect.poll(() => w.page.locator("[data-rule-card]").count()).toBe(5);
    const before = callsOf(w, "rules_update").length;
    const handle = w.page.getByRole("button", { name: "Drag to reorder" }).nth(2);
    await handle.focus();
    for (const key of ["Space", "ArrowUp", "ArrowUp", "Space"]) await w.page.keyboard.press(key);
    await expect.poll(toasts).toContain("Reordered 3 rules");
    const sent = callsOf(w, "rules_update").slice(before).map((c) => c.args as { input: { priority: number } });
    expect(sent.map((a) => a.input.priority)).toEqual([0, 10, 20]);
    const list = await command<{ name: string; priority: number }[]>(w, "rules_list");
    expect(list.map((r) => [r.name, r.priority])).toEqual([["C", 0], ["A", 10], ["B", 20], ["D", 30], ["E", 40]]);
    await expect.poll(() => w.page.locator("[data-rule-card]").evaluateAll((els) => els.map((e) => e.getAttribute("data-rule-card")))).toEqual(["C", "A", "B", "D", "E"]);
    await checkPage(w, "page-rules");
  });

  test("a mouse drag posts the same reorder; Run rules reports the ledger's counts", async () => {
    const before = callsOf(w, "rules_update").length;
    // Released outside any card: nothing moves.
    await w.page.locator('[data-rule-card="E"]').getByRole("button", { name: "Drag to reorder" }).dragTo(w.page.locator("h1"));
    await w.page.waitForTimeout(200);
    expect(callsOf(w, "rules_update").length).toBe(before);
    await w.page.locator('[data-rule-card="E"]').getByRole("button", { name: "Drag to reorder" }).dragTo(w.page.locator('[data-rule-card="C"]').locator("strong"));
    await expect.poll(toasts).toContain("Reordered 5 rules");
    expect(callsOf(w, "rules_update").length - before).toBe(5);
    await w.page.getByRole("button", { name: "Run rules" }).click();
    await expect.poll(async () => (await toasts()).some((t) => t.startsWith("Rules ran — nothing new to apply.Ran 5 of 5 enabled rules"))).toBe(true);
  });

  test("a $32.50 purchase reads −$32.50 in the preview and among the firings", async () => {
    await command(w, "accounts_import_csv", { csvText: "Date,Description,Amount\n2026-03-10,Corner Cafe,32.50\n", label: "Checking" });
    await loadAt(w, "/rules");
    await w.page.getByRole("button", { name: "New rule" }).first().click();
    const editor = w.page.getByRole("region", { name: "New rule" });
    await editor.getByRole("textbox", { name: "Name" }).fill("Cafe");
    await editor.getByRole("combobox", { name: "Field 1" }).selectOption("raw_description");
    await editor.getByRole("combobox", { name: "Operator 1" }).selectOption("contains_ci");
    await editor.getByRole("textbox", { name: "Value 1" }).fill("corner cafe");
    await editor.getByRole("textbox", { name: "Set spending category" }).fill("Coffee");
    await editor.getByRole("button", { name: "Preview matches" }).click();
    await expect.poll(() => editor.locator("[data-preview-amount]").allTextContents()).toEqual(["−$32.50"]);
    await editor.getByRole("button", { name: "Create rule" }).click();
    await expect.poll(toasts).toContain("Created “Cafe”");
    await w.page.getByRole("button", { name: "Run rules" }).click();
    await expect.poll(() => w.page.locator("[data-firing-amount]").allTextContents()).toEqual(["−$32.50"]);
  });
});

describe("settings page", () => {
  test("the page, its alert inputs and the retention field", async () => {
    await loadAt(w, "/settings");
    await expect.poll(() => w.page.locator("h1").first().textContent()).toBe("App preferences");
    expect(await w.page.locator("[data-threshold]").count()).toBe(4);
    expect(await w.page.getByText("Retirement date moves").count()).toBe(0);
    expect(await w.page.getByText("DPAPI").count()).toBe(0);
    await checkPage(w, "page-settings");
    const retention = section("AI assistant + retention").getByRole("spinbutton", { name: "Keep history for (days · 0 = forever)" });
    await retention.fill("12.9");
    await section("AI assistant + retention").getByRole("button", { name: "Save retention" }).click();
    await expect.poll(toasts).toContain("AI retention updatedOlder than 12 days will be pruned.");
    expect(callsOf(w, "app_config_set").at(-1)?.args).toEqual({ args: { key: "AI_RETENTION_DAYS", value: "12" } });
    expect((await command<{ aiRetentionDays: number }>(w, "app_config_summary")).aiRetentionDays).toBe(12);
    const sets = callsOf(w, "app_config_set").length;
    await retention.fill("-1");
    await section("AI assistant + retention").getByRole("button", { name: "Save retention" }).click();
    await expect.poll(toasts).toContain("Retention days must be 0 or greater0 keeps interaction history indefinitely.");
    expect(callsOf(w, "app_config_set")).toHaveLength(sets);
  });

  test("the API key goes in masked, is emptied and is never kept in the page", async () => {
    const ai = section("AI assistant + retention");
    const key = "sk-ant-test-0123456789abcdef";
    const input = ai.getByLabel("API key");
    expect(await input.getAttribute("type")).toBe("password");
    await input.fill(key);
    await ai.getByRole("button", { name: "Save key" }).click();
    expect(await input.inputValue()).toBe("");
    await expect.poll(() => ai.locator("[data-key-status]").textContent()).toBe("configured");
    const stored = await w.page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }]));
    expect(stored).not.toContain(key);
    expect(consoleLines.join("\n")).not.toContain(key);
    expect((await toasts()).join("\n")).not.toContain(key);
    await ai.getByRole("button", { name: "Clear" }).click();
    await ai.getByRole("button", { name: "Confirm clear" }).click();
    await expect.poll(() => ai.locator("[data-key-status]").textContent()).toBe("optional");
  });

  test("backup now lists the snapshot; a restore marks its row", async () => {
    const backup = section("Database backup");
    await backup.getByRole("button", { name: "Run backup now" }).click();
    await expect.poll(async () => (await toasts()).some((t) => /^Backup writtenSnapshot saved to [^/]+\/[^/]+$/.test(t))).toBe(true);
    await expect.poll(() => backup.locator("[data-snapshot]").count()).toBeGreaterThan(0);
    await backup.getByRole("button", { name: "Restore" }).first().click();
    await expect.poll(() => backup.getByRole("button", { name: "Restored ✓" }).count()).toBe(1);
    expect(await backup.getByRole("button", { name: "Restored ✓" }).isDisabled()).toBe(true);
    expect(callsOf(w, "backup_restore_from").at(-1)?.args).toMatchObject({ args: { snapshotPath: expect.stringMatching(/\S/) } });
  });

  test("retirement assumptions, notification settings and date reminders are range-checked and saved", async () => {
    await loadAt(w, "/settings");
    const assumptions = section("Retirement assumptions");
    const age = assumptions.getByRole("spinbutton", { name: "Life expectancy (age)" });
    await expect.poll(() => age.inputValue()).toBe("87");
    expect(await assumptions.getByRole("spinbutton", { name: "Real discount rate (% a year)" }).inputValue()).toBe("3");
    await age.fill("130");
    await assumptions.getByRole("button", { name: "Save assumptions" }).click();
    await expect.poll(toasts).toContain("Could not save retirement assumptionsLife expectancy must be a whole age from 60 to 115.");
    expect(callsOf(w, "settings_set_retirement_assumptions")).toHaveLength(0);
    await age.fill("92");
    await assumptions.getByRole("spinbutton", { name: "Real discount rate (% a year)" }).fill("2.5");
    await assumptions.getByRole("button", { name: "Save assumptions" }).click();
    // The ledger sees a save when it is sent; the stored value is polled for, since the
    // save may still be running when the read arrives.
    await expect.poll(() => callsOf(w, "settings_set_retirement_assumptions").length).toBe(1);
    expect(callsOf(w, "settings_set_retirement_assumptions").at(-1)?.args).toEqual({ args: { lifeExpectancyAge: 92, discountRateRealAnnual: 0.025 } });
    await expect.poll(() => command(w, "settings_get_retirement_assumptions")).toEqual({ lifeExpectancyAge: 92, discountRateRealAnnual: 0.025 });

    const notifications = section("Notifications");
    await notifications.getByRole("checkbox", { name: "Show desktop notifications" }).uncheck();
    await notifications.getByLabel("Quiet hours start").fill("21:30");
    await notifications.getByRole("spinbutton", { name: "Desktop notifications per day (at most)" }).fill("101");
    await notifications.getByRole("button", { name: "Save notification settings" }).click();
    await expect.poll(toasts).toContain("Could not save notification settingsThe daily limit must be a whole number from 0 to 100.");
    await notifications.getByRole("spinbutton", { name: "Desktop notifications per day (at most)" }).fill("5");
    await notifications.getByRole("button", { name: "Save notification settings" }).click();
    await expect.poll(() => callsOf(w, "notifications_preferences_update").length).toBe(1);
    await expect.poll(() => command(w, "notifications_preferences_get")).toEqual({ quietHoursStart: "21:30", quietHoursEnd: "08:00", osToastDailyCap: 5, osToastEnabled: false });

    const reminders = section("Important dates reminders");
    const days = reminders.getByRole("textbox", { name: "Days before each date (separated by commas)" });
    expect(await days.inputValue()).toBe("90,30,7,1");
    await days.fill("30, soon");
    await reminders.getByRole("button", { name: "Save date reminders" }).click();
    await expect.poll(toasts).toContain("Could not save date remindersReminder days must be whole numbers of days from 1 to 365, separated by commas.");
    await days.fill("14, 60");
    await reminders.getByRole("checkbox", { name: "Remind me before important dates" }).uncheck();
    await reminders.getByRole("button", { name: "Save date reminders" }).click();
    await expect.poll(() => callsOf(w, "settings_set_decision_alerts").length).toBe(1);
    await expect.poll(() => command(w, "settings_get_decision_alerts")).toEqual({ alertsEnabled: false, defaultCadence: "60,14" });
    await checkPage(w, "page-settings-preferences");
  });

  test("quiet hours stored as sent (7:5) show in the time fields as the times in force", async () => {
    await command(w, "notifications_preferences_update", { input: { quietHoursStart: "7:5", quietHoursEnd: "+9:30" } });
    await loadAt(w, "/settings");
    const notifications = section("Notifications");
    await expect.poll(() => notifications.getByLabel("Quiet hours start").inputValue()).toBe("07:05");
    expect(await notifications.getByLabel("Quiet hours end").inputValue()).toBe("09:30");
    expect(await notifications.getByText("are not both times").count()).toBe(0);
    await notifications.getByRole("button", { name: "Save notification settings" }).click();
    await expect.poll(() => command(w, "notifications_preferences_get")).toMatchObject({ quietHoursStart: "07:05", quietHoursEnd: "09:30" });
  });

  test("retirement plan history: a saved valuation and a what-if run are deleted; stored simulations are cleared", async () => {
    const snap = await command<{ id: string }>(w, "twin_recompute", { args: { triggerKind: "manual", triggeredBy: "e2e" } });
    const run = await command<{ id: string }>(w, "twin_scenario_run", { args: { baselineSnapshotId: snap.id, overrides: { user: { plannedRetirementAge: 60 } } } });
    await loadAt(w, "/settings");
    const history = section("Retirement plan history");
    const valuations = history.getByRole("list", { name: "Saved valuations" }).getByRole("listitem");
    await expect.poll(() => valuations.count()).toBe(1);
    expect(await history.locator(`[data-whatif-id="${run.id}"]`).count()).toBe(1);
    await checkPage(w, "page-settings-twin-history");
    // The page's confirmations are accepted by this file's dialog handler. The run first:
    // deleting a valuation takes the what-if runs made against it along.
    await history.getByRole("button", { name: /^Delete the what-if run of / }).click();
    await expect.poll(toasts).toContain("What-if run deleted");
    expect(callsOf(w, "twin_scenario_delete").at(-1)?.args).toEqual({ args: { id: run.id } });
    await expect.poll(() => history.getByText("No what-if runs saved.").count()).toBe(1);

    await valuations.getByRole("button", { name: /^Delete the valuation of / }).click();
    await expect.poll(toasts).toContain("Saved valuation deleted");
    expect(callsOf(w, "twin_snapshot_delete").at(-1)?.args).toEqual({ args: { id: snap.id } });
    await expect.poll(() => history.getByText("None saved yet.").count()).toBe(1);
    expect(await command(w, "twin_get_latest")).toBeNull();

    await history.getByRole("button", { name: "Clear stored simulations" }).click();
    await expect.poll(toasts).toContain("No stored simulations");
    expect(callsOf(w, "twin_monte_carlo_clear_cache")).toHaveLength(1);
  });

  test("password: set, a wrong current password, and remove re-arming after 6 s", async () => {
    await loadAt(w, "/settings");
    const pw = section("Password");
    await pw.getByLabel("New password", { exact: true }).fill("first-secret");
    await pw.getByLabel("Confirm new password").fill("other");
    await pw.getByRole("button", { name: "Set password" }).click();
    await expect.poll(toasts).toContain("Passwords don't match");
    expect(callsOf(w, "password_set")).toHaveLength(0);
    await pw.getByLabel("Confirm new password").fill("first-secret");
    await pw.getByRole("button", { name: "Set password" }).click();
    await expect.poll(toasts).toContain("Password setTobrink will require this password on the next launch.");
    expect(await pw.getByLabel("New password", { exact: true }).inputValue()).toBe("");
    await loadAt(w, "/settings");
    const form = section("Password").getByRole("form", { name: "Change password" });
    await form.getByLabel("Current password").fill("wrong-one");
    await form.getByLabel("New password", { exact: true }).fill("second-secret");
    await form.getByLabel("Confirm new password").fill("second-secret");
    await form.getByRole("button", { name: "Change password" }).click();
    await expect.poll(toasts).toContain("Changing password: That password didn't match.");
    const remove = section("Password").getByRole("form", { name: "Remove password" });
    await remove.getByLabel("Current password").fill("first-secret");
    await remove.getByRole("button", { name: "Remove password" }).click();
    expect(await remove.getByRole("button", { name: "Click again to confirm" }).count()).toBe(1);
    // Past the 5 s the confirmation stays armed, on the page's clock.
    await w.browser.context.clock.fastForward(6000);
    await remove.getByRole("button", { name: "Remove password" }).click();
    expect(await remove.getByRole("button", { name: "Click again to confirm" }).count()).toBe(1);
    expect(callsOf(w, "password_remove")).toHaveLength(0);
    await remove.getByRole("button", { name: "Click again to confirm" }).click();
    await expect.poll(toasts).toContain("Password removedFrom the next launch Tobrink opens without asking for it.");
    expect(consoleLines.join("\n")).not.toMatch(/first-secret|second-secret|wrong-one/);
  });

  // A folder where the switch's marker file goes makes the core refuse to store the choice.
  test.each([
    {
      label: "Send crash & error reports", read: "telemetry_get_reporting_enabled", marker: "telemetry-opt-out", from: false,
      flipped: "Crash reporting onReports are sent from the next restart, when a reporting service is configured.",
      back: "Crash reporting offDiagnostics will no longer be sent. Thank you for the reports you did send.",
      unsaved: "Couldn't save that preferenceYour crash-reporting choice wasn't persisted. Please try again.",
    },
    {
      label: "Also upload native crash dumps", read: "telemetry_get_crash_upload_enabled", marker: "crash-minidump-upload-opt-in", from: false,
      flipped: "Crash-dump upload onNative crash dumps will be uploaded after the next restart to help diagnose hard crashes.",
      back: "Crash-dump upload offNative crash dumps stay on this machine and pending dumps are cleared on next launch.",
      unsaved: "Couldn't save that preferenceYour crash-dump choice wasn't persisted. Please try again.",
    },
  ])("$label: a refused save turns the switch back; a stored one says so both ways", async ({ label, read, marker, from, flipped, back, unsaved }) => {
    await loadAt(w, "/settings");
    const sw = w.page.getByRole("switch", { name: label });
    await expect.poll(() => sw.isChecked()).toBe(from);
    expect(await command<boolean>(w, read, {})).toBe(from);
    const blocker = path.join(w.host.folder, "data", marker);
    mkdirSync(blocker);
    try {
      await sw.click();
      await expect.poll(toasts).toContain(unsaved);
      await expect.poll(() => sw.isChecked()).toBe(from);
    } finally {
      rmSync(blocker, { recursive: true });
    }
    // A click while the last save is still out is ignored, as it is for the user.
    const flipTo = (to: boolean) =>
      expect.poll(async () => {
        if ((await sw.isChecked()) !== to) await sw.click();
        return sw.isChecked();
      }).toBe(to);
    await flipTo(!from);
    await expect.poll(toasts).toContain(flipped);
    expect(await command<boolean>(w, read, {})).toBe(!from);
    await flipTo(from);
    await expect.poll(toasts).toContain(back);
    expect(await command<boolean>(w, read, {})).toBe(from);
  });

  test("wipe: lower case never enables it; DELETE wipes and empties both storages", async () => {
    await loadAt(w, "/settings");
    const wipe = section("Wipe all data");
    expect(await wipe.textContent()).not.toMatch(/first disconnects/);
    await wipe.getByRole("button", { name: "Wipe all data…" }).click();
    const box = wipe.getByRole("textbox", { name: "Confirmation" });
    await expect.poll(() => w.page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Confirmation");
    await box.fill("delete");
    expect(await wipe.getByRole("button", { name: "Wipe now" }).isDisabled()).toBe(true);
    await checkPage(w, "page-settings-wipe-armed");
    await w.page.evaluate(() => { localStorage.setItem("x", "1"); sessionStorage.setItem("y", "2"); });
    await box.fill("DELETE");
    await wipe.getByRole("button", { name: "Wipe now" }).click();
    await expect.poll(() => wipe.textContent()).toMatch(/All data wiped — [\d.]+ (B|KB|MB) freed\./);
    expect(callsOf(w, "wipe_all_data").at(-1)?.args).toEqual({ args: { confirmation: "DELETE" } });
    expect(await w.page.evaluate(() => [localStorage.length, sessionStorage.length])).toEqual([0, 0]);
    // No bank items were linked: no revoke note.
    expect(await wipe.textContent()).not.toContain("revoke Tobrink's access to be safe");
    await checkPage(w, "page-settings-wiped");
  });
});
