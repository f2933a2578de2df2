// Every browser-storage key the pages use. Nothing but presentation state lives here.
export const KEYS = {
  appearance: "tobrink.v2.appearance",
  typography: "tobrink.v2.typography",
  telemetryOptOut: "tobrink.v2.telemetry-opt-out",
  telemetryOptIn: "tobrink.v2.telemetry-opt-in",
  sidebarRail: "v2:sidebar-rail",
  updateDismissedPrefix: "v2:update-dismissed:",
  forecastProjectionMode: "forecast.projection-mode",
  retirementDollarBasis: "tb.retirement.dollarBasis",
  retirementDriftDismissed: "tb.retirement.driftDismissed",
  plaidLinkInflight: "tobrink.plaid.link.inflight",
} as const;

export function readLocal(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeLocal(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // Full or unavailable storage: skip the write.
  }
}
