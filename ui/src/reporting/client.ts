// The page-side error-report client. The program ships no reporting address, so by
// default nothing is configured and every capture does nothing; a build that names a
// DSN (VITE_TOBRINK_SENTRY_DSN) and installs a transport through `setReportTransport`
// gets its events after the scrubbing hooks below. Off until the user turns it on.
import { redactUrlQuery, scrubDeep, scrubText } from "./scrub";

export const OPT_OUT_KEY = "tobrink.v2.telemetry-opt-out";
export const OPT_IN_KEY = "tobrink.v2.telemetry-opt-in";
export const RELEASE = "tobrink@1.0.1";
export const MAX_BREADCRUMBS = 50;

export interface Breadcrumb {
  category?: string;
  message?: string;
  level?: string;
  data?: Record<string, unknown>;
}

export interface ReportEvent {
  message?: string;
  exception?: { values: { type: string; value: string }[] };
  tags: Record<string, string>;
  contexts: Record<string, unknown>;
  extra: Record<string, unknown>;
  fingerprint?: string[];
  breadcrumbs: Breadcrumb[];
  request?: unknown;
}

export interface Feedback {
  message: string;
  email?: string;
  associatedEventId?: string;
  source: string;
  tags: Record<string, string>;
  contexts: Record<string, unknown>;
}

// What sends: the event and feedback envelopes of the error-report service.
export interface ReportTransport {
  sendEvent(event: ReportEvent): Promise<string>;
  sendFeedback(feedback: Feedback): Promise<string>;
  close(timeoutMs: number): Promise<void>;
}

// Consent given and not taken back; an opt-out stored by an older build still counts.
export function isReportingEnabled(): boolean {
  try {
    const s = globalThis.localStorage;
    return s?.getItem(OPT_IN_KEY) === "1" && s.getItem(OPT_OUT_KEY) !== "1";
  } catch {
    return false;
  }
}

let transport: ReportTransport | null = null;
let active = false;
let lastEventId: string | null = null;
const breadcrumbs: Breadcrumb[] = [];

export function setReportingEnabled(enabled: boolean): void {
  try {
    if (enabled) {
      localStorage.removeItem(OPT_OUT_KEY);
      localStorage.setItem(OPT_IN_KEY, "1");
    } else {
      localStorage.setItem(OPT_OUT_KEY, "1");
      localStorage.removeItem(OPT_IN_KEY);
    }
  } catch {
    // Storage unavailable: the switch applies to this page only.
  }
  if (!enabled && active) {
    active = false;
    void transport?.close(2000);
  }
}

export function reportingDsn(): string {
  return (import.meta.env?.VITE_TOBRINK_SENTRY_DSN as string | undefined) ?? "";
}

/** Configured once per document load (bootstrap step 1). */
export function configureReporting(withTransport: ReportTransport | null = null): boolean {
  transport = withTransport;
  active = transport !== null && reportingDsn() !== "" && isReportingEnabled();
  return active;
}

// For tests: a transport regardless of the build's DSN.
export function setReportTransportForTests(t: ReportTransport | null): void {
  transport = t;
  active = t !== null && isReportingEnabled();
  breadcrumbs.length = 0;
  lastEventId = null;
}

export const isReportingActive = () => active;
export const lastReportedEventId = () => lastEventId;

function beforeBreadcrumb(b: Breadcrumb): Breadcrumb {
  const out: Breadcrumb = { ...b, data: b.data ? { ...b.data } : undefined };
  if (out.data && typeof out.data.url === "string") out.data.url = out.data.url.split(/[?#]/)[0];
  if (out.category === "console") {
    if (out.message) out.message = scrubText(redactUrlQuery(out.message));
    if (Array.isArray(out.data?.arguments))
      out.data!.arguments = (out.data!.arguments as unknown[]).map((a) => (typeof a === "string" ? scrubText(redactUrlQuery(a)) : a));
  }
  return out;
}

export function addBreadcrumb(b: Breadcrumb): void {
  if (!active) return;
  breadcrumbs.push(beforeBreadcrumb(b));
  if (breadcrumbs.length > MAX_BREADCRUMBS) breadcrumbs.shift();
}

export function beforeSend(event: ReportEvent): ReportEvent {
  for (const k of ["browser", "os", "device", "culture"]) delete event.contexts[k];
  delete event.request;
  if (event.message) event.message = scrubText(redactUrlQuery(event.message));
  for (const ex of event.exception?.values ?? []) ex.value = scrubText(redactUrlQuery(ex.value));
  scrubDeep(event.contexts);
  scrubDeep(event.extra);
  return event;
}

const asError = (value: unknown, prefix: string) => (value instanceof Error ? value : new Error(prefix + String(value)));

export interface CaptureScope {
  tags?: Record<string, string>;
  contexts?: Record<string, unknown>;
  extra?: Record<string, unknown>;
  fingerprint?: string[];
}

export function captureException(value: unknown, scope: CaptureScope = {}, prefix = ""): void {
  if (!active || !transport) return;
  const error = asError(value, prefix);
  const event = beforeSend({
    exception: { values: [{ type: error.name, value: error.message }] },
    tags: { ...(scope.tags ?? {}) },
    contexts: { ...(scope.contexts ?? {}) },
    extra: { ...(scope.extra ?? {}) },
    fingerprint: scope.fingerprint,
    breadcrumbs: [...breadcrumbs],
  });
  transport.sendEvent(event).then(
    (id) => (lastEventId = id),
    () => {},
  );
}

export function captureIpcError(error: { kind: string; raw: string }, label?: string): void {
  captureException(error, {
    tags: { ipc_kind: error.kind, ipc_code: error.raw.split(":")[0] },
    contexts: label ? { ipc: { context: label, raw: error.raw } } : {},
    fingerprint: ["ipc", error.kind, label ?? error.raw],
  });
}

export async function captureFeedback(f: Omit<Feedback, "associatedEventId"> & { associatedEventId?: string }): Promise<string> {
  if (!active || !transport) throw new Error("reporting inactive");
  return transport.sendFeedback({ ...f, associatedEventId: f.associatedEventId ?? lastEventId ?? undefined });
}
