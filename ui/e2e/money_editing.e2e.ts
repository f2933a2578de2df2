// Editing transactions and the dashboard's data views against the real program: the
// tags editor, a recurring bill from a row, AI Sort answered by a fake Messages service
// on 127.0.0.1, the net-worth chart over dated snapshots, and both pages on a phone-sized
// window.
import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { replyWhole, startFakeModel, type FakePeer } from "./fake_peer";
import { acknowledgeDisclaimer, callsOf, checkPage, command, hiddenAmounts, loadAt, openMain, pageOverflow, startMainWindow, type MainWindow } from "./main_window";

// A Sunday noon in the harness's time zone.
const NOW = new Date("2026-03-15T12:00:00-04:00");
let w: MainWindow;
let fake: FakePeer | undefined;
const modelRequests: { model: string; stream: boolean; system: string; question: string }[] = [];
const toasts = () => w.page.locator("[data-toast-kind]").allTextContents();

// The categories the fake model answers with, by the text of a prompt line; "Coffee
// Shops" is not a label the program accepts.
const AI_ANSWERS: [RegExp, string, string][] = [
  [/Netflix/, "Subscriptions", "streaming service"],
  [/Shell Oil/, "Gas & Fuel", "fuel station"],
  [/Payroll/, "Income", "salary deposit"],
  [/City Water/, "Utilities", "water bill"],
  [/Corner Cafe/, "Coffee Shops", "cafe"],
];
const BRIEF_ANSWER = "## This week\n**Net worth** rose with your savings.";

function csv(rows: [string, string, number][]): string {
  return ["Date,Description,Debit,Credit", ...rows.map(([d, desc, c]) => `${d},${desc},${c > 0 ? (c / 100).toFixed(2) : ""},${c < 0 ? (-c / 100).toFixed(2) : ""}`)].join("\n");
}

// The categorisation prompt lists one "- id=… | …" line per transaction; the answer is
// the results JSON in a code fence. Any other question gets the brief.
function answerFor(system: string, question: string): string {
  if (!system.includes("VALID CATEGORIES")) return BRIEF_ANSWER;
  const results = [];
  for (const line of question.split("\n")) {
    const m = /^- id=(\S+) \|(.*)$/.exec(line);
    const hit = m && AI_ANSWERS.find(([re]) => re.test(m[2]));
    if (m && hit) results.push({ id: m[1], category: hit[1], reason: hit[2] });
  }
  return "```json\n" + JSON.stringify({ results }) + "\n```";
}

function startFake(): Promise<FakePeer> {
  return startFakeModel(({ model, stream, question, system }, res) => {
    modelRequests.push({ model: model ?? "", stream, system, question });
    replyWhole(res, model, answerFor(system, question), { input_tokens: 40, output_tokens: 60 });
  });
}

interface Txn { id: string; rawDescription?: string | null; merchantName?: string | null; userCategory?: string | null }
const WINDOW = { filter: { limit: 500, startDate: "2026-02-13", endDate: "2026-03-15", includeExcluded: false, includeTransfers: false } };
async function byLabel(): Promise<Map<string, Txn>> {
  const rows = await command<Txn[]>(w, "transactions_list", WINDOW);
  return new Map(rows.map((r) => [r.merchantName || r.rawDescription || "", r]));
}

// Opens the details panel of the one row the search finds.
async function details(q: string) {
  await loadAt(w, `/transactions?q=${encodeURIComponent(q)}`);
  const row = w.page.locator("[data-txn-id]");
  await expect.poll(() => row.count()).toBe(1);
  const id = (await row.getAttribute("data-txn-id"))!;
  await row.getByRole("button", { name: "Expand details" }).click();
  return { id, panel: w.page.locator(`[data-details-for="${id}"]`) };
}

// Dated net-worth snapshots: the program's clock is set to each day, an account is added
// and the day's snapshot taken; the clock then stays at the page's time. Rows are dated
// long before every window the pages show.
const SNAPSHOTS: [string, number][] = [
  ["2025-06-01", 0], ["2025-12-20", -100000], ["2026-01-20", -50000], ["2026-02-25", -25000], ["2026-03-10", 10000], ["2026-03-15", -100000],
];
async function seedSnapshots() {
  for (const [day, cents] of SNAPSHOTS) {
    await command(w, "e2e_set_now", { at: `${day}T15:00:00Z` });
    // Each day's account of its own, though two days' files may hold the same line.
    if (cents !== 0) await command(w, "accounts_import_csv", { label: `Savings ${day}`, csvText: csv([["2024-01-02", "Deposit", cents]]), duplicates: "import" });
    await command(w, "net_worth_ensure_todays");
  }
  await command(w, "e2e_set_now", { at: NOW.toISOString() });
}

beforeAll(async () => {
  fake = await startFake();
  process.env.TOBRINK_AI_API_URL = fake.url;
  w = await startMainWindow({ now: NOW });
  await openMain(w, "/transactions");
  await acknowledgeDisclaimer(w);
  // An import takes the day's net worth: the checking account's is the first snapshot's.
  await command(w, "e2e_set_now", { at: `${SNAPSHOTS[0][0]}T15:00:00Z` });
  await command(w, "accounts_import_csv", {
    label: "Checking",
    csvText: csv([["2026-03-01", "Payroll", -200000], ["2026-03-02", "Netflix", 1549], ["2026-03-05", "Shell Oil", 4000], ["2026-03-09", "Corner Cafe", 450], ["2026-03-10", "City Water", 6200]]),
  });
  // The import files its rows under the built-in categories, as a bank sync does; the AI
  // Sort case starts from rows nobody has categorised, so those are cleared.
  for (const t of (await byLabel()).values()) await command(w, "transactions_set_user_overlay", { transactionId: t.id, patch: { userCategory: null } });
  // Own-key mode; the address of the model is the fake's.
  await command(w, "app_config_set", { args: { key: "ANTHROPIC_API_KEY", value: "sk-ant-e2e-00000000000000000000000000000000" } });
  // Before any page load on the page's day: the shell takes that day's snapshot itself.
  await seedSnapshots();
});
afterAll(async () => {
  if (w) {
    await command(w, "e2e_set_now", {}).catch(() => undefined);
    await w.stop();
  }
  delete process.env.TOBRINK_AI_API_URL;
  await fake?.close();
});

describe("details panel", () => {
  test("tags: created from the editor, toggled on quickly, searched, one removed; each read back", async () => {
    const { id, panel } = await details("corner");
    await panel.getByRole("button", { name: "Tags" }).click();
    const editor = panel.getByRole("region", { name: "Tags" });
    await expect.poll(() => editor.getByText("No matching tags.").count()).toBe(1);
    const fresh = editor.getByLabel("New tag");
    const create = editor.getByRole("button", { name: "Create", exact: true });
    await fresh.fill("   ");
    expect(await create.isDisabled()).toBe(true);
    await fresh.fill("  Coffee runs ");
    await fresh.press("Enter");
    await expect.poll(toasts).toContainEqual(expect.stringContaining('Created tag "Coffee runs"'));
    expect(await fresh.inputValue()).toBe("");
    await fresh.fill("Work");
    await create.click();
    await expect.poll(toasts).toContainEqual(expect.stringContaining('Created tag "Work"'));
    const coffee = editor.getByRole("button", { name: "Coffee runs" });
    const work = editor.getByRole("button", { name: "Work" });
    await expect.poll(() => work.count()).toBe(1);
    // Neither new tag is attached by creating it.
    expect([await coffee.getAttribute("aria-pressed"), await work.getAttribute("aria-pressed")]).toEqual(["false", "false"]);
    const tags = await command<{ id: number; label: string }[]>(w, "transactions_tags_list");
    const tagId = (label: string) => tags.find((t) => t.label === label)!.id;
    expect(tags.map((t) => t.label).sort()).toEqual(["Coffee runs", "Work"]);

    // Two quick toggles: two submissions, each with the whole list at its moment.
    await coffee.click();
    await work.click();
    await expect.poll(() => callsOf(w, "transactions_tags_set_for_txn").map((c) => c.args)).toEqual([
      { txnId: id, tagIds: [tagId("Coffee runs")] },
      { txnId: id, tagIds: [tagId("Coffee runs"), tagId("Work")] },
    ]);
    const attached = async () => (await command<{ id: number }[]>(w, "transactions_tags_for_txn", { txnId: id })).map((t) => t.id).sort();
    await expect.poll(attached).toEqual([tagId("Coffee runs"), tagId("Work")].sort());
    expect(await coffee.getAttribute("aria-pressed")).toBe("true");

    const search = editor.getByLabel("Search tags");
    await search.fill("WOR");
    await expect.poll(() => editor.getByRole("button", { pressed: true }).allTextContents()).toEqual(["Work"]);
    expect(await coffee.count()).toBe(0);
    await search.fill("zzz");
    await expect.poll(() => editor.getByText("No matching tags.").count()).toBe(1);
    await search.fill("");
    await checkPage(w, "editor-tags");

    await coffee.click();
    await expect.poll(attached).toEqual([tagId("Work")]);
    // Closing and opening the editor reads the stored tags again.
    await editor.getByRole("button", { name: "Close tags" }).click();
    await panel.getByRole("button", { name: "Tags" }).click();
    await expect.poll(() => editor.getByRole("button", { pressed: true }).allTextContents()).toEqual(["Work"]);
  });

  test("Recurring creates a monthly bill from the row with its amount and day, without reloading the page", async () => {
    const { panel } = await details("city water");
    const loads = callsOf(w, "transactions_list").length;
    await panel.getByRole("button", { name: "Recurring" }).click();
    await expect.poll(toasts).toContainEqual(expect.stringContaining('Recurring bill created for "City Water".'));
    expect((await toasts()).join(" ")).toContain("Visible in Budget & Bills — adjust cadence and amount class there.");
    const key = await command<string>(w, "recurring_bills_normalize_merchant", { input: "City Water" });
    const bills = await command<Record<string, unknown>[]>(w, "recurring_bills_list");
    expect(bills).toHaveLength(1);
    expect(bills[0]).toMatchObject({ name: "City Water", normalizedMerchant: key, cadence: "monthly", amountClass: "tight", expectedAmountCents: 6200, expectedDayOfMonth: 10, source: "manual", enabled: true });
    expect(callsOf(w, "recurring_bills_normalize_merchant").at(-1)!.args).toEqual({ input: "City Water" });
    expect(callsOf(w, "transactions_list").length).toBe(loads);
    expect(await panel.getByRole("button", { name: "Recurring" }).isEnabled()).toBe(true);
    await checkPage(w, "details-recurring");
  });
});

describe("AI Sort with an own key", () => {
  test("suggestions of the model: one accepted with a rule, one dismissed, the rest accepted without rules", async () => {
    const rulesBefore = (await command<unknown[]>(w, "rules_list")).length;
    await loadAt(w, "/transactions");
    await expect.poll(() => w.page.locator("[data-txn-id]").count()).toBe(5);
    // At the window's usual size the table has its columns' room: nothing clipped, scrolled or covered.
    expect(await w.page.locator("[data-transactions-scroll]").evaluate((el) => el.scrollWidth - el.clientWidth)).toBe(0);
    expect(await hiddenAmounts(w)).toEqual([]);
    await w.page.getByRole("button", { name: "AI Sort" }).click();
    const ai = w.page.getByRole("dialog", { name: "Suggested categories" });
    const entry = (name: string) => ai.locator("li").filter({ hasText: name });
    await expect.poll(() => ai.locator("li").count()).toBe(4);
    expect(callsOf(w, "transactions_ai_categorize").at(-1)!.args).toEqual({ args: { startDate: "2026-02-13", endDate: "2026-03-15" } });
    expect(modelRequests).toHaveLength(1);
    expect(modelRequests[0]).toMatchObject({ model: "claude-haiku-4-5", stream: false, question: expect.stringMatching(/^Classify these 5 transactions:/) });
    // The model's unknown label for the cafe is dropped; the footer counts all five.
    expect(await entry("Corner Cafe").count()).toBe(0);
    expect(await ai.getByText("AI sorted 5 of 5 transactions · model: claude-haiku-4-5").count()).toBe(1);
    expect(await entry("Netflix").textContent()).toMatch(/Uncategorized → Subscriptions.*“streaming service”/);
    await checkPage(w, "dialog-ai-sort-suggestions");

    await entry("Payroll").getByRole("button", { name: "Dismiss" }).click();
    await expect.poll(() => ai.locator("li").count()).toBe(3);
    await entry("Netflix").getByRole("button", { name: "Accept" }).click();
    await expect.poll(() => entry("Netflix").count()).toBe(0);
    const labelled = await byLabel();
    expect(callsOf(w, "transactions_apply_categorizations").map((c) => c.args)).toEqual([
      { args: { assignments: [{ id: labelled.get("Netflix")!.id, category: "Subscriptions" }], createRules: true } },
    ]);
    expect(labelled.get("Netflix")!.userCategory).toBe("Subscriptions");
    await expect.poll(async () => (await command<unknown[]>(w, "rules_list")).length).toBe(rulesBefore + 1);

    await ai.getByRole("checkbox", { name: /Also create rules for accepted merchants/ }).uncheck();
    await ai.getByRole("button", { name: "Accept all (2)" }).click();
    await expect.poll(() => ai.getByText("All suggestions handled. Run again to look for more.").count()).toBe(1);
    expect(callsOf(w, "transactions_apply_categorizations").at(-1)!.args).toEqual({
      args: { assignments: [{ id: labelled.get("City Water")!.id, category: "Utilities" }, { id: labelled.get("Shell Oil")!.id, category: "Gas & Fuel" }], createRules: false },
    });
    const after = await byLabel();
    expect([...after].map(([k, t]) => [k, t.userCategory ?? null]).sort()).toEqual([
      ["City Water", "Utilities"], ["Corner Cafe", null], ["Netflix", "Subscriptions"], ["Payroll", null], ["Shell Oil", "Gas & Fuel"],
    ]);
    expect((await command<unknown[]>(w, "rules_list")).length).toBe(rulesBefore + 1);
    await checkPage(w, "dialog-ai-sort-done");
    await w.page.keyboard.press("Escape");
    await expect.poll(() => ai.count()).toBe(0);
    // The page read its rows again after accepting.
    await expect.poll(() => w.page.locator(`[data-txn-id="${after.get("Shell Oil")!.id}"]`).getByRole("button", { name: /^Category: Gas & Fuel\./ }).count()).toBe(1);
  });
});

describe("dashboard with history", () => {
  beforeAll(async () => {
    await command(w, "ai_analyze", { args: { model: "claude-sonnet-4-6", maxTokens: 800, mode: "brief", userQuestion: "Brief me." } });
  });

  test("net-worth chart: 3M at start, 1M, YTD and ALL cut the history; hovering shows a point", async () => {
    await loadAt(w, "/dashboard");
    const chart = w.page.getByRole("img", { name: /^Net worth from / });
    const label = () => chart.getAttribute("aria-label");
    const range = (name: string) => w.page.getByRole("group", { name: "Net worth range" }).getByRole("button", { name, exact: true });
    await expect.poll(label).toBe("Net worth from 2025-12-20 ($2.9K) to 2026-03-15 ($4.5K)");
    expect(await range("3M").getAttribute("aria-pressed")).toBe("true");
    await expect.poll(() => w.page.locator("[data-networth-value]").textContent()).toBe("$4,528");
    await checkPage(w, "dashboard-networth-3m");
    const cases: [string, string][] = [
      ["1M", "Net worth from 2026-02-25 ($3.6K) to 2026-03-15 ($4.5K)"],
      ["YTD", "Net worth from 2026-01-20 ($3.4K) to 2026-03-15 ($4.5K)"],
      ["ALL", "Net worth from 2025-06-01 ($1.9K) to 2026-03-15 ($4.5K)"],
    ];
    for (const [name, expected] of cases) {
      await range(name).click();
      await expect.poll(label).toBe(expected);
      expect(await range(name).getAttribute("aria-pressed")).toBe("true");
      await checkPage(w, `dashboard-networth-${name.toLowerCase()}`);
    }
    // A window resized across the layouts keeps the card and its range.
    await w.page.setViewportSize({ width: 1000, height: 900 });
    await expect.poll(() => w.page.locator("[data-dashboard-cards]").getAttribute("data-dashboard-cards")).toBe("medium");
    expect(await range("ALL").getAttribute("aria-pressed")).toBe("true");
    await w.page.setViewportSize({ width: 1400, height: 900 });
    await expect.poll(() => w.page.locator("[data-dashboard-cards]").getAttribute("data-dashboard-cards")).toBe("wide");
    expect(await label()).toBe("Net worth from 2025-06-01 ($1.9K) to 2026-03-15 ($4.5K)");
    // The leftmost point of ALL is the first snapshot.
    const hovered = w.page.locator('[data-card="nw"]').getByText("Net Worth · 2025-06-01");
    await expect.poll(async () => {
      await chart.hover({ position: { x: 2, y: 100 } });
      return hovered.count();
    }).toBe(1);
    expect(await w.page.locator("[data-networth-value]").textContent()).toBe("$1,878");
    await w.page.mouse.move(0, 0);
    await expect.poll(() => w.page.locator("[data-networth-value]").textContent()).toBe("$4,528");
  });

  test("the AI insight card shows the latest brief as plain text with the fast model's name", async () => {
    const card = w.page.locator('[data-card="ai"]');
    await expect.poll(() => card.textContent()).toContain("Net worth rose with your savings.");
    expect(await card.textContent()).toContain("This week");
    expect(await card.textContent()).toContain("claude-haiku-4-5");
    expect(await card.textContent()).not.toMatch(/##|\*\*/);
  });
});

describe("the smallest main window", () => {
  const overflow = () => pageOverflow(w);
  beforeAll(async () => {
    // The main window's minimum size, with the sidebar open.
    await w.page.setViewportSize({ width: 1100, height: 700 });
  });
  afterAll(async () => {
    await w.page.setViewportSize({ width: 1400, height: 900 });
  });

  test("transactions: no sideways scrolling; search, AI Sort and a row's details still work", async () => {
    await loadAt(w, "/transactions");
    await expect.poll(() => w.page.locator("[data-txn-id]").count()).toBe(5);
    await checkPage(w, "min-window-transactions");
    expect(await overflow()).toEqual({ by: 0, past: [] });
    // The table fits its box: every amount and the column's header whole, none under the assistant's button.
    expect(await hiddenAmounts(w)).toEqual([]);
    const row = w.page.locator("[data-txn-id]").filter({ hasText: "Netflix" });
    await row.getByRole("button", { name: /^Category: / }).click();
    const select = w.page.locator(`[data-details-for="${await row.getAttribute("data-txn-id")}"]`).getByLabel("Spending category");
    await expect.poll(() => select.isVisible()).toBe(true);
    expect(await select.inputValue()).toBe("Subscriptions");
    expect(await overflow()).toEqual({ by: 0, past: [] });
    await checkPage(w, "min-window-transactions-details");
    await w.page.getByLabel("Search transactions").fill("shell");
    await expect.poll(() => w.page.locator("[data-transactions-matches]").textContent()).toBe("1 match");
    expect(await w.page.getByRole("button", { name: "AI Sort" }).isVisible()).toBe(true);
  });

  test("dashboard: the medium layout without sideways scrolling", async () => {
    await loadAt(w, "/dashboard");
    const chart = w.page.getByRole("img", { name: /^Net worth from / });
    await expect.poll(() => chart.count()).toBe(1);
    expect(await w.page.locator("[data-dashboard-cards]").getAttribute("data-dashboard-cards")).toBe("medium");
    await checkPage(w, "min-window-dashboard");
    expect(await overflow()).toEqual({ by: 0, past: [] });
    // No label runs past its own cell into the next one.
    const clipped = await w.page.locator("[data-card] dt").evaluateAll((els) => els.filter((el) => el.scrollWidth > el.clientWidth).map((el) => el.textContent));
    expect(clipped).toEqual([]);
  });
});
