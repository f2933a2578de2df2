// Links of the program's own scheme that name a page, "tobrink://open/<page>" (a click on
// a desktop toast, a link from another program), open that page of the sidebar. The links
// the program was started with are read once per run; the bank's sign-in hand-off among
// them goes to the bank-link code, as later ones do through its own listener.
import { getCurrent, onOpenUrl } from "../platform/deep-link";
import { handleDeepLink } from "../reporting/plaidOAuth";
import { NAV_GROUPS } from "../shell/nav";

const PAGES = new Set(NAV_GROUPS.flatMap((g) => g.entries.map((e) => e.path)));
const START_READ = "tobrink.startLinksRead";

// The page a link opens, or null for any other link.
export function pageOfLink(link: string): string | null {
  let u: URL;
  try {
    u = new URL(link);
  } catch {
    return null;
  }
  if (u.protocol !== "tobrink:" || u.host !== "open") return null;
  const page = "/" + u.pathname.replace(/^\/+|\/+$/g, "");
  return PAGES.has(page) ? page : null;
}

type Navigate = (to: string) => unknown;

function openPages(urls: string[], navigate: Navigate, others?: (url: string) => void) {
  for (const url of urls ?? []) {
    const page = pageOfLink(url);
    if (page) navigate(page);
    else others?.(url);
  }
}

export async function installPageLinks(navigate: Navigate, storage: Pick<Storage, "getItem" | "setItem"> = sessionStorage): Promise<void> {
  try {
    await onOpenUrl((urls) => openPages(urls, navigate));
    // A reload of the window must not open the start links again.
    if (storage.getItem(START_READ)) return;
    storage.setItem(START_READ, "1");
    const start = await getCurrent();
    if (start) openPages(start, navigate, handleDeepLink);
  } catch (e) {
    console.warn("installPageLinks: links not read", e);
  }
}
