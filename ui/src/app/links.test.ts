import { afterEach, describe, expect, test } from "vitest";

import { setTransportForTests } from "../platform/bridge";
import { installPageLinks, pageOfLink } from "./links";

describe("links that name a page", () => {
  test.each([
    ["tobrink://open/calendar", "/calendar"],
    ["tobrink://open/tax-export/", "/tax-export"],
    ["TOBRINK://open/settings", "/settings"],
    ["tobrink://open/no-such-page", null],
    ["tobrink://open/", null],
    ["tobrink://plaid-oauth?u=https://bank.example/cb", null],
    ["https://open/calendar", null],
    ["not a link", null],
  ])("%s opens %s", (link, page) => {
    expect(pageOfLink(link)).toBe(page);
  });

  afterEach(() => setTransportForTests(undefined));

  // The program's start links, once per run, and each later link as it arrives.
  test("start links are read once; later links open as they come", async () => {
    let deliver: ((payload: unknown, id: number) => void) | null = null;
    const asked: string[] = [];
    setTransportForTests({
      kind: "gtk",
      call: async (cmd) => {
        asked.push(cmd);
        return cmd === "plugin:deep-link|get_current" ? ["tobrink://open/calendar"] : null;
      },
      subscribe: async (_event, handler) => {
        deliver = handler as typeof deliver;
        return () => {};
      },
    });
    const seen: string[] = [];
    const store = new Map<string, string>();
    const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) };
    await installPageLinks((to) => seen.push(to), storage);
    expect(seen).toEqual(["/calendar"]);
    deliver!(["tobrink://open/settings", "tobrink://elsewhere"], 1);
    expect(seen).toEqual(["/calendar", "/settings"]);

    // The window reloaded: the start link is not opened a second time.
    await installPageLinks((to) => seen.push(to), storage);
    expect(seen).toEqual(["/calendar", "/settings"]);
    expect(asked.filter((c) => c === "plugin:deep-link|get_current")).toHaveLength(1);
  });
});
