import { beforeEach, describe, expect, test, vi } from "vitest";

// The loader against a scripted core: each read answers from `replies` or fails.
const replies: Record<string, unknown> = {};
vi.mock("../../app/boot", () => ({ whenDatabaseOpen: async () => {} }));
vi.mock("../../ipc/errors", () => ({ reportIpcError: vi.fn() }));
vi.mock("../../ipc/client", () => ({
  ipc: new Proxy({}, { get: (_t, name: string) => async () => {
    const r = replies[name];
    if (r instanceof Error) throw r;
    return r ?? [];
  } }),
}));

import { reportIpcError } from "../../ipc/errors";
import { transactionsLoader } from "./TransactionsPage";

const load = (q = "") => transactionsLoader({ request: new Request(`http://x/transactions${q}`), params: {}, context: undefined } as never);
const rows = (n: number) => Array.from({ length: n }, (_, i) => ({ id: String(i), date: "2026-03-01", amountCents: 100 }));

describe("transactions loader", () => {
  beforeEach(() => {
    for (const k of Object.keys(replies)) delete replies[k];
    vi.mocked(reportIpcError).mockClear();
  });

  test("a failed list is reported and marked, not shown as an empty window; other reads fall back to empty", async () => {
    replies.transactions_list = new Error("internal_error");
    replies.accounts_list = new Error("db_not_open");
    const d = await load();
    expect(d.listError).toBe("internal_error");
    expect(d.accounts).toEqual([]);
    expect(vi.mocked(reportIpcError)).toHaveBeenCalledWith(expect.any(Error), "Loading transactions");
  });

  test("500 rows back marks the window as holding more; 499 does not", async () => {
    replies.transactions_list = rows(500);
    expect((await load()).truncated).toBe(true);
    replies.transactions_list = rows(499);
    const d = await load("?page=99");
    expect([d.truncated, d.listError, d.filter.page, d.filter.totalPages, d.transactions.length]).toEqual([false, null, 10, 10, 49]);
  });
});
