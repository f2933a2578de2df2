// A page that saves a quiet moment after the last change keeps a change made just before
// the user leaves it for another page.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { acknowledgeDisclaimer, command, loadAt, openMain, startMainWindow, type MainWindow } from "./main_window";

let w: MainWindow;
beforeAll(async () => {
  w = await startMainWindow({});
  await openMain(w, "/dashboard");
  await acknowledgeDisclaimer(w);
});
afterAll(async () => {
  await w?.stop();
});

const CASES: { page: string; label: string; typed: string; stored: () => Promise<unknown>; want: unknown }[] = [
  { page: "/retirement", label: "Unused sick leave (hours)", typed: "777", stored: async () => (await command<{ sickLeaveHours: number }>(w, "retirement_inputs_get")).sickLeaveHours, want: 777 },
  { page: "/retirement", label: "Military service months", typed: "30", stored: async () => (await command<{ militaryMonths: number }>(w, "retirement_inputs_get")).militaryMonths, want: 30 },
  { page: "/pslf", label: "Current monthly payment ($)", typed: "444", stored: async () => (await command<{ monthlyPayment: number | null }>(w, "pslf_info_get")).monthlyPayment, want: 444 },
];

describe("a change typed just before leaving", () => {
  test.each(CASES.map((c) => [`${c.page}: ${c.label}`, c] as const))("%s is kept", async (_, c) => {
    await loadAt(w, c.page);
    const box = w.page.getByLabel(c.label, { exact: true });
    await expect.poll(() => box.isEnabled()).toBe(true);
    // Leave at once, well inside the page's quiet moment before it saves.
    await box.fill(c.typed);
    await w.page.getByRole("link", { name: "Dashboard", exact: true }).first().click();
    await expect.poll(() => new URL(w.page.url()).pathname).toBe("/dashboard");
    await expect.poll(c.stored).toEqual(c.want);
  });
});
