// @vitest-environment happy-dom
import { afterEach, describe, expect, test, vi } from "vitest";

import { OPT_IN_KEY, OPT_OUT_KEY, beforeSend, isReportingActive, isReportingEnabled, setReportTransportForTests, setReportingEnabled } from "./client";
import { isExternalUrl } from "./links";
import { handleDeepLink, readPlaidSession, registerPlaidOAuthHandler } from "./plaidOAuth";
import { redactUrlForLog, redactUrlQuery, scrubDeep, scrubText } from "./scrub";
import { getToasts, resetToastsForTests } from "../ipc/toasts";
import { withBackendTimeout } from "../app/boot";

describe("consent", () => {
  afterEach(() => {
    localStorage.clear();
    setReportTransportForTests(null);
  });
  const transport = { sendEvent: async () => "e", sendFeedback: async () => "f", close: async () => {} };

  // What the page's storage holds, and whether reports may go.
  test.each([
    [{}, false],
    [{ [OPT_IN_KEY]: "1" }, true],
    [{ [OPT_OUT_KEY]: "1" }, false],
    [{ [OPT_IN_KEY]: "1", [OPT_OUT_KEY]: "1" }, false],
  ])("%o: reporting %s", (stored, enabled) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    expect(isReportingEnabled()).toBe(enabled);
    setReportTransportForTests(transport);
    expect(isReportingActive()).toBe(enabled);
  });

  test("the switch stores consent and takes it back", () => {
    setReportingEnabled(true);
    expect([localStorage.getItem(OPT_IN_KEY), localStorage.getItem(OPT_OUT_KEY), isReportingEnabled()]).toEqual(["1", null, true]);
    setReportingEnabled(false);
    expect([localStorage.getItem(OPT_IN_KEY), localStorage.getItem(OPT_OUT_KEY), isReportingEnabled()]).toEqual([null, "1", false]);
  });
});

describe("scrubbing", () => {
  test.each([
    ["open C:\\Users\\jane.doe\\AppData\\x failed", "open C:\\Users\\<USER>\\AppData\\x failed"],
    ["D://Users//sam/docs", "D://Users//<USER>/docs"],
    // A home folder on Linux and macOS is as personal as a Windows profile.
    ["at /home/sam/.local/share/Tobrink/db", "at /home/<USER>/.local/share/Tobrink/db"],
    ["\"/Users/kim/Library\"", "\"/Users/<USER>/Library\""],
    ["key sk-ant-api03-abcdefghijklmnopqrstuv rest", "key sk-ant-<REDACTED> rest"],
    ["key sk-ant-short", "key sk-ant-short"],
    ["/srv/data/Users is fine", "/srv/data/Users is fine"],
    ["nothing here", "nothing here"],
  ])("scrubText(%j)", (text, want) => {
    expect(scrubText(text)).toBe(want);
  });

  test("queries and fragments of addresses are cut", () => {
    expect(redactUrlQuery("GET https://x.test/a?token=1 and HTTP://y.test/#frag'")).toBe("GET https://x.test/a [query+hash redacted] and HTTP://y.test/ [query+hash redacted]'");
    expect(redactUrlForLog("https://x.test/p?q=1", "https://app.test/")).toBe("https://x.test/p [query+hash redacted]");
    expect(redactUrlForLog("https://x.test/p", "https://app.test/")).toBe("https://x.test/p");
    expect(redactUrlForLog("http://[bad/x?y", "https://app.test/")).toBe("http://[bad [unparseable tail redacted]");
    expect(redactUrlForLog("http://", "https://app.test/")).toBe("[unparseable url]");
  });

  test("an event loses its device contexts and carries no user path or query", () => {
    const e = beforeSend({
      message: "failed at /home/sam/x",
      exception: { values: [{ type: "Error", value: "C:\\Users\\sam\\y https://a.test/?k=v" }] },
      tags: {},
      contexts: { browser: {}, os: {}, device: {}, culture: {}, ipc: { raw: "not_found: /Users/kim/z" } },
      extra: { list: ["sk-ant-0123456789abcdefghijkl"] },
      breadcrumbs: [],
      request: { url: "x" },
    });
    expect(e.message).toBe("failed at /home/<USER>/x");
    expect(e.exception!.values[0].value).toBe("C:\\Users\\<USER>\\y https://a.test/ [query+hash redacted]");
    expect(e.contexts).toEqual({ ipc: { raw: "not_found: /Users/<USER>/z" } });
    expect(e.extra).toEqual({ list: ["sk-ant-<REDACTED>"] });
    expect(e.request).toBeUndefined();
    expect(scrubDeep({ a: [{ b: "/home/x/y" }] })).toEqual({ a: [{ b: "/home/<USER>/y" }] });
  });
});

describe("outside links", () => {
  const base = "http://127.0.0.1:4100/dashboard";
  const origin = "http://127.0.0.1:4100";
  test.each([
    ["", false],
    ["/sources", false],
    ["#tb-main", false],
    ["http://127.0.0.1:4100/about", false],
    ["mailto:help@x.test", true],
    ["TEL:+15550100", true],
    ["https://www.consumerfinance.gov/", true],
    // Another port on the loopback host is another program.
    ["http://127.0.0.1:9999/", true],
    ["http://localhost:4100/", true],
    ["https://cdn.plaid.com/link/v2/stable/link.html", true],
    ["javascript:alert(1)", false],
  ])("%j external: %s", (url, want) => {
    expect(isExternalUrl(url, base, origin)).toBe(want);
  });
});

describe("bank OAuth relay", () => {
  afterEach(() => {
    sessionStorage.clear();
    resetToastsForTests();
    vi.restoreAllMocks();
  });
  const store = (v: unknown) => sessionStorage.setItem("tobrink.plaid.link.inflight", JSON.stringify(v));

  test("a matching hand-off is held until the accounts page registers", () => {
    store({ linkToken: "link-1", issuedAt: Date.now(), redirectUri: "https://x.test/oauth" });
    handleDeepLink("tobrink://plaid-oauth?u=" + encodeURIComponent("https://x.test/oauth?oauth_state_id=9"));
    const got: unknown[] = [];
    const off = registerPlaidOAuthHandler((d) => got.push(d));
    expect(got).toEqual([{ linkToken: "link-1", receivedRedirectUri: "https://x.test/oauth?oauth_state_id=9", session: { linkToken: "link-1", issuedAt: expect.any(Number), redirectUri: "https://x.test/oauth" } }]);
    expect(getToasts().map((t) => t.title)).toEqual(["Reconnecting your bank…"]);
    off();
  });

  test("an expired session is removed and named; a foreign or non-web return is ignored", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    store({ linkToken: "link-1", issuedAt: Date.now() - 31 * 60_000, redirectUri: "https://x.test/oauth" });
    handleDeepLink("tobrink://plaid-oauth?u=https%3A%2F%2Fx.test%2Foauth");
    expect(sessionStorage.getItem("tobrink.plaid.link.inflight")).toBeNull();
    expect(getToasts().map((t) => [t.title, t.ttlMs])).toEqual([["Bank link expired", 5500]]);
    store({ linkToken: "link-1", issuedAt: Date.now(), redirectUri: "https://x.test/oauth" });
    handleDeepLink("tobrink://plaid-oauth?u=https%3A%2F%2Fevil.test%2Foauth");
    handleDeepLink("tobrink://plaid-oauth?u=javascript%3Aalert(1)");
    expect(getToasts()).toHaveLength(1);
    sessionStorage.setItem("tobrink.plaid.link.inflight", "{");
    expect(readPlaidSession()).toBeNull();
  });
});

describe("backend time-out", () => {
  afterEach(() => vi.useRealTimers());
  test("45 s without an answer rejects naming the command; a late answer is ignored", async () => {
    vi.useFakeTimers();
    let answer!: (v: unknown) => void;
    const pending = withBackendTimeout(new Promise((r) => (answer = r)), "db_status");
    const seen = pending.catch((e: Error) => e.message);
    vi.advanceTimersByTime(45_000);
    answer({ state: "open" });
    expect(await seen).toBe("Tobrink's backend didn't answer (db_status) within 45 seconds.");
    await expect(withBackendTimeout(Promise.reject("kdf_failed"), "db_open")).rejects.toThrow("kdf_failed");
  });
});
