// Outside addresses go to the system browser; the page's own origin stays inside.
// Only the page's own origin (scheme, host and port) counts as local: another port on
// the loopback host or the bank-link vendor's host is another site, so it leaves too.
import { openUrl } from "../platform/opener";
import { redactUrlForLog } from "./scrub";

const pageOrigin = () => (typeof location !== "undefined" ? location.origin : "");
const pageHref = () => (typeof location !== "undefined" ? location.href : "http://localhost/");

export function isExternalUrl(address: string | URL | null | undefined, base = pageHref(), origin = pageOrigin()): boolean {
  const text = address == null ? "" : String(address);
  if (text === "") return false;
  if (/^(mailto|tel):/i.test(text)) return true;
  if (!/^https?:/i.test(text)) return false;
  try {
    return new URL(text, base).origin !== origin;
  } catch {
    return true;
  }
}

export async function openExternalLink(address: string): Promise<void> {
  if (!address) return;
  try {
    await openUrl(address);
  } catch (e) {
    console.warn("openExternalLink failed", redactUrlForLog(address), e);
  }
}

let installed = false;

export function installExternalLinkInterceptor(win: Window = window): void {
  if (installed) return;
  installed = true;
  const log = (m: string, a: string) => console.info(m, redactUrlForLog(a));
  console.info("[external-links] interceptor installed — window.open + location.assign/replace/href will route http(s) URLs to the system browser");
  const open = win.open.bind(win);
  win.open = ((url?: string | URL, ...rest: unknown[]) => {
    if (url !== undefined && isExternalUrl(url)) {
      log("[external-links] window.open → openUrl", String(url));
      void openExternalLink(String(url));
      return null;
    }
    return (open as (...a: unknown[]) => Window | null)(url, ...rest);
  }) as typeof win.open;
  win.addEventListener(
    "click",
    (e) => {
      const a = (e.target as Element | null)?.closest?.("a[href]") as HTMLAnchorElement | null;
      if (!a) return;
      const href = a.getAttribute("href") ?? "";
      if (!isExternalUrl(href)) return;
      e.preventDefault();
      log("[external-links] anchor → openUrl", href);
      void openExternalLink(new URL(href, pageHref()).toString());
    },
    true,
  );
  for (const name of ["assign", "replace"] as const) {
    try {
      const original = win.location[name].bind(win.location);
      Object.defineProperty(win.location, name, {
        configurable: true,
        value: (url: string | URL) => {
          if (isExternalUrl(url)) {
            log(`[external-links] location.${name} → openUrl`, String(url));
            void openExternalLink(String(url));
            return;
          }
          original(url);
        },
      });
    } catch {
      console.warn(`[external-links] could not override location.${name}`);
    }
  }
  try {
    const proto = Object.getPrototypeOf(win.location);
    const d = Object.getOwnPropertyDescriptor(proto, "href");
    if (d && d.get && d.set) {
      const set = d.set;
      Object.defineProperty(proto, "href", {
        configurable: true,
        get: d.get,
        set(this: Location, v: string) {
          if (isExternalUrl(v)) {
            log("[external-links] location.href = … → openUrl", v);
            void openExternalLink(v);
            return;
          }
          set.call(this, v);
        },
      });
    } else console.warn("[external-links] Location.prototype.href is not a getter/setter; cannot intercept assignment");
  } catch {
    console.warn("[external-links] could not override location.href setter");
  }
  win.addEventListener("beforeunload", () => {});
}
