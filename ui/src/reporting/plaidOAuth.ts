// The bank's OAuth hand-off comes back as a tobrink: deep link carrying the return
// address in "u"; it is handed to the accounts page when it matches the in-flight link.
import { onOpenUrl } from "../platform/deep-link";
import { pushToast } from "../ipc/toasts";
import { KEYS } from "../theme/storage";

export interface PlaidSession {
  linkToken: string;
  issuedAt: number;
  redirectUri?: string;
}
export interface OAuthDelivery {
  linkToken: string;
  receivedRedirectUri: string;
  session: PlaidSession;
}

export const SESSION_TTL_MS = 1_800_000;

export function readPlaidSession(now = Date.now()): PlaidSession | null {
  let text: string | null;
  try {
    text = sessionStorage.getItem(KEYS.plaidLinkInflight);
  } catch {
    return null;
  }
  if (text === null) return null;
  let v: Partial<PlaidSession>;
  try {
    v = JSON.parse(text);
  } catch {
    console.warn("readPlaidSession: parse failed");
    return null;
  }
  if (!v || typeof v.linkToken !== "string" || typeof v.issuedAt !== "number") return null;
  if (now - v.issuedAt > SESSION_TTL_MS) {
    clearPlaidSession();
    return null;
  }
  return v as PlaidSession;
}

export function clearPlaidSession(): void {
  try {
    sessionStorage.removeItem(KEYS.plaidLinkInflight);
  } catch {
    // Nothing to clear.
  }
}

let handler: ((d: OAuthDelivery) => void) | null = null;
let pending: OAuthDelivery | null = null;

export function registerPlaidOAuthHandler(h: (d: OAuthDelivery) => void): () => void {
  handler = h;
  if (pending) {
    const d = pending;
    pending = null;
    h(d);
  }
  return () => {
    if (handler === h) handler = null;
  };
}

const sameTarget = (a: string, b: string | undefined) => {
  try {
    const x = new URL(a);
    const y = new URL(b ?? "");
    return x.origin === y.origin && x.pathname === y.pathname;
  } catch {
    return false;
  }
};

export function handleDeepLink(link: string): void {
  let u: string | null;
  try {
    u = new URL(link).searchParams.get("u");
  } catch {
    return;
  }
  if (!u || !/^https?:\/\//i.test(u)) return;
  const session = readPlaidSession();
  if (!session) {
    console.warn("Plaid OAuth deep-link received but no in-flight session is cached; the link_token likely expired or the app restarted. User must restart the link flow.");
    pushToast({ kind: "warning", title: "Bank link expired", message: "Your bank's OAuth window timed out before we could finish. Open Accounts and try again.", ttlMs: 5500 });
    return;
  }
  if (!sameTarget(u, session.redirectUri)) {
    console.warn("Plaid OAuth deep-link `u` did not match the in-flight session redirect URI; ignoring.");
    return;
  }
  pushToast({ kind: "info", title: "Reconnecting your bank…", message: "We caught the handoff from your bank. Hang tight — this usually finishes in a few seconds.", ttlMs: 4000 });
  const delivery = { linkToken: session.linkToken, receivedRedirectUri: u, session };
  if (handler) handler(delivery);
  else pending = delivery;
}

let listening = false;

export async function installPlaidOAuthListener(): Promise<void> {
  if (listening) return;
  listening = true;
  try {
    await onOpenUrl((urls) => {
      for (const u of urls ?? []) handleDeepLink(u);
    });
  } catch (e) {
    listening = false;
    console.warn("installPlaidOAuthListener: onOpenUrl failed", e);
  }
}
