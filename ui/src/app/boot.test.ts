import { afterEach, describe, expect, test } from "vitest";

import { setTransportForTests } from "../platform/bridge";
import { errorText } from "./BootScreens";
import { rootLoader, unlockPendingLoader, whenDatabaseOpen } from "./boot";

type Reply = unknown | Error;

function core(replies: Record<string, Reply>) {
  const calls: string[] = [];
  setTransportForTests({
    kind: "gtk",
    call: async (cmd) => {
      calls.push(cmd);
      const r = replies[cmd];
      if (r instanceof Error) throw r.message;
      return r;
    },
    subscribe: async () => () => {},
  });
  return calls;
}

const outcome = async (p: Promise<Response | null>) => {
  try {
    const r = await p;
    return r ? `redirect ${r.headers.get("Location")}` : "open";
  } catch (e) {
    return `error ${(e as Error).message}`;
  }
};

afterEach(() => setTransportForTests(undefined));

describe("root loader", () => {
  test.each([
    [{ db_status: { state: "open" } }, "open", ["db_status"]],
    [{ db_status: { state: "fresh_install" }, db_open: { state: "open" } }, "open", ["db_status", "db_open"]],
    [{ db_status: { state: "closed" }, db_open: { state: "open" } }, "open", ["db_status", "db_open"]],
    [{ db_status: { state: "needs_unlock" } }, "redirect /unlock-pending", ["db_status"]],
    [{ db_status: { state: "closed" }, db_open: { state: "needs_unlock" } }, "redirect /unlock-pending", ["db_status", "db_open"]],
    [{ db_status: { state: "closed" }, db_open: { state: "closed" } }, "error Tobrink could not finish opening the database (state=closed).", ["db_status", "db_open"]],
    [{ db_status: { state: "closed" }, db_open: new Error("kdf_failed") }, "error kdf_failed", ["db_status", "db_open"]],
  ])("%j → %s", async (replies, want, calls) => {
    const seen = core(replies);
    expect(await outcome(rootLoader())).toBe(want);
    expect(seen).toEqual(calls);
  });

  test("a page loader started with the root waits for its open", async () => {
    const order: string[] = [];
    let open!: (v: unknown) => void;
    setTransportForTests({
      kind: "gtk",
      call: (cmd) => {
        order.push(cmd);
        if (cmd === "db_status") return Promise.resolve({ state: "fresh_install" });
        return new Promise((r) => (open = r));
      },
      subscribe: async () => () => {},
    });
    const root = rootLoader();
    const page = whenDatabaseOpen().then(() => order.push("page"));
    await new Promise((r) => setTimeout(r, 0));
    expect(order).toEqual(["db_status", "db_open"]);
    open({ state: "open" });
    await Promise.all([root, page]);
    expect(order).toEqual(["db_status", "db_open", "page"]);
  });

  test("the unlock-pending page stays only while the database waits for the unlock", async () => {
    core({ db_status: { state: "needs_unlock" } });
    expect(await outcome(unlockPendingLoader())).toBe("open");
    core({ db_status: { state: "open" } });
    expect(await outcome(unlockPendingLoader())).toBe("redirect /");
  });

  test.each([
    ["db_not_open", "db_not_open"],
    [new Error(""), "internal_error"],
    [new Error("boom"), "boom"],
  ])("route error text of %j", (error, text) => {
    expect(errorText(error)).toBe(text);
  });
});
