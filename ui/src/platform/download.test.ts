// @vitest-environment happy-dom
import { describe, expect, test } from "vitest";

import { DOWNLOAD_EVENT, saveFile } from "./download";

function fakeWindow(desktop: boolean) {
  const w = window as unknown as Window & { webkit?: { messageHandlers?: { tobrink?: unknown } } };
  w.webkit = desktop ? { messageHandlers: { tobrink: {} } } : undefined;
  return w;
}

describe("saving a file a page made", () => {
  test("a browser keeps its own download", async () => {
    expect(await saveFile("a.csv", new Blob(["x"]), fakeWindow(false))).toEqual({ kind: "browser" });
  });

  test.each([
    [{ ok: true, name: "a.csv", path: "/home/u/Downloads/a (1).csv", error: "" }, { kind: "saved", path: "/home/u/Downloads/a (1).csv" }],
    [{ ok: false, name: "a.csv", path: "", error: "The download folder cannot be made" }, { kind: "failed", error: "The download folder cannot be made" }],
  ])("the desktop window reports how it went: %o", async (detail, want) => {
    const w = fakeWindow(true);
    const saved = saveFile("a.csv", new Blob(["x"]), w);
    // Another file's answer is not this one's.
    w.dispatchEvent(new CustomEvent(DOWNLOAD_EVENT, { detail: { ...detail, name: "other.csv" } }));
    w.dispatchEvent(new CustomEvent(DOWNLOAD_EVENT, { detail }));
    expect(await saved).toEqual(want);
  });
});
