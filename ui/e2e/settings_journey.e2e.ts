// What a user sets in Settings across restarts of the real program on one data folder:
// the password guards the next start, a restored backup brings its figures back, the
// privacy switches leave their markers, a wipe starts afresh; and no secret typed in is
// kept in the clear in the folder or written to the log. The tests run in order.
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";

import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { acknowledgeDisclaimer, callsOf, checkPage, command, loadAt, openMain, startMainWindow, type MainWindow } from "./main_window";

const FIRST = "first journey secret 1";
const SECOND = "second journey secret 2";
const API_KEY = "sk-ant-api03-journeyKEY0123456789abcdefXYZ";
let w: MainWindow;
let folder = "";
const output: string[] = [];
const toasts = () => w.page.locator("[data-toast-kind]").allTextContents();
const section = (name: string) => w.page.getByRole("region", { name });
const dataFile = (name: string) => path.join(folder, "data", name);
const exists = (p: string) => { try { statSync(p); return true; } catch { return false; } };

// The program with the page's dialogs accepted; its log at info level is kept.
async function start(): Promise<void> {
  w = await startMainWindow({ folder: folder || undefined, keep: true, log: "info" });
  folder = w.host.folder;
  w.page.on("dialog", (d) => void d.accept());
}
async function restart(): Promise<void> {
  output.push(...w.host.output);
  await w.stop();
  await start();
}

// The unlock window as the program printed it: each password typed and sent, the message
// after each.
async function unlockWith(passwords: string[]): Promise<string[]> {
  const unlock = await w.browser.context.newPage();
  await unlock.goto(w.host.urls.get("unlock")!);
  const seen: string[] = [];
  for (const p of passwords) {
    await expect.poll(() => unlock.locator("#password").isEnabled(), { timeout: 60_000 }).toBe(true);
    await unlock.locator("#password").fill(p);
    await unlock.click("#submit");
    await expect.poll(() => unlock.locator("#message").textContent()).not.toMatch(/^(Checking…)?$/);
    seen.push((await unlock.locator("#message").textContent()) ?? "");
  }
  await unlock.close().catch(() => {});
  return seen;
}

// The main window after an unlock: focus brings it from /unlock-pending to the dashboard.
async function mainAfterUnlock(): Promise<void> {
  await openMain(w);
  await expect.poll(async () => (await command<{ state: string }>(w, "db_status")).state).not.toBe("needs_unlock");
  await w.page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await expect.poll(() => new URL(w.page.url()).pathname).toBe("/dashboard");
}

// The balance sheet's figure and the accounts the Accounts page shows.
async function accountsFigures(): Promise<string> {
  await loadAt(w, "/accounts");
  await expect.poll(() => w.page.locator("main").innerText()).toMatch(/Balance Sheet\s+\S+/);
  const text = await w.page.locator("main").innerText();
  return [/Balance Sheet\s+(\S+)/.exec(text)?.[1], /\d+ institutions? · \d+ accounts?/.exec(text)?.[0]].join(" | ");
}

// Every file under the run's folder (data, configuration, home) holding the text.
function filesHolding(secret: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(folder, { recursive: true }) as string[]) {
    const p = path.join(folder, name);
    if (statSync(p).isFile() && readFileSync(p).includes(Buffer.from(secret))) out.push(name);
  }
  return out;
}

const importCsv = (label: string, rows: string) => command(w, "accounts_import_csv", { csvText: `Date,Description,Amount\n${rows}\n`, label });

beforeAll(async () => {
  await start();
  await openMain(w, "/dashboard");
  await acknowledgeDisclaimer(w);
  await importCsv("Checking", "2026-12-01,Grocery Mart,-123.45\n2026-12-02,Electric Co,-80.10");
});
afterAll(async () => {
  if (w) output.push(...w.host.output);
  await w?.stop();
});

describe("a user's settings across restarts", () => {
  let figures = "";

  test("a password set in Settings guards the next start; wrong ones lock out for a while, the right one opens the same data", async () => {
    figures = await accountsFigures();
    expect(figures).toMatch(/^−?\$[\d,.]+ \| 0 institutions · 1 account$/);
    await loadAt(w, "/settings");
    const ai = section("AI assistant + retention");
    await ai.getByLabel("API key").fill(API_KEY);
    await ai.getByRole("button", { name: "Save key" }).click();
    await expect.poll(() => ai.locator("[data-key-status]").textContent()).toBe("configured");
    const pw = section("Password");
    await pw.getByLabel("New password", { exact: true }).fill(FIRST);
    await pw.getByLabel("Confirm new password").fill(FIRST);
    await pw.getByRole("button", { name: "Set password" }).click();
    await expect.poll(toasts).toContain("Password setTobrink will require this password on the next launch.");

    await restart();
    await openMain(w);
    await expect.poll(() => new URL(w.page.url()).pathname).toBe("/unlock-pending");
    const messages = await unlockWith(["wrong 1", "wrong 2", "wrong 3", "wrong 4"]);
    expect(messages).toEqual(["Incorrect password.", "Incorrect password.", "Incorrect password.", expect.stringMatching(/^Too many incorrect attempts\. Try again in \d+s\.$/)]);
    // The lockout holds across a restart (the attempts are counted in the data folder);
    // once its countdown is over the right password opens the database.
    await restart();
    expect(await unlockWith([FIRST, FIRST])).toEqual([expect.stringMatching(/^Too many incorrect attempts\. Try again in \d+s\.$/), "Unlocked."]);
    await mainAfterUnlock();
    expect(await accountsFigures()).toBe(figures);
    expect((await command<{ anthropicApiKeySet: boolean }>(w, "app_config_summary")).anthropicApiKeySet).toBe(true);
  }, 180_000);

  test("a backup restored from Settings brings its figures back at the next start", async () => {
    await loadAt(w, "/settings");
    const backup = section("Database backup");
    await backup.getByRole("button", { name: "Run backup now" }).click();
    await expect.poll(async () => (await toasts()).some((t) => t.startsWith("Backup written"))).toBe(true);
    await expect.poll(() => backup.locator("[data-snapshot]").count()).toBeGreaterThan(0);
    // The newest snapshot comes first.
    const snapshot = (await command<{ fileName: string; kind: string }[]>(w, "backup_list_snapshots")).find((s) => s.kind === "regular")!;

    await importCsv("Savings", "2026-12-05,Bookshop,-50.00");
    expect(await accountsFigures()).not.toBe(figures);

    await loadAt(w, "/settings");
    const row = section("Database backup").locator("[data-snapshot]").filter({ hasText: snapshot.fileName });
    await row.getByRole("button", { name: "Restore" }).click();
    await expect.poll(async () => (await toasts()).some((t) => t.startsWith("Database restored"))).toBe(true);
    await checkPage(w, "settings-journey-restored");

    await restart();
    expect(await unlockWith([FIRST])).toEqual(["Unlocked."]);
    await mainAfterUnlock();
    expect(await accountsFigures()).toBe(figures);
  });

  test("a changed password opens the next start, the old one no longer; a removed one is not asked for", async () => {
    const before = (await command<{ fileName: string; path: string; kind: string }[]>(w, "backup_list_snapshots")).find((s) => s.kind === "regular")!;
    await loadAt(w, "/settings");
    const change = section("Password").getByRole("form", { name: "Change password" });
    await change.getByLabel("Current password").fill(FIRST);
    await change.getByLabel("New password", { exact: true }).fill(SECOND);
    await change.getByLabel("Confirm new password").fill(SECOND);
    await change.getByRole("button", { name: "Change password" }).click();
    await expect.poll(toasts).toContain("Password changedThe new password takes effect on the next launch.");
    // A snapshot from before the change no longer opens with the key of the new password.
    await loadAt(w, "/settings");
    const old = section("Database backup").locator("[data-snapshot]").filter({ hasText: before.fileName });
    await old.getByRole("button", { name: "Restore" }).click();
    await expect.poll(async () => (await toasts()).some((t) => t.startsWith("Restoring database"))).toBe(true);
    expect(await command<{ state: string }>(w, "db_status")).toEqual({ state: "open" });

    await restart();
    expect(await unlockWith([FIRST, SECOND])).toEqual(["Incorrect password.", "Unlocked."]);
    await mainAfterUnlock();
    expect(await accountsFigures()).toBe(figures);

    await loadAt(w, "/settings");
    const remove = section("Password").getByRole("form", { name: "Remove password" });
    await remove.getByLabel("Current password").fill(SECOND);
    await remove.getByRole("button", { name: "Remove password" }).click();
    await remove.getByRole("button", { name: "Click again to confirm" }).click();
    await expect.poll(async () => (await toasts()).some((t) => t.startsWith("Password removed"))).toBe(true);

    await restart();
    expect(w.host.urls.has("unlock")).toBe(false);
    await openMain(w);
    await expect.poll(() => new URL(w.page.url()).pathname).toBe("/dashboard");
    expect(await accountsFigures()).toBe(figures);
  });

  test("the privacy switches leave their markers in the data folder and show them after a restart", async () => {
    await loadAt(w, "/settings");
    const privacy = section("Privacy & diagnostics");
    const reports = privacy.getByRole("switch", { name: "Send crash & error reports" });
    const dumps = privacy.getByRole("switch", { name: "Also upload native crash dumps" });
    // Reporting waits for the user's consent, as About says.
    await expect.poll(() => privacy.textContent()).toContain("They are off until you turn them on here");
    expect(await reports.isChecked()).toBe(false);
    expect(await dumps.isChecked()).toBe(false);
    expect(exists(dataFile("telemetry-opt-in"))).toBe(false);
    await privacy.scrollIntoViewIfNeeded();
    await checkPage(w, "settings-privacy-consent");
    // A click while the last save is still out is ignored, as it is for the user.
    const flip = (to: boolean) => expect.poll(async () => {
      if ((await reports.isChecked()) !== to) await reports.click();
      return reports.isChecked();
    }).toBe(to);
    await flip(true);
    await expect.poll(toasts).toContain("Crash reporting onReports are sent from the next restart, when a reporting service is configured.");
    expect(readFileSync(dataFile("telemetry-opt-in"), "utf8")).toBe("reporting enabled by user\n");
    await flip(false);
    await expect.poll(toasts).toContain("Crash reporting offDiagnostics will no longer be sent. Thank you for the reports you did send.");
    await dumps.click();
    await expect.poll(toasts).toContain("Crash-dump upload onNative crash dumps will be uploaded after the next restart to help diagnose hard crashes.");
    expect(readFileSync(dataFile("telemetry-opt-out"), "utf8")).toBe("reporting disabled by user\n");
    expect(exists(dataFile("telemetry-opt-in"))).toBe(false);
    expect(readFileSync(dataFile("crash-minidump-upload-opt-in"), "utf8")).toBe("crash minidump upload enabled by user\n");

    // A new session of the window (nothing kept in the page's storage) reads them back.
    await restart();
    await w.page.evaluate(() => localStorage.clear()).catch(() => {});
    await openMain(w, "/settings");
    await expect.poll(() => section("Privacy & diagnostics").getByRole("switch", { name: "Also upload native crash dumps" }).isChecked()).toBe(true);
    await expect.poll(() => section("Privacy & diagnostics").getByRole("switch", { name: "Send crash & error reports" }).isChecked()).toBe(false);
    await section("Privacy & diagnostics").getByRole("switch", { name: "Send crash & error reports" }).click();
    await expect.poll(toasts).toContain("Crash reporting onReports are sent from the next restart, when a reporting service is configured.");
    expect(exists(dataFile("telemetry-opt-out"))).toBe(false);
    expect(exists(dataFile("telemetry-opt-in"))).toBe(true);
    await section("Privacy & diagnostics").getByRole("switch", { name: "Also upload native crash dumps" }).click();
    await expect.poll(() => exists(dataFile("crash-minidump-upload-opt-in"))).toBe(false);
    expect(callsOf(w, "telemetry_set_crash_upload_enabled").at(-1)?.args).toEqual({ args: { enabled: false } });
  });

  test("no password or API key typed in is kept in the clear in the folder or written to the log", async () => {
    output.push(...w.host.output.splice(0));
    for (const secret of [FIRST, SECOND, API_KEY]) {
      expect(filesHolding(secret), secret).toEqual([]);
      expect(output.filter((l) => l.includes(secret)), secret).toEqual([]);
    }
    // The log is there to be read: the start-up wrote its lines at info level.
    expect(output.some((l) => l.includes("info"))).toBe(true);
    const summary = await command<{ anthropicApiKeyMasked: string }>(w, "app_config_summary");
    expect(summary.anthropicApiKeyMasked).not.toContain(API_KEY.slice(4, -4));
  });

  test("after a wipe the next start is a fresh install with nothing of the old data", async () => {
    await loadAt(w, "/settings");
    const wipe = section("Wipe all data");
    await wipe.getByRole("button", { name: "Wipe all data…" }).click();
    await wipe.getByRole("textbox", { name: "Confirmation" }).fill("DELETE");
    await wipe.getByRole("button", { name: "Wipe now" }).click();
    await expect.poll(() => wipe.textContent()).toMatch(/All data wiped — /);
    expect(readdirSync(path.join(folder, "data"))).toEqual([]);

    await restart();
    expect(w.host.urls.has("unlock")).toBe(false);
    await openMain(w);
    await expect.poll(() => new URL(w.page.url()).pathname).toBe("/dashboard");
    expect(await command(w, "accounts_list")).toEqual([]);
    const summary = await command<{ anthropicApiKeySet: boolean; passwordConfigured: boolean }>(w, "app_config_summary");
    expect([summary.anthropicApiKeySet, summary.passwordConfigured]).toEqual([false, false]);
  });
});
