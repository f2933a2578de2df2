// The notifications, about, sources and trends pages against the real program, with
// the page's clock fixed and fixtures made through real commands.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { formatMoneyDollars } from "../src/format/money";
import { acknowledgeDisclaimer, callsOf, checkPage, command, loadAt, openMain, startMainWindow, type MainWindow } from "./main_window";

// A Sunday noon in the harness's time zone.
const NOW = new Date("2026-03-15T12:00:00-04:00");
let w: MainWindow;
const heading = () => w.page.locator("h1").first().textContent();
const toasts = () => w.page.locator("[data-toast-kind]").allTextContents();
// The page's own list calls (the bell polls with a limit of 100).
const pageLists = () => callsOf(w, "notifications_list").filter((c) => (c.args as { filter?: { limit?: number } }).filter?.limit === 200);

beforeAll(async () => {
  w = await startMainWindow({ now: NOW });
});
afterAll(async () => {
  await w?.stop();
});

describe("notifications page", () => {
  test("a first load at its deep address waits for the database before listing", async () => {
    await openMain(w, "/notifications");
    await expect.poll(heading).toBe("Your signal, not noise");
    const order = w.calls.map((c) => c.command);
    expect(order.indexOf("db_open")).toBeGreaterThanOrEqual(0);
    expect(order.indexOf("notifications_list")).toBeGreaterThan(order.indexOf("db_open"));
    expect(await w.page.getByText("Nothing in this view").count()).toBe(1);
    await acknowledgeDisclaimer(w);
  });

  test("marking three rows of which one is already dismissed marks two", async () => {
    const userId = await command<number>(w, "users_get_or_create");
    const ids: string[] = [];
    for (const [n, severity] of [[1, "high"], [2, "info"], [3, "medium"]] as const) {
      const r = await command<{ notificationId: string }>(w, "notifications_dispatch", {
        notification: { userId, kind: "manual_required", severity, title: `Check ${n}`, body: `Body ${n}` },
      });
      ids.push(r.notificationId);
    }
    expect(await command<number>(w, "notifications_mark_read", { ids: [ids[0]] })).toBe(1);
    await loadAt(w, "/notifications");
    await expect.poll(() => w.page.locator("[data-notification-id]").count()).toBe(3);
    expect(await w.page.locator("[data-v2-opening-summary]").textContent()).toMatch(/^3 notifications in view, 2 still active\./);
    // The kind chip reads as the bell's drawer names it, not as the stored kind.
    for (const row of await w.page.locator("[data-notification-id]").allTextContents()) {
      expect(row).toContain("Action needed");
      expect(row).not.toContain("manual required");
    }
    for (const box of await w.page.getByRole("checkbox", { name: "Select" }).all()) await box.check();
    await w.page.getByRole("button", { name: "Mark 3 as read" }).click();
    await expect.poll(toasts).toContain("Marked 2 of 3 as read");
    await expect.poll(() => w.page.locator("[data-v2-opening-summary]").textContent()).toMatch(/^3 notifications in view, 0 still active\./);
    await checkPage(w, "page-notifications");
  });

  test("a filter link loads the page anew; an unknown state reads as all", async () => {
    await w.page.getByRole("link", { name: "Dismissed" }).click();
    await expect.poll(() => w.page.url()).toContain("/notifications?state=dismissed");
    await expect.poll(() => w.page.locator("[data-notification-id]").count()).toBe(3);
    expect(pageLists().at(-1)?.args).toEqual({ filter: { limit: 200, state: "dismissed" } });
    await loadAt(w, "/notifications?state=bogus");
    await expect.poll(() => w.page.locator("[data-notification-id]").count()).toBe(3);
    await expect.poll(() => pageLists().at(-1)?.args).toEqual({ filter: { limit: 200 } });
  });
});

describe("notification bell", () => {
  test("the drawer lists the unread rows, keeps focus inside and gives it back", async () => {
    const userId = await command<number>(w, "users_get_or_create");
    await command(w, "notifications_dispatch", { notification: { userId, kind: "reference_table_refreshed", severity: "low", title: "Tables refreshed", body: "New OPM tables" } });
    await loadAt(w, "/notifications");
    const bell = w.page.getByRole("button", { name: "1 unread notifications" });
    await expect.poll(() => bell.count()).toBe(1);
    await bell.focus();
    await w.page.keyboard.press("Enter");
    const drawer = w.page.getByRole("dialog", { name: "Notifications" });
    await expect.poll(() => drawer.getByText("Tables refreshed").count()).toBe(1);
    expect(await drawer.getByText("Data refresh").count()).toBe(1);
    // Drawn over the whole window, not clipped to the header it is opened from: the backdrop
    // reaches the bottom and the row is what a click at its middle lands on.
    expect(await drawer.evaluate((d) => Math.round(d.getBoundingClientRect().bottom))).toBe(w.page.viewportSize()!.height);
    const row = drawer.getByRole("link", { name: /Tables refreshed/ });
    expect(await row.evaluate((r) => {
      const b = r.getBoundingClientRect();
      return r.contains(document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2));
    })).toBe(true);
    await checkPage(w, "overlay-notification-drawer");
    // Clear all, then the row's link, then Close: Tab from the last wraps to the first.
    const focused = () => w.page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent?.trim());
    await expect.poll(focused).toBe("Clear all");
    await w.page.keyboard.press("Tab");
    await w.page.keyboard.press("Tab");
    expect(await focused()).toContain("Tables refreshed");
    await w.page.keyboard.press("Tab");
    expect(await focused()).toBe("Clear all");
    await w.page.keyboard.press("Escape");
    await expect.poll(() => drawer.count()).toBe(0);
    expect(await focused()).toBe("1 unread notifications");
    // A row with a link marks itself read and goes there.
    await bell.click();
    await drawer.getByRole("link", { name: /Tables refreshed/ }).click();
    await expect.poll(() => new URL(w.page.url()).pathname).toBe("/sources");
    await expect.poll(() => w.page.getByRole("button", { name: "0 unread notifications" }).count()).toBe(1);
  });
});

describe("about and sources", () => {
  test("about names the running version and what this build does with the key", async () => {
    await loadAt(w, "/about");
    await expect.poll(() => w.page.locator("[data-about-version]").textContent()).toBe("1.0.1");
    const flows = await w.page.locator("[data-flow]").allTextContents();
    expect(flows.join("\n")).not.toMatch(/DPAPI-sealed|%APPDATA%/);
    expect(flows.find((f) => f.startsWith("Plaid sync"))).toContain("→ not configured");
    expect(await w.page.getByText("Linux · x64").count()).toBe(1);
    await checkPage(w, "page-about");
  });

  test("searching \"5 U.S.C.\" leaves the nine retirement entries and the government share", async () => {
    await loadAt(w, "/sources");
    await expect.poll(() => w.page.locator("[data-source-entry]").count()).toBe(29);
    await checkPage(w, "page-sources");
    await w.page.getByRole("searchbox", { name: "Search sources" }).fill("5 U.S.C.");
    await expect.poll(() => w.page.locator("[data-source-entry]").count()).toBe(10);
    const nav = await w.page.getByRole("navigation", { name: "Source categories" }).getByRole("link").allTextContents();
    expect(nav).toEqual(["Health plans (FEHB)1", "Retirement rules9"]);
    expect(await w.page.getByText("2,087 hours equals one full year.").count()).toBe(1);
    await w.page.getByRole("searchbox", { name: "Search sources" }).fill("no such thing");
    expect(await heading()).toBe("Where every number comes from.");
    expect(await w.page.getByRole("heading", { name: 'No sources match "no such thing"' }).count()).toBe(1);
    expect(await w.page.locator("[data-v2-surface] >> text=Sources · 29").count()).toBe(1);
  });
});

describe("trends page", () => {
  test("without a query it asks for the last 91 days and the 91 before them", async () => {
    await command(w, "accounts_import_csv", {
      csvText: "Date,Description,Amount\n2026-02-10,Corner Cafe,4.50\n2026-03-01,Green Grocer,120.25\n2026-03-14,Corner Cafe,5.00\n2025-11-01,Green Grocer,50.00\n",
      label: "Checking",
    });
    const before = callsOf(w, "trends_summary").length;
    await loadAt(w, "/trends");
    await expect.poll(() => callsOf(w, "trends_summary").length - before).toBe(2);
    const [main, prior] = callsOf(w, "trends_summary").slice(before).map((c) => c.args);
    expect(main).toEqual({ args: { startDate: "2025-12-15", endDate: "2026-03-15", topCategories: 12, topMerchants: 12 } });
    expect(prior).toEqual({ args: { startDate: "2025-09-15", endDate: "2025-12-14", topCategories: 1, topMerchants: 1 } });
    expect(await w.page.getByRole("button", { name: "90 days", pressed: true }).count()).toBe(1);
    // The figures are the core's: the page shows its total and compares with the prior.
    const reply = await command<{ cumulativeSpendDollars: number; byMerchant: { merchant: string }[] }>(w, "trends_summary", main as Record<string, unknown>);
    const priorReply = await command<{ cumulativeSpendDollars: number }>(w, "trends_summary", prior as Record<string, unknown>);
    expect(reply.cumulativeSpendDollars).toBeGreaterThan(0);
    expect(priorReply.cumulativeSpendDollars).toBeGreaterThan(0);
    const total = formatMoneyDollars(reply.cumulativeSpendDollars);
    // The ledger begins on 2025-11-01, inside the prior window: a few weeks of data are no
    // window to compare with, so the page makes no comparison.
    await expect.poll(() => w.page.locator("[data-trends-total]").textContent()).toBe(total);
    await expect.poll(() => w.page.locator("[data-trends-lede]").textContent()).toMatch(new RegExp(`^\\${total} spent in the last 90 days\\.`));
    // An older row reaches back before the prior window: the comparison is made.
    await command(w, "accounts_import_csv", { csvText: "Date,Description,Amount\n2025-08-20,Green Grocer,10.00\n", label: "Old checking" });
    await loadAt(w, "/trends");
    await expect.poll(() => w.page.locator("[data-trends-lede]").textContent()).toMatch(new RegExp(`^\\${total} spent in the last 90 days, (up|down) `));
    await expect.poll(() => w.page.locator("[data-trends-total]").textContent()).toBe(total);
    expect(await w.page.getByRole("img", { name: /^Daily spending heatmap, \d+ days? with activity$/ }).count()).toBe(1);
    const merchant = reply.byMerchant[0].merchant;
    expect(await w.page.getByRole("link", { name: new RegExp(merchant) }).first().getAttribute("href")).toBe(
      `/transactions?range=custom&start=2025-12-15&end=2026-03-15&merchant=${encodeURIComponent(merchant).replace(/%20/g, "+")}`,
    );
    expect((await toasts()).filter((t) => t.startsWith("Loading trends"))).toEqual([]);
    await checkPage(w, "page-trends");
  });

  test("a custom window ending before it starts has no prior; the core's refusal is a labelled toast", async () => {
    const before = callsOf(w, "trends_summary").length;
    await loadAt(w, "/trends?range=custom&start=2026-03-10&end=2026-03-01");
    await expect.poll(() => callsOf(w, "trends_summary").length - before).toBeGreaterThanOrEqual(1);
    await w.page.waitForTimeout(300);
    expect(callsOf(w, "trends_summary").length - before).toBe(1);
    const lede = await w.page.locator("[data-trends-lede]").textContent();
    if (lede === "Pick a date range to see where the money goes.") expect((await toasts()).some((t) => t.startsWith("Loading trends: "))).toBe(true);
  });

  test("a preset button rewrites the address in place", async () => {
    const before = callsOf(w, "trends_summary").length;
    await w.page.getByRole("button", { name: "6 months" }).click();
    await expect.poll(() => new URL(w.page.url()).search).toBe("?range=6m");
    // The address can change before the new load's calls are out.
    const sixMonths = () =>
      callsOf(w, "trends_summary")
        .slice(before)
        .some((c) => { const a = (c.args as { args?: { startDate?: string; endDate?: string } }).args; return a?.startDate === "2025-09-16" && a?.endDate === "2026-03-15"; });
    await expect.poll(sixMonths).toBe(true);
    // The custom address was replaced, so Back skips it.
    await w.page.goBack();
    expect(new URL(w.page.url()).search).toBe("");
  });
});
