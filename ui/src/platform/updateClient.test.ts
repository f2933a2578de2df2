import { afterEach, expect, test } from "vitest";

import { setTransportForTests } from "./bridge";
import { checkForUpdate, isUpdateInstalling } from "./updateClient";

afterEach(() => setTransportForTests(undefined));

test("one install at a time for the whole page, reporting the bytes so far", async () => {
  const calls: string[] = [];
  let finish!: () => void;
  const handlers = new Map<string, (p: unknown, id: number) => void>();
  setTransportForTests({
    kind: "gtk",
    call: async (cmd) => {
      calls.push(cmd);
      if (cmd === "plugin:updater|check") return { version: "1.0.2", date: "2026-04-01", body: "notes" };
      return new Promise<void>((r) => (finish = r));
    },
    subscribe: async (event, h) => (handlers.set(event, h), () => handlers.delete(event)),
  });
  const r = await checkForUpdate();
  if (r.status !== "update_available") throw new Error(r.status);
  expect([r.update.version, r.update.currentVersion]).toEqual(["1.0.2", "1.0.1"]);
  const seen: unknown[] = [];
  const first = r.update.downloadAndInstall((p) => seen.push(p));
  const second = r.update.downloadAndInstall();
  expect(second).toBe(first);
  await new Promise((r) => setTimeout(r, 0));
  const emit = handlers.get("plugin:updater://download-progress")!;
  emit({ event: "Started", data: { contentLength: 10 } }, 1);
  emit({ event: "Progress", data: { chunkLength: 4 } }, 2);
  emit({ event: "Progress", data: { chunkLength: 6 } }, 3);
  emit({ event: "Finished" }, 4);
  expect(isUpdateInstalling()).toBe(true);
  finish();
  await first;
  expect(isUpdateInstalling()).toBe(false);
  expect(seen).toEqual([
    { kind: "started", contentLength: 10 },
    { kind: "progress", chunkLength: 4, downloadedBytes: 4 },
    { kind: "progress", chunkLength: 6, downloadedBytes: 10 },
    { kind: "finished" },
  ]);
  expect(calls.filter((c) => c === "plugin:updater|download_and_install")).toHaveLength(1);
});

test("a failing check is unavailable, with its reason", async () => {
  setTransportForTests({ kind: "gtk", call: async () => Promise.reject("no endpoint"), subscribe: async () => () => {} });
  expect(await checkForUpdate()).toEqual({ status: "unavailable", reason: "no endpoint" });
});
