import { afterEach, describe, expect, test, vi } from "vitest";

import { formatUpdateProgress } from "../platform/updateClient";
import { debounce, drawerGroups, startupBankRefresh, syncAge, syncStatus, type NotificationRow } from "./logic";
import { filterCommands, PALETTE_COMMANDS } from "./nav";
import { diagnostics, reportText } from "./ProblemReportDialog";

describe("sync status", () => {
  const item = (status: string, lastSyncedAt?: string) => ({ status, lastSyncedAt });
  test.each([
    [[], "No banks linked yet", "neutral"],
    [[item("active"), item("pending_reauth"), item("active")], "1 bank needs to reconnect", "amber"],
    [[item("pending_reauth"), item("pending_reauth")], "2 banks need to reconnect", "amber"],
    [[item("disconnected"), item("disconnected")], "All banks disconnected", "rose"],
    [[item("active"), item("active"), item("disconnected")], "2 of 3 banks up to date", "emerald"],
    // The last sync of one bank failed: it keeps its status and carries the error code.
    [[item("active"), { status: "active", lastErrorCode: "INTERNAL_SERVER_ERROR" }], "1 of 2 banks up to date", "emerald"],
    [[{ status: "active", lastErrorCode: "NETWORK_ERROR" }], "0 of 1 bank up to date", "emerald"],
    // Its transactions sync failed; the balance syncs after it cleared the error code.
    [[item("active"), { status: "active", lastErrorCode: null, transactionsSyncErrorCode: "INTERNAL_SERVER_ERROR" }], "1 of 2 banks up to date", "emerald"],
    // Accounts from imported files: no bank refreshes them.
    [[{ itemId: "manual:csv:1", status: "active" }], "Imported accounts only · not refreshed", "neutral"],
    [[{ itemId: "manual:csv:1", status: "active" }, { itemId: "vendor-1", status: "active" }], "1 of 1 bank up to date", "emerald"],
  ])("%j", (items, label, tone) => {
    expect(syncStatus(items)).toMatchObject({ label, tone });
  });

  test("the banks whose last sync failed are named", () => {
    const s = syncStatus([
      { status: "active", institution: "First Harbor" },
      { status: "active", institution: "Cobalt Card", transactionsSyncErrorCode: "HTTP_500" },
      { status: "active", lastErrorCode: "PRODUCT_NOT_READY" },
      { status: "pending_reauth", institution: "Locked Bank", transactionsSyncErrorCode: "ITEM_LOGIN_REQUIRED" },
    ]);
    expect(s.failed).toEqual(["Cobalt Card", "A bank"]);
  });

  test("the latest sync is the greatest timestamp text; its age rounds down", () => {
    const s = syncStatus([item("active", "2026-03-15T10:00:00Z"), item("active", "2026-03-15T10:30:00Z")]);
    expect(s.latest).toBe("2026-03-15T10:30:00Z");
    const now = Date.parse("2026-03-15T12:00:00Z");
    expect(syncAge(s.latest!, now)).toBe("1h ago");
    expect(syncAge("2026-03-15T11:59:30Z", now)).toBe("updated just now");
    expect(syncAge("2026-03-15T11:15:00Z", now)).toBe("updated 45m ago");
    expect(syncAge("garbage", now)).toBeNull();
  });
});

describe("command palette", () => {
  test.each([
    ["net", ["Net worth"]],
    ["/pl", ["Budget & bills"]],
    ["  SOURCES ", ["Sources"]],
    ["zzz", []],
  ])("%j matches %j", (q, labels) => {
    expect(filterCommands(q).map((c) => c.label)).toEqual(labels);
  });
  test("every sidebar entry, in order", () => {
    expect(PALETTE_COMMANDS).toHaveLength(21);
    expect(PALETTE_COMMANDS[0]).toEqual({ kind: "nav", id: "nav:/dashboard", label: "Dashboard", path: "/dashboard" });
  });
});

describe("notification drawer", () => {
  const row = (id: string, severity: string, createdAt: string): NotificationRow => ({ id, kind: "x", severity, title: id, body: "", state: "delivered", createdAt });
  test("an older critical row puts its day above today's", () => {
    const groups = drawerGroups([row("today-info", "info", "2026-03-15T15:00:00Z"), row("old-critical", "critical", "2026-03-14T15:00:00Z"), row("today-high", "high", "2026-03-15T14:00:00Z")]);
    expect(groups.map((g) => g.rows.map((r) => r.id))).toEqual([["old-critical"], ["today-high", "today-info"]]);
  });
});

describe("start-up bank refresh", () => {
  const calls = (over: Partial<Parameters<typeof startupBankRefresh>[0]>) => ({
    listItems: async () => [{ itemId: "a" }, { itemId: "b" }],
    refresh: async () => ({}),
    syncTransactions: async () => ({}),
    syncHoldings: async () => ({}),
    syncLiabilities: async () => ({}),
    ...over,
  });
  test.each([
    ["nothing linked", { listItems: async () => [] }, null],
    ["a failed list", { listItems: async () => Promise.reject("db_not_open") }, null],
    ["one refresh needs reauth, the sync says 2", { refresh: async (id: string | number) => (id === "a" ? Promise.reject("needs_reauth") : {}), syncTransactions: async () => ({ itemsNeedsReauth: 2 }) }, 2],
    ["two refreshes need reauth, the sync fails", { refresh: async () => Promise.reject("needs_reauth"), syncTransactions: async () => Promise.reject("x") }, 2],
    ["another failure text does not count", { refresh: async () => Promise.reject("needs_reauth: later") }, 0],
  ])("%s", async (_, over, want) => {
    expect(await startupBankRefresh(calls(over as never))).toBe(want);
  });
  test("the syncs start once every refresh has settled, a failed one too", async () => {
    const log: string[] = [];
    const later = (what: string, fail = false) => new Promise((ok, no) => setTimeout(() => { log.push(what); (fail ? no : ok)(fail ? "x" : {}); }, 5));
    const now = (what: string) => async () => { log.push(what); return {}; };
    await startupBankRefresh(calls({
      refresh: (id) => later(`refresh ${id}`, id === "b"),
      syncTransactions: now("transactions"), syncHoldings: now("holdings"), syncLiabilities: now("liabilities"),
    }));
    expect(log.slice(0, 2).sort()).toEqual(["refresh a", "refresh b"]);
    expect(log.slice(2).sort()).toEqual(["holdings", "liabilities", "transactions"]);
  });
});

describe("timers and texts", () => {
  afterEach(() => vi.useRealTimers());
  test("a burst folds into one call, after the last", () => {
    vi.useFakeTimers();
    const fn = vi.fn();
    const d = debounce(fn, 300);
    d();
    vi.advanceTimersByTime(100);
    d();
    vi.advanceTimersByTime(299);
    expect(fn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fn).toHaveBeenCalledTimes(1);
    d();
    d.cancel();
    vi.advanceTimersByTime(1000);
    expect(fn).toHaveBeenCalledTimes(1);
  });

  test.each([
    [{ kind: "started", contentLength: 5 * 1024 * 1024 }, "Downloading 5.0 MB…"],
    [{ kind: "started", contentLength: null }, "Downloading update…"],
    [{ kind: "progress", chunkLength: 1, downloadedBytes: 512 }, "Downloaded 512 B"],
    [{ kind: "progress", chunkLength: 1, downloadedBytes: 3 * 1024 ** 3 }, "Downloaded 3.00 GB"],
    [{ kind: "finished" }, "Install complete. Restarting…"],
  ] as const)("update progress %j", (p, text) => {
    expect(formatUpdateProgress(p as never)).toBe(text);
  });

  test("a problem report's text and diagnostics", () => {
    const diag = diagnostics("", "UA/1", null);
    expect(diag).toEqual(["App        Tobrink 1.0.1", "System     UA/1", "Screen     /", "Error ref  —"]);
    expect(reportText("  It broke ", " ", diag)).toBe(`Problem:\nIt broke\n\nDiagnostics:\n${diag.join("\n")}`);
    expect(reportText("", "me@x.test", diag)).toBe(`Contact: me@x.test\n\nDiagnostics:\n${diag.join("\n")}`);
  });
});
