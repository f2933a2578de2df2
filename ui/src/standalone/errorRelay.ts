// The error relay of the standalone pages (unlock, setup): window error events and
// unhandled rejections go to report_window_error. The relay never disturbs its page,
// its own failures included.
import type { Invoke } from "../platform/bridge";

export function textOf(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  try {
    return String(value);
  } catch {
    return undefined;
  }
}

// `getInvoke` is asked at each report: the bridge may appear after the page starts.
export function installErrorRelay(win: Window, getInvoke: () => Invoke | null): void {
  const report = (message: string | undefined, stack: unknown) => {
    try {
      const invoke = getInvoke();
      if (!invoke) return;
      invoke("report_window_error", { message: message ?? "unknown", stack: textOf(stack) ?? null }).catch(() => {});
    } catch {
      // swallowed: see above
    }
  };
  win.addEventListener("error", (e) => {
    try {
      report(e.message || "script error", (e.error as { stack?: unknown } | null | undefined)?.stack);
    } catch {
      // swallowed
    }
  });
  win.addEventListener("unhandledrejection", (e) => {
    try {
      const reason = e.reason as { message?: unknown; stack?: unknown } | null | undefined;
      const own = reason !== null && reason !== undefined ? textOf(reason.message) : undefined;
      report(own ?? textOf(reason), reason?.stack);
    } catch {
      // swallowed
    }
  });
}
