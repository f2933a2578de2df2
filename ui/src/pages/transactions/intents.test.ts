import { describe, expect, test, vi } from "vitest";

// A scripted core that answers each tag write only when the test releases it.
const started: { tagIds: number[]; release: () => void }[] = [];
vi.mock("../../ipc/errors", () => ({ reportIpcError: vi.fn() }));
vi.mock("../../ipc/toasts", () => ({ pushToast: vi.fn() }));
vi.mock("../../ipc/client", () => ({
  ipc: {
    transactions_tags_set_for_txn: ({ tagIds }: { tagIds: number[] }) =>
      new Promise<void>((resolve) => started.push({ tagIds, release: resolve })),
  },
}));

import { transactionsAction } from "./intents";

const post = (tagIds: number[]) => {
  const body = new FormData();
  body.set("intent", "set_tags_for_txn");
  body.set("txnId", "t1");
  body.set("tagIdsJson", JSON.stringify(tagIds));
  return transactionsAction({ request: new Request("http://x/transactions", { method: "POST", body }), params: {}, context: undefined } as never);
};
const settle = () => new Promise((r) => setTimeout(r, 0));

describe("tag writes of one row", () => {
  test("two quick toggles reach the core one after the other, so the last list stays", async () => {
    const first = post([1]);
    const second = post([1, 2]);
    await settle();
    expect(started.map((s) => s.tagIds)).toEqual([[1]]);
    started[0].release();
    await first;
    await settle();
    expect(started.map((s) => s.tagIds)).toEqual([[1], [1, 2]]);
    started[1].release();
    await second;
  });
});
