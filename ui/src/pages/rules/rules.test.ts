import { describe, expect, test } from "vitest";

import {
  amountText, avatarColor, createdText, firingAge, freshForm, initials, lastFiredText, moveItem, reorderUpdates, ruleStats, runToast, toForm, toInput, validateForm, valueText,
  type EditorForm, type Rule,
} from "./logic";

const form = (preds: [string, string][], extra: Partial<EditorForm> = {}): EditorForm => ({
  ...freshForm(), name: "R", setUserCategory: "Groceries", predicates: preds.map(([op, value]) => ({ field: "amount_cents", op, value })), ...extra,
});
const rule = (id: string, priority: number, extra: Partial<Rule> = {}): Rule => ({
  id, name: id, priority, enabled: true, condition: { all_of: [] }, action: {}, createdAt: "2026-01-02T00:00:00Z", lastAppliedAt: null, ...extra,
});
const NOW = Date.parse("2026-03-15T12:00:00Z");

describe("editor form", () => {
  test("values convert by the operator's kind; amounts are typed in dollars and sent in cents", () => {
    const cases: [string, string, unknown][] = [
      ["in", "1, 2", [100, 200]],
      ["in", "1, 2, x", ["1", "2", "x"]],
      ["between", "5, 10.5", [500, 1050]],
      [">", " 42 ", 4200],
      [">", "0.29", 29],
      ["<", "19.99", 1999],
      ["contains_ci", "  Cafe ", "Cafe"],
    ];
    for (const [op, value, want] of cases) {
      const input = toInput(form([[op, value]])) as { condition: { all_of: { value?: unknown }[] } };
      expect(input.condition.all_of[0].value).toEqual(want);
    }
    const nul = toInput(form([["is_null", ""]])) as { condition: { all_of: object[] } };
    expect(nul.condition.all_of[0]).toEqual({ field: "amount_cents", op: "is_null" });
    expect(Object.keys(toInput({ ...form([["in", "1"]]), joiner: "any_of" }).condition as object)).toEqual(["any_of"]);
  });

  test("validation messages, first failure wins", () => {
    const cases: [EditorForm, string | null][] = [
      [form([["in", "1"]], { name: "  " }), "Rule needs a name."],
      [form([]), "Rule needs at least one condition."],
      [form([["between", "5"]]), 'Condition 1: "between" needs two numbers, "from, to".'],
      [form([["in", "1"], ["in", ", ,"]]), 'Condition 2: "in" needs at least one value.'],
      [form([[">", "abc"]]), 'Condition 1: ">" needs a number.'],
      [form([["equals", " "]]), 'Condition 1: enter a value for "equals".'],
      [form([["regex", "(unclosed"]]), "Condition 1: the pattern isn't valid."],
      [form([["is_null", ""]]), null],
      [form([["in", "1"]], { setUserCategory: "" }), "Pick at least one action."],
      [form([["in", "1"]], { setUserCategory: "", addNote: "n" }), null],
    ];
    for (const [f, msg] of cases) expect(validateForm(f)).toBe(msg);
  });

  test("a stored rule opens in the editor; no predicates gives the default one", () => {
    const f = toForm(rule("a", 5, { condition: { any_of: [{ field: "amount_cents", op: "in", value: [1, 2] }, { field: "merchant_name", op: "is_null" }] }, action: { mark_excluded: true } }));
    expect(f).toMatchObject({ editingRuleId: "a", priority: "5", joiner: "any_of", markExcluded: true, predicates: [{ value: "0.01, 0.02" }, { value: "" }] });
    expect(toForm(rule("b", 0)).predicates).toEqual([{ field: "merchant_name", op: "contains_ci", value: "" }]);
  });
});

describe("reorder", () => {
  test("third of five dropped on the first renumbers by tens, unchanged not sent", () => {
    const rules = [rule("a", 0), rule("b", 10), rule("c", 20), rule("d", 30), rule("e", 40)];
    const next = moveItem(rules, 2, 0);
    expect(next.map((r) => r.id)).toEqual(["c", "a", "b", "d", "e"]);
    expect(reorderUpdates(next.map((r) => ({ id: r.id, oldPriority: r.priority })))).toEqual([
      { ruleId: "c", priority: 0 }, { ruleId: "a", priority: 10 }, { ruleId: "b", priority: 20 },
    ]);
    expect(moveItem(rules, 1, 1)).toBe(rules);
  });
});

describe("firings counted by when the rule fired", () => {
  // A run a minute ago over rows dated months back: "last fired 1m ago" beside that many firings.
  const rules = [rule("a", 0)];
  test.each([
    ["a run a minute ago counts in the week and the month", "2026-03-15T11:59:00.000Z", { fires30d: 1, fires7d: 1 }],
    ["a run 8 days ago counts in the month only", "2026-03-07T12:00:00.000Z", { fires30d: 1, fires7d: 0 }],
    ["a run 31 days ago is outside the window", "2026-02-12T12:00:00.000Z", { fires30d: 0, fires7d: 0 }],
    ["an unreadable time is no firing", "yesterday", { fires30d: 0, fires7d: 0 }],
  ])("%s", (_, firedAt, want) => {
    expect(ruleStats(rules, [{ ruleId: "a", firedAt }], NOW).per.get("a")).toEqual(want);
  });
});

describe("figures and texts", () => {
  // The preview and the firings list show one stored amount the same way.
  test.each([[3250, "−$32.50"], [-200_000, "$2,000.00"], [0, "$0.00"]])("stored %i reads %s", (stored, text) => expect(amountText(stored)).toBe(text));

  test("stats, the top rule keeps the earlier on ties", () => {
    const rules = [rule("a", 0), rule("b", 10), rule("c", 20, { enabled: false })];
    const t = (day: string, by: string) => ({ ruleId: by, firedAt: `${day}T12:00:00.000Z` });
    const s = ruleStats(rules, [t("2026-03-14", "b"), t("2026-03-01", "a"), t("2026-03-08", "b"), t("2026-03-10", "a"), t("2026-03-10", "zzz"), t("2026-02-10", "a")], NOW);
    expect(s.top?.id).toBe("a");
    expect([s.fires30d, s.fires7d, s.active, s.total]).toEqual([4, 3, 2, 3]);
    expect(s.per.get("b")).toEqual({ fires30d: 2, fires7d: 2 });
    expect(s.minutesSaved).toBe(0);
  });

  test("ages, dates, avatars and values", () => {
    expect(firingAge("2026-03-15T12:00:00.000Z", NOW)).toBe("0m ago");
    expect(firingAge("2026-03-14T12:00:00.000Z", NOW)).toBe("1d ago");
    expect(lastFiredText(null, NOW)).toBe("never fired");
    expect(lastFiredText("2026-03-15T11:59:50Z", NOW)).toBe("last fired 1m ago");
    expect(lastFiredText("2026-03-15T09:00:00Z", NOW)).toBe("last fired 3h ago");
    // The stored instant is shown on the user's calendar: local midnight is that day, not the day before in UTC.
    expect(createdText(new Date(2026, 0, 2, 0, 5).toISOString(), NOW)).toBe("Jan 02");
    expect(createdText(new Date(2025, 11, 31, 22, 0).toISOString(), NOW)).toBe("Dec 31 '25");
    expect(createdText("junk", NOW)).toBe("junk");
    expect([initials("Whole Foods Market"), initials("costco"), initials(" ")]).toEqual(["WF", "CO", "?"]);
    expect(avatarColor("a")).toBe("hsl(97, 50%, 38%)");
    expect(valueText("amount_cents", 4500)).toBe("$45");
    expect(valueText("merchant_name", ["a", "b"])).toBe('["a", "b"]');
    expect(runToast({ rulesRun: 1, matched: 3, applied: 1 }, 1)).toEqual({ title: "Applied 1 row", message: "Ran 1 of 1 enabled rule · 3 transactions matched · 1 transaction changed." });
  });
});
