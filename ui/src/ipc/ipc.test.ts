import { readFileSync } from "node:fs";
import path from "node:path";

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { setTransportForTests } from "../platform/bridge";
import { OPT_IN_KEY, setReportTransportForTests, type ReportEvent } from "../reporting/client";
import { CATALOGUE } from "./catalogue";
import { envelope, ipc } from "./client";
import { classifyIpcError, reportIpcError } from "./errors";
import { normalizeLFundName } from "./lfund";
import { readOr } from "./reads";
import { dismissToast, getToasts, pauseToast, pushToast, resetToastsForTests, resumeToast, subscribeToasts } from "./toasts";

// The command rows the core registers: name → parameter names.
const ROWS = new Map(
  readFileSync(path.join(__dirname, "../../../tests/data/command_table.tsv"), "utf8")
    .split("\n")
    .filter((l) => l.trim() !== "")
    .map((l) => {
      const [name, params] = l.split("\t");
      return [name, params === "-" ? [] : params.split(",").map((p) => ({ key: p.split(":")[0], optional: p.includes("optional") }))] as const;
    }),
);

function sent() {
  const calls: { cmd: string; payload: unknown }[] = [];
  setTransportForTests({ kind: "gtk", call: async (cmd, payload) => (calls.push({ cmd, payload }), null), subscribe: async () => () => {} });
  return calls;
}

afterEach(() => setTransportForTests(undefined));

describe("command catalogue", () => {
  test("223 wrappers, each a command the core registers", () => {
    expect(CATALOGUE).toHaveLength(223);
    expect(CATALOGUE.filter(([name]) => !ROWS.has(name)).map(([n]) => n)).toEqual([]);
  });

  test.each(CATALOGUE.map(([name, kind]) => [name, kind] as const))("%s (%s) sends only the row's argument keys", async (name, kind) => {
    const params = ROWS.get(name)!;
    const calls = sent();
    // The caller's value as the page would pass it: the row's own keys for a flat
    // envelope, any object otherwise.
    const value = kind === "flat" || kind === "flat?" ? Object.fromEntries(params.map((p) => [p.key, 1])) : { x: 1 };
    const call = ipc[name] as (value?: unknown) => Promise<unknown>;
    await call(value);
    await call();
    for (const { cmd, payload } of calls) {
      expect(cmd).toBe(name);
      const keys = Object.keys(payload as object);
      for (const k of keys) expect(params.map((p) => p.key), `${name} sends ${k}`).toContain(k);
      // What is left out must be optional in the row.
      for (const p of params) if (!keys.includes(p.key) && kind !== "flat" && kind !== "flat?") expect(p.optional, `${name} leaves out ${p.key}`).toBe(true);
    }
  });

  test.each([
    ["plaidItems", undefined, {}],
    ["plaidItems", { includeDisconnected: false }, { args: { includeDisconnected: false } }],
    ["plaidSync", {}, {}],
    ["plaidSync", { resetCursor: true }, { args: { resetCursor: true } }],
    ["plaidLinkToken", { other: 1 }, {}],
    ["plaidLinkToken", { hosted: true }, { args: { hosted: true } }],
    ["filter", { filter: { limit: 200 } }, { filter: { limit: 200 } }],
    ["filter", undefined, { filter: null }],
    ["contributionLimits", { year: 2026, ageAtEndOfYear: 50, extra: 1 }, { year: 2026, ageAtEndOfYear: 50 }],
    ["annuitySupplement", { retirementAge: 57, yearsOfService: 30, mraYears: 57, retirementType: "mra" }, { args: { retirementAge: 57, yearsOfService: 30, mraYears: 57, retirementType: "mra", ssPiaAt62Dollars: null } }],
    ["annuitySupplement", { retirementAge: 50, yearsOfService: 24, mraYears: 57, retirementType: "voluntary_immediate", category: "leo", civilianYearsOfService: 20 }, { args: { retirementAge: 50, yearsOfService: 24, mraYears: 57, retirementType: "voluntary_immediate", ssPiaAt62Dollars: null, category: "leo", civilianYearsOfService: 20 } }],
    ["annuitySupplement", { retirementAge: 51, yearsOfService: 25, mraYears: 57, retirementType: "voluntary_immediate", system: "FSPS" }, { args: { retirementAge: 51, yearsOfService: 25, mraYears: 57, retirementType: "voluntary_immediate", ssPiaAt62Dollars: null, system: "FSPS" } }],
    ["args?", undefined, { args: {} }],
    ["argsOrNull", undefined, { args: null }],
    ["argsWhenGiven", undefined, {}],
    ["argsInputs", { a: 1 }, { args: { inputs: { a: 1 } } }],
    ["input", { a: 1 }, { input: { a: 1 } }],
  ] as const)("envelope %s of %j is %j", (kind, value, want) => {
    expect(envelope(kind, value)).toEqual(want);
  });
});

describe("failure classification", () => {
  test.each([
    ["invalid_input: Bad date ", "Loading trends", "invalid_input", "Loading trends: Bad date"],
    ["invalid_input", undefined, "invalid_input", "The information you entered isn't valid."],
    ["rate_limited:2.5", undefined, "rate_limited", "The service is busy. Try again in 3 seconds."],
    ["rate_limited:soon", undefined, "rate_limited", "The service is busy. Try again shortly."],
    ["rate_limited:1", undefined, "rate_limited", "The service is busy. Try again in 1 second."],
    ["rate_limited", undefined, "rate_limited", "The service is busy. Try again shortly."],
    ["ai_api_error:502", undefined, "ai_api_error", "The AI service returned an error (HTTP 502). Try again shortly."],
    ["ai_api_error:x", undefined, "ai_api_error", "The AI service returned an error. Try again shortly."],
    ["needs_reauth", undefined, "unknown", "Something went wrong. Please try again."],
    [new Error("db_not_open"), undefined, "db_not_open", "The database isn't open yet. Reload the window."],
    ["a:b:c", undefined, "unknown", "Something went wrong. Please try again."],
    ["ineligible:Reserve/Guard retired pay requires at least 20 qualifying years; member has 15.", "Computing military pension", "ineligible", "Computing military pension: Reserve/Guard retired pay requires at least 20 qualifying years; member has 15."],
    ["pending_dod_data:E-9:8-10", undefined, "pending_dod_data", "DFAS publishes no basic pay for E-9 at 8-10 years of service."],
    ["disk_full", undefined, "disk_full", "The disk is full, so this was not saved. Nothing was lost — free some space and try again."],
    ["data_folder_read_only", undefined, "data_folder_read_only", "Tobrink's data folder can't be written to. Make sure the folder (and the drive it is on) allows changes, then restart Tobrink."],
    ["database_damaged:tobrink-20260102T000000Z.db", undefined, "database_damaged", "The database file is damaged, so Tobrink has stopped saving changes. Restore a backup (the newest is tobrink-20260102T000000Z.db) under Database backup in Settings."],
    ["database_damaged", undefined, "database_damaged", "The database file is damaged, so Tobrink has stopped saving changes. Restore a backup (if you have one) under Database backup in Settings."],
  ])("%j with label %j is %s: %j", (failure, label, kind, message) => {
    const e = classifyIpcError(failure, label);
    expect([e.kind, e.message, e.name]).toEqual([kind, message, "IpcError"]);
  });

  test("the detail keeps later colons", () => {
    expect(classifyIpcError("not_found: a:b ").detail).toBe("a:b");
    expect(classifyIpcError("not_found").detail).toBeNull();
  });

  test("reporting toasts every failure and reports only the unexpected kinds", () => {
    resetToastsForTests();
    const events: ReportEvent[] = [];
    // Reports go only with the user's consent.
    vi.stubGlobal("localStorage", { getItem: (k: string) => (k === OPT_IN_KEY ? "1" : null) });
    setReportTransportForTests({ sendEvent: async (e) => (events.push(e), "ev1"), sendFeedback: async () => "fb", close: async () => {} });
    vi.spyOn(console, "error").mockImplementation(() => {});
    reportIpcError("invalid_input:Bad date", "Loading trends");
    reportIpcError("db_open_failed", "Opening");
    expect(getToasts().map((t) => [t.kind, t.title])).toEqual([
      ["error", "Loading trends: Bad date"],
      ["error", "Opening: Could not open the database."],
    ]);
    expect(events.map((e) => [e.tags, e.fingerprint])).toEqual([
      [{ ipc_kind: "db_open_failed", ipc_code: "db_open_failed" }, ["ipc", "db_open_failed", "Opening"]],
    ]);
    setReportTransportForTests(null);
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  test.each([
    ["report", "a failure", () => Promise.reject("invalid_input:Bad date"), [["error", "Loading trends: Bad date"]], 0, "fallback"],
    ["optional", "a failure", () => Promise.reject("internal_error"), [], 1, "fallback"],
    ["report", "null", () => Promise.resolve(null), [], 0, "fallback"],
    ["optional", "a value", () => Promise.resolve("read"), [], 0, "read"],
  ] as const)("a loader's %s read that meets %s", async (absence, _, read, toasts, warnings, got) => {
    resetToastsForTests();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await readOr(read(), "fallback", "Loading trends", absence)).toBe(got);
    expect(getToasts().map((t) => [t.kind, t.title])).toEqual(toasts);
    expect(warn).toHaveBeenCalledTimes(warnings);
    vi.restoreAllMocks();
  });
});

describe("toast store", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetToastsForTests();
  });
  afterEach(() => vi.useRealTimers());

  test("a 3,000 ms toast lasts 4,500 ms; hovering 1 s before expiry keeps it 2,250 ms more", () => {
    const id = pushToast({ title: "a", ttlMs: 3000 });
    expect(id).toBe("t_1");
    expect(getToasts()[0].ttlMs).toBe(4500);
    vi.advanceTimersByTime(3500);
    pauseToast(id);
    vi.advanceTimersByTime(10_000);
    expect(getToasts()).toHaveLength(1);
    resumeToast(id);
    vi.advanceTimersByTime(2249);
    expect(getToasts()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(getToasts()).toHaveLength(0);
  });

  test("0 stays until dismissed; the default is 5 s; an unknown id notifies nobody", () => {
    const seen: number[] = [];
    subscribeToasts((l) => seen.push(l.length));
    const sticky = pushToast({ kind: "warning", title: "s", ttlMs: 0 });
    pushToast({ title: "d" });
    vi.advanceTimersByTime(4999);
    expect(getToasts().map((t) => t.title)).toEqual(["s", "d"]);
    vi.advanceTimersByTime(1);
    expect(getToasts().map((t) => t.title)).toEqual(["s"]);
    const snapshot = getToasts();
    dismissToast("t_99");
    expect(getToasts()).toBe(snapshot);
    dismissToast(sticky);
    expect(seen).toEqual([1, 2, 1, 0]);
    expect(Object.isFrozen(snapshot)).toBe(true);
  });
});

test.each([
  [" l 2050 ", "L2050"],
  ["L INCOME", "LIncome"],
  ["l2075", "L2075"],
  ["L2031", null],
  ["L2080", null],
  ["L20500", null],
  ["", null],
])("normalizeLFundName(%j) is %j", (text, name) => {
  expect(normalizeLFundName(text)).toBe(name);
});
