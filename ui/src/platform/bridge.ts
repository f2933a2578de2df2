/**
 * The page side of our webview framework: calls into the core and events from it,
 * over whichever host shows this page.
 *
 * GTK host (WebKitGTK), detected by `window.webkit.messageHandlers.tobrink`:
 *   - a call posts `{id, cmd, payload}` to that handler; `id` is a positive integer
 *     unique within the page, `payload` the JSON arguments (an object);
 *   - the native side answers each call once by evaluating
 *     `window.__tobrink_resolve(id, ok, value)`: ok true resolves with value, ok false
 *     rejects with value (the error text);
 *   - every event goes to every page as `window.__tobrink_event(name, payload, id)`,
 *     in emit order, and before the reply of any call answered after the emit. Since
 *     nothing is filtered natively, a subscription is registered as soon as the page
 *     has noted it.
 *
 * Browser host (TOBRINK_WEBVIEW=browser), detected by `#token=<token>` in the page
 * address:
 *   - a call is `POST /ipc/<command>` with `Authorization: Bearer <token>` and the
 *     JSON arguments as body (raw bytes for a binary payload); the answer is
 *     `{"ok": value}` or `{"err": "text"}`, and its `Tobrink-Event-Id` header names the
 *     last event the host wrote to this page's event stream before the answer;
 *   - events arrive on one `GET /events?token=<token>` server-sent event stream
 *     (`id`, `event` = name, `data` = JSON payload); the host registers the stream
 *     before it answers, so a subscription is registered once the stream is open.
 *
 * Framework commands go through the same call path under "plugin:<plugin>|<command>"
 * names: "plugin:event|emit", "plugin:opener|open_url", "plugin:updater|check",
 * "plugin:updater|download_and_install", "plugin:deep-link|get_current".
 *
 * `installBridge()` also publishes `window.__TOBRINK_INTERNALS__ = {invoke, listen}`, the
 * bridge object that the standalone pages (unlock, setup) look up with `bridgeInvoke()`
 * before each call; a host may inject its own object first, which is then left alone.
 */

export type EventCallback<T> = (event: { event: string; id: number; payload: T }) => void;
export type UnlistenFn = () => void;

type Handler = (payload: unknown, id: number) => void;

interface Transport {
  readonly kind: "gtk" | "browser";
  call(cmd: string, payload: unknown): Promise<unknown>;
  // Resolves once events of this name reach the handler.
  subscribe(event: string, handler: Handler): Promise<UnlistenFn>;
}

/** A command call: resolves with the command's JSON value, rejects with its error text. */
export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface BridgeInternals {
  invoke: Invoke;
  listen?(event: string, cb: EventCallback<unknown>): Promise<UnlistenFn>;
}

interface GtkMessageHandler {
  postMessage(message: unknown): void;
}

type BridgeWindow = Window & {
  EventSource?: typeof EventSource;
  webkit?: { messageHandlers?: { tobrink?: GtkMessageHandler } };
  __tobrink_resolve?: (id: number, ok: boolean, value: unknown) => void;
  __tobrink_event?: (name: string, payload: unknown, id?: number) => void;
  __TOBRINK_INTERNALS__?: BridgeInternals;
};

export const EVENT_ID_HEADER = "Tobrink-Event-Id";

// A rejection always carries a plain text, whatever failed.
function errorText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

class Listeners {
  private readonly byName = new Map<string, Set<Handler>>();

  add(event: string, handler: Handler): UnlistenFn {
    let set = this.byName.get(event);
    if (!set) this.byName.set(event, (set = new Set()));
    set.add(handler);
    return () => {
      set.delete(handler);
      if (set.size === 0 && this.byName.get(event) === set) this.byName.delete(event);
    };
  }

  has(event: string): boolean {
    return this.byName.has(event);
  }

  dispatch(event: string, payload: unknown, id: number): void {
    for (const handler of [...(this.byName.get(event) ?? [])]) {
      try {
        handler(payload, id);
      } catch (e) {
        // One listener's fault must not starve the others.
        setTimeout(() => {
          throw e;
        });
      }
    }
  }
}

export function gtkTransport(win: BridgeWindow, handler: GtkMessageHandler): Transport {
  let nextId = 1;
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: string) => void }>();
  const listeners = new Listeners();
  win.__tobrink_resolve = (id, ok, value) => {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(value);
    else p.reject(errorText(value));
  };
  win.__tobrink_event = (name, payload, id) => listeners.dispatch(name, payload, id ?? 0);
  return {
    kind: "gtk",
    call(cmd, payload) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        try {
          handler.postMessage({ id, cmd, payload });
        } catch (e) {
          pending.delete(id);
          reject(errorText(e));
        }
      });
    },
    async subscribe(event, h) {
      return listeners.add(event, h);
    },
  };
}

export interface BrowserDeps {
  fetch: typeof fetch;
  EventSource: typeof EventSource;
}

export function browserTransport(token: string, deps: BrowserDeps): Transport {
  const listeners = new Listeners();
  const attached = new Set<string>();
  let source: EventSource | null = null;
  let opened: Promise<void> | null = null;
  let lastSeen = 0;

  const openStream = (): Promise<void> => {
    if (opened && source && source.readyState !== 2) return opened;
    attached.clear();
    const es = new deps.EventSource(`/events?token=${encodeURIComponent(token)}`);
    source = es;
    opened = new Promise<void>((resolve, reject) => {
      es.addEventListener("open", () => resolve(), { once: true });
      es.addEventListener("error", () => {
        // Before the first open the stream was refused; later errors are reconnects.
        if (es.readyState === 2) reject("event stream refused");
      });
    });
    return opened;
  };

  const attach = (event: string) => {
    if (!source || attached.has(event)) return;
    attached.add(event);
    source.addEventListener(event, (e) => {
      const m = e as MessageEvent<string>;
      const id = Number(m.lastEventId) || 0;
      if (id > lastSeen) lastSeen = id;
      let payload: unknown;
      try {
        payload = JSON.parse(m.data);
      } catch {
        payload = m.data;
      }
      listeners.dispatch(event, payload, id);
    });
  };

  return {
    kind: "browser",
    async call(cmd, payload) {
      const binary = payload instanceof Uint8Array || payload instanceof ArrayBuffer;
      let response: Response;
      try {
        response = await deps.fetch(`/ipc/${encodeURIComponent(cmd)}`, {
          method: "POST",
          headers: {
            Authorization: `Bearer ${token}`,
            "Content-Type": binary ? "application/octet-stream" : "application/json",
          },
          body: binary ? (payload as BodyInit) : JSON.stringify(payload ?? {}),
        });
      } catch (e) {
        throw errorText(e);
      }
      const text = await response.text();
      if (!response.ok) throw text || `HTTP ${response.status}`;
      let body: { ok?: unknown; err?: unknown };
      try {
        body = JSON.parse(text);
      } catch {
        throw `malformed reply: ${text.slice(0, 200)}`;
      }
      // Events written before the answer may still sit in the stream's buffer: let
      // them through before the caller sees the answer.
      const through = Number(response.headers.get(EVENT_ID_HEADER)) || 0;
      if (source && source.readyState === 1 && through > lastSeen)
        await new Promise((r) => setTimeout(r, 0));
      if ("err" in body) throw errorText(body.err);
      return body.ok;
    },
    async subscribe(event, handler) {
      const unlisten = listeners.add(event, handler);
      try {
        await openStream();
      } catch (e) {
        unlisten();
        throw e;
      }
      attach(event);
      return unlisten;
    },
  };
}

// The token the browser host put into this page's address.
export function tokenFromHash(hash: string): string | null {
  const params = new URLSearchParams(hash.startsWith("#") ? hash.slice(1) : hash);
  const token = params.get("token");
  return token ? token : null;
}

// The browser host hands the token only in the first address of the window; the tab
// keeps it in its session storage so that later document loads of the same window
// (a Retry, a plain link) still reach the core. Other tabs and origins never see it.
export const TOKEN_SESSION_KEY = "tobrink.v2.bridge-token";

function windowToken(win: BridgeWindow): string | null {
  const fromHash = tokenFromHash(win.location?.hash ?? "");
  let store: Storage | undefined;
  try {
    store = win.sessionStorage;
  } catch {
    store = undefined;
  }
  try {
    if (fromHash) store?.setItem(TOKEN_SESSION_KEY, fromHash);
    return fromHash ?? store?.getItem(TOKEN_SESSION_KEY) ?? null;
  } catch {
    return fromHash;
  }
}

export function detectTransport(win: BridgeWindow): Transport | null {
  const handler = win.webkit?.messageHandlers?.tobrink;
  if (handler && typeof handler.postMessage === "function") return gtkTransport(win, handler);
  const token = windowToken(win);
  if (token && typeof win.fetch === "function" && typeof win.EventSource === "function")
    return browserTransport(token, { fetch: win.fetch.bind(win), EventSource: win.EventSource });
  return null;
}

let transport: Transport | null | undefined;

function current(): Transport | null {
  if (transport === undefined) transport = typeof window === "undefined" ? null : detectTransport(window as BridgeWindow);
  return transport;
}

// For tests: replaces (or, with undefined, forgets) the detected transport.
export function setTransportForTests(t: Transport | null | undefined): void {
  transport = t;
}

export const BRIDGE_MISSING = "bridge_unavailable";

/** Calls a command; resolves with its JSON value, rejects with its error text. */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown> | Uint8Array): Promise<T> {
  const t = current();
  if (!t) return Promise.reject(BRIDGE_MISSING);
  return t.call(cmd, args ?? {}) as Promise<T>;
}

/** Subscribes to an event; resolves once the subscription is registered. */
export async function listen<T = unknown>(event: string, cb: EventCallback<T>): Promise<UnlistenFn> {
  const t = current();
  if (!t) throw BRIDGE_MISSING;
  return t.subscribe(event, (payload, id) => cb({ event, id, payload: payload as T }));
}

/** Like listen, for the first event only. */
export async function once<T = unknown>(event: string, cb: EventCallback<T>): Promise<UnlistenFn> {
  let unlisten: UnlistenFn = () => {};
  let fired = false;
  unlisten = await listen<T>(event, (e) => {
    if (fired) return;
    fired = true;
    unlisten();
    cb(e);
  });
  return unlisten;
}

/** Sends an event to every window (and to native listeners). */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload: payload ?? null });
}

/** Publishes the bridge object for the standalone pages, unless a host injected one. */
export function installBridge(win: Window = window): void {
  const w = win as BridgeWindow;
  if (w.__TOBRINK_INTERNALS__ && typeof w.__TOBRINK_INTERNALS__.invoke === "function") return;
  if (!current()) return;
  w.__TOBRINK_INTERNALS__ = {
    invoke: (cmd, args) => invoke(cmd, args),
    listen: (event, cb) => listen(event, cb),
  };
}

/**
 * The standalone pages' call into the core: the invoke of the bridge object the window
 * carries at this moment, or null when it carries none. Asked afresh before each call,
 * since a host may put the object in place after the page has started.
 */
export function bridgeInvoke(win: Window): Invoke | null {
  const internals = (win as BridgeWindow).__TOBRINK_INTERNALS__;
  if (!internals || typeof internals.invoke !== "function") return null;
  const fn = internals.invoke;
  return (cmd, args) => fn.call(internals, cmd, args);
}
