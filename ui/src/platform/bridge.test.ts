import { afterEach, describe, expect, test, vi } from "vitest";

import {
  BRIDGE_MISSING,
  bridgeInvoke,
  browserTransport,
  detectTransport,
  EVENT_ID_HEADER,
  gtkTransport,
  installBridge,
  invoke,
  listen,
  setTransportForTests,
  tokenFromHash,
} from "./bridge";

// An EventSource that the test opens, fails and feeds by hand.
class FakeEventSource extends EventTarget {
  static last: FakeEventSource | null = null;
  readyState = 0;
  constructor(readonly url: string) {
    super();
    FakeEventSource.last = this;
  }
  open() {
    this.readyState = 1;
    this.dispatchEvent(new Event("open"));
  }
  refuse() {
    this.readyState = 2;
    this.dispatchEvent(new Event("error"));
  }
  send(name: string, data: unknown, id: number) {
    this.dispatchEvent(new MessageEvent(name, { data: JSON.stringify(data), lastEventId: String(id) }));
  }
  close() {
    this.readyState = 2;
  }
}

function reply(status: number, body: string, eventId?: number) {
  const headers = new Headers();
  if (eventId !== undefined) headers.set(EVENT_ID_HEADER, String(eventId));
  return new Response(body, { status, headers });
}

function browser(fetchImpl: (url: string, init: RequestInit) => Promise<Response>) {
  const fetchMock = vi.fn(fetchImpl);
  const t = browserTransport("tok en", {
    fetch: fetchMock as unknown as typeof fetch,
    EventSource: FakeEventSource as unknown as typeof EventSource,
  });
  return { t, fetchMock };
}

afterEach(() => setTransportForTests(undefined));

describe("browser host transport", () => {
  test("a call posts the arguments with the window's token and resolves with ok", async () => {
    const { t, fetchMock } = browser(async () => reply(200, '{"ok":{"state":"open"}}'));
    await expect(t.call("plugin:event|emit", { a: 1 })).resolves.toEqual({ state: "open" });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe("/ipc/plugin%3Aevent%7Cemit");
    expect(init.method).toBe("POST");
    expect((init.headers as Record<string, string>).Authorization).toBe("Bearer tok en");
    expect(init.body).toBe('{"a":1}');
  });

  test.each([
    ["an error answer", async () => reply(200, '{"err":"db_not_open"}'), "db_not_open"],
    ["a refused request", async () => reply(401, "missing or unknown token"), "missing or unknown token"],
    ["a refusal without text", async () => reply(503, ""), "HTTP 503"],
    ["a network failure", async () => Promise.reject(new TypeError("Failed to fetch")), "Failed to fetch"],
    ["a reply that is not JSON", async () => reply(200, "<html>"), "malformed reply: <html>"],
  ])("%s rejects with plain text", async (_, impl, text) => {
    const { t } = browser(impl as () => Promise<Response>);
    await expect(t.call("x", {})).rejects.toBe(text);
  });

  test("binary payloads go as raw bytes", async () => {
    const { t, fetchMock } = browser(async () => reply(200, '{"ok":null}'));
    const bytes = new Uint8Array([1, 2, 3]);
    await t.call("import_file", bytes);
    const init = fetchMock.mock.calls[0][1];
    expect((init.headers as Record<string, string>)["Content-Type"]).toBe("application/octet-stream");
    expect(init.body).toBe(bytes);
  });

  test("a subscription resolves only once the stream is open, and gets its own events only", async () => {
    const { t } = browser(async () => reply(200, '{"ok":null}'));
    const got: unknown[] = [];
    let resolved = false;
    const pending = t.subscribe("a", (p) => got.push(p)).then((u) => {
      resolved = true;
      return u;
    });
    const es = FakeEventSource.last!;
    expect(es.url).toBe("/events?token=tok%20en");
    await Promise.resolve();
    expect(resolved).toBe(false);
    es.open();
    const unlisten = await pending;
    es.send("a", { n: 1 }, 1);
    es.send("b", { n: 2 }, 2);
    unlisten();
    es.send("a", { n: 3 }, 3);
    expect(got).toEqual([{ n: 1 }]);
  });

  test("a refused stream rejects the subscription", async () => {
    const { t } = browser(async () => reply(200, '{"ok":null}'));
    const pending = t.subscribe("a", () => {});
    FakeEventSource.last!.refuse();
    await expect(pending).rejects.toBe("event stream refused");
  });

  test("events the host wrote before a reply are delivered before the reply", async () => {
    let es!: FakeEventSource;
    const { t } = browser(async () => {
      // The event is still on its way when the reply arrives.
      setTimeout(() => es.send("a", "early", 7));
      return reply(200, '{"ok":"done"}', 7);
    });
    const order: string[] = [];
    const sub = t.subscribe("a", (p) => order.push(String(p)));
    es = FakeEventSource.last!;
    es.open();
    await sub;
    await t.call("x", {}).then((v) => order.push(String(v)));
    expect(order).toEqual(["early", "done"]);
  });
});

describe("GTK host transport", () => {
  function gtk() {
    const posted: { id: number; cmd: string; payload: unknown }[] = [];
    const win = {} as Parameters<typeof gtkTransport>[0];
    const t = gtkTransport(win, { postMessage: (m) => posted.push(m as (typeof posted)[number]) });
    return { t, win, posted };
  }

  test("each call posts its id, command and payload and is answered by id", async () => {
    const { t, win, posted } = gtk();
    const first = t.call("db_status", {});
    const second = t.call("db_open", { x: 1 });
    expect(posted).toEqual([
      { id: 1, cmd: "db_status", payload: {} },
      { id: 2, cmd: "db_open", payload: { x: 1 } },
    ]);
    win.__tobrink_resolve!(2, false, "must_unlock_first");
    win.__tobrink_resolve!(1, true, { state: "closed" });
    win.__tobrink_resolve!(1, true, "a second answer is dropped");
    await expect(first).resolves.toEqual({ state: "closed" });
    await expect(second).rejects.toBe("must_unlock_first");
  });

  test("events reach the subscribers of their name", async () => {
    const { t, win } = gtk();
    const got: unknown[] = [];
    const unlisten = await t.subscribe("plaid:accounts-changed", (p, id) => got.push([p, id]));
    win.__tobrink_event!("plaid:accounts-changed", { n: 1 }, 4);
    win.__tobrink_event!("other", {}, 5);
    unlisten();
    win.__tobrink_event!("plaid:accounts-changed", { n: 2 }, 6);
    expect(got).toEqual([[{ n: 1 }, 4]]);
  });
});

describe("detection and the page functions", () => {
  test.each([
    ["#token=abc", "abc"],
    ["token=abc&x=1", "abc"],
    ["#x=1", null],
    ["#token=", null],
    ["", null],
  ])("the token of %j is %j", (hash, token) => {
    expect(tokenFromHash(hash)).toBe(token);
  });

  test("the GTK handler wins over a token; neither means no bridge", () => {
    const base = { fetch: () => {}, EventSource: FakeEventSource, location: { hash: "#token=t" } };
    const withHandler = { ...base, webkit: { messageHandlers: { tobrink: { postMessage() {} } } } };
    expect(detectTransport(withHandler as never)?.kind).toBe("gtk");
    expect(detectTransport(base as never)?.kind).toBe("browser");
    expect(detectTransport({ ...base, location: { hash: "" } } as never)).toBeNull();
  });

  test("a later document load of the same tab finds the token it was first given", () => {
    const store = new Map<string, string>();
    const sessionStorage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) };
    const base = { fetch: () => {}, EventSource: FakeEventSource, sessionStorage };
    expect(detectTransport({ ...base, location: { hash: "" } } as never)).toBeNull();
    expect(detectTransport({ ...base, location: { hash: "#token=t1" } } as never)?.kind).toBe("browser");
    expect(detectTransport({ ...base, location: { hash: "" } } as never)?.kind).toBe("browser");
    expect([...store.values()]).toEqual(["t1"]);
  });

  test("without a bridge invoke and listen reject", async () => {
    setTransportForTests(null);
    await expect(invoke("db_status")).rejects.toBe(BRIDGE_MISSING);
    await expect(listen("x", () => {})).rejects.toBe(BRIDGE_MISSING);
  });

  test("the standalone pages' lookup sees the bridge object the window carries now", async () => {
    const win = {} as Record<string, unknown>;
    expect(bridgeInvoke(win as never)).toBeNull();
    win.__TOBRINK_INTERNALS__ = { invoke: "not a function" };
    expect(bridgeInvoke(win as never)).toBeNull();
    // A host's own object is called as a method and is not replaced by ours.
    const injected = {
      prefix: "host:",
      invoke(this: { prefix: string }, cmd: string, args?: unknown) {
        return Promise.resolve([this.prefix + cmd, args]);
      },
    };
    win.__TOBRINK_INTERNALS__ = injected;
    setTransportForTests(gtkTransport({} as never, { postMessage() {} }));
    installBridge(win as never);
    expect(win.__TOBRINK_INTERNALS__).toBe(injected);
    await expect(bridgeInvoke(win as never)!("db_unlock", { password: "pw" })).resolves.toEqual([
      "host:db_unlock",
      { password: "pw" },
    ]);
  });

  test("listen hands the callback the event name, id and payload", async () => {
    const { t, win } = (() => {
      const win = {} as Parameters<typeof gtkTransport>[0];
      return { t: gtkTransport(win, { postMessage() {} }), win };
    })();
    setTransportForTests(t);
    const got: unknown[] = [];
    await listen<string[]>("deep-link://new-url", (e) => got.push(e));
    win.__tobrink_event!("deep-link://new-url", ["tobrink://x"], 3);
    expect(got).toEqual([{ event: "deep-link://new-url", id: 3, payload: ["tobrink://x"] }]);
  });
});
