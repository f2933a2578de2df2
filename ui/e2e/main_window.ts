// The harness of the main window's page tests: the real program (every real command,
// the real start-up) behind the browser host on a fresh data folder, Debian's Chromium
// with a fixed time zone, fixtures made through real commands, and per page a
// screenshot into the build folder, a check of the page's accessibility and a console
// that fails the test on any content-security-policy violation. One program and one
// browser per test file.
import { mkdirSync } from "node:fs";
import path from "node:path";

import type { Locator, Page, Request } from "playwright-core";
import { expect } from "vitest";

import { internals, launchChromium, type Browser } from "./support";
import { call, startSetupHost, type SetupHost } from "./setup_host";

export const TIME_ZONE = "America/New_York";

export interface MainWindow {
  host: SetupHost;
  browser: Browser;
  page: Page;
  // Commands the page sent, in order, with their arguments.
  calls: { command: string; args: unknown }[];
  violations: string[];
  // A new browser session with its clock fixed from now, so the page's time origin is
  // the moment of the call rather than the harness's start; the program and its data
  // folder stay.
  renewSession(): Promise<void>;
  stop(): Promise<void>;
}

// The build folder: where ctest's host program lives.
export function screenshotDir(): string {
  const host = process.env.TOBRINK_E2E_SETUP_HOST ?? process.env.TOBRINK_E2E_HOST ?? "";
  const dir = path.join(host ? path.dirname(host) : process.cwd(), "e2e-screenshots");
  mkdirSync(dir, { recursive: true });
  return dir;
}

function watch(page: Page, calls: MainWindow["calls"], violations: string[]) {
  page.on("console", (m) => {
    // frame-ancestors is reported for every page of a browser host and is not ours.
    if (/Content Security Policy/i.test(m.text()) && !/frame-ancestors/.test(m.text())) violations.push(m.text());
  });
  page.on("pageerror", (e) => {
    if (/Content Security Policy/i.test(e.message)) violations.push(e.message);
  });
  page.on("request", (r: Request) => {
    const m = /\/ipc\/([^?]+)$/.exec(new URL(r.url()).pathname);
    if (!m || r.method() !== "POST") return;
    let args: unknown = null;
    try {
      args = JSON.parse(r.postData() ?? "null");
    } catch {
      args = r.postData();
    }
    calls.push({ command: decodeURIComponent(m[1]), args });
  });
}

export interface StartOptions {
  folder?: string;
  keep?: boolean;
  // Page time; Date is fixed at it while timers keep running.
  now?: Date;
  // Leave the disclaimer unacknowledged.
  fresh?: boolean;
  // The program's log filter (default "warn").
  log?: string;
}

// Windows open now: a failed test shows what they were showing.
export const liveWindows = new Set<MainWindow>();

export async function startMainWindow(opts: StartOptions = {}): Promise<MainWindow> {
  const host = await startSetupHost({ folder: opts.folder, keep: opts.keep, log: opts.log });
  const calls: MainWindow["calls"] = [];
  const violations: string[] = [];
  const browser = await launchChromium({ timezoneId: TIME_ZONE });
  const session = async () => {
    if (opts.now) await browser.context.clock.setFixedTime(opts.now);
    const page = browser.context.pages()[0] ?? (await browser.context.newPage());
    watch(page, calls, violations);
    return page;
  };
  const w: MainWindow = {
    host,
    browser,
    page: await session(),
    calls,
    violations,
    async renewSession() {
      await browser.renewContext();
      w.page = await session();
    },
    async stop() {
      liveWindows.delete(w);
      await w.browser.close();
      await host.stop();
    },
  };
  liveWindows.add(w);
  return w;
}

// Runs `fn` with the page's clock standing still at `at` (the time the harness fixed), so
// the page's timers wait however long the machine takes; `fn` moves it on with
// `clock.runFor`. Afterwards the clock runs again, fixed at `at`.
export async function withClockHeld(w: MainWindow, at: Date, fn: () => Promise<void>): Promise<void> {
  const clock = w.browser.context.clock;
  await clock.pauseAt(at);
  try {
    await fn();
  } finally {
    await clock.resume();
    await clock.setFixedTime(at);
  }
}

// Loads the window's address exactly as the program printed it (the token rides in its
// fragment), or with `pathname` in place of the page file, and waits for the bridge.
export async function openMain(w: MainWindow, pathname?: string): Promise<void> {
  const url = new URL(w.host.urls.get("main")!);
  if (pathname !== undefined) url.pathname = pathname;
  await w.page.goto(url.toString());
  // Also used in hooks, where expect.poll is not available.
  await w.page.waitForFunction((k) => typeof (window as never)[k] === "object", internals);
}

// A document load at another address of the same window (the tab keeps its token).
export async function loadAt(w: MainWindow, address: string): Promise<void> {
  await w.page.goto(w.host.origin + address);
}

// Clicks a button that opens a section until the section shows. A page's figures arrive
// after it is drawn and push what lies below them down: a click aimed at a low button can
// land where it was a moment before. The button goes once the section opens, so a second
// click cannot close it.
export async function openWith(button: Locator, shown: Locator): Promise<void> {
  await expect.poll(async () => {
    if (await button.isVisible()) await button.click();
    return shown.isVisible();
  }).toBe(true);
}

// Selects both rows that the transactions page lists; the bulk bar then shows.
export async function selectBothRows(w: MainWindow): Promise<void> {
  await expect.poll(() => w.page.locator("[data-txn-id]").count()).toBe(2);
  for (let i = 0; i < 2; i++) await w.page.getByRole("button", { name: "Select row", exact: true }).first().click();
  await expect.poll(() => w.page.getByText("2 selected").count()).toBe(1);
}

export async function command<T = unknown>(w: MainWindow, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  await w.page.waitForFunction((k) => typeof (window as never)[k] === "object", internals);
  const r = await call(w.page, cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.value)}`);
  return r.value as T;
}

// Stores the acknowledgement as the setup window does; the shell learns of it on focus.
// The shell has made its first reads (acknowledgement, banks) and listens for focus.
export async function shellReady(w: MainWindow): Promise<void> {
  await w.page.waitForFunction(() => document.querySelector("[data-v2-appshell]")?.getAttribute("data-ready") === "true");
}

export async function acknowledgeDisclaimer(w: MainWindow): Promise<void> {
  await shellReady(w);
  await command(w, "app_config_set", { args: { key: "ACK_DISCLAIMER_AT", value: new Date().toISOString() } });
  await w.page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await w.page.waitForFunction(() => !document.getElementById("tb-disclaimer-title"));
}

export const callsOf = (w: MainWindow, name: string) => w.calls.filter((c) => c.command === name);

export const toastTexts = (w: MainWindow) => w.page.locator("[data-toast-kind]").allTextContents();

// A FERS employee's profile as Your info saves it; `over` changes single fields.
export const FERS_PROFILE = {
  currentBalanceDollars: 150000, allocationMode: "custom", selectedLFund: null, allocG: 20, allocF: 10, allocC: 40, allocS: 20, allocI: 10, rothPct: 0,
  priorYearFicaDollars: 0, forwardReturnAssumption: "historical_long_term", system: "FERS", birthDate: "1975-06-01", retirementDate: "2036-03-15",
  currentYos: 10, annualBasicPayDollars: 100000, salarySource: "manual", manualSalaryDollars: 100000, empPct: 5,
};
export const saveProfile = (w: MainWindow, over: Record<string, unknown> = {}) =>
  command(w, "tsp_profile_upsert", { dto: { ...FERS_PROFILE, ...over } });

export async function screenshot(w: MainWindow, name: string): Promise<void> {
  // Shot from the top: a whole-page shot of a scrolled page draws the fixed frame (header,
  // sidebar) where the scroll left it, over the content.
  const at = await w.page.evaluate(() => {
    const was = [window.scrollX, window.scrollY] as const;
    window.scrollTo(0, 0);
    return was;
  });
  await w.page.screenshot({ path: path.join(screenshotDir(), `${name}.png`), fullPage: true });
  await w.page.evaluate(([x, y]) => window.scrollTo(x, y), at);
}

// The main window's usual size and its minimum: every page is looked at in both.
export const WINDOW_SIZES = [
  { width: 1400, height: 900 },
  { width: 1100, height: 700 },
] as const;

// Resizes the window and waits until the page has laid itself out again: parts that
// measure their box (the charts) draw anew a render later, sooner or later as the machine
// allows, so the sizes of the page's boxes must hold over two frames.
async function resize(w: MainWindow, size: { width: number; height: number }): Promise<void> {
  const now = w.page.viewportSize();
  if (now && now.width === size.width && now.height === size.height) return;
  await w.page.setViewportSize(size);
  await w.page.evaluate(async () => {
    const frame = () => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
    const sizes = () => {
      const main = document.getElementById("tb-main");
      const drawn = [...document.querySelectorAll("svg")].map((el) => el.getBoundingClientRect()).map((r) => `${r.width}x${r.height}`);
      return [main ? `${main.scrollWidth}x${main.scrollHeight}` : "", ...drawn].join(" ");
    };
    let was = sizes();
    for (let i = 0; i < 50; i++) {
      await frame();
      const next = sizes();
      if (next === was) return;
      was = next;
    }
  });
}

// The page's own elements reaching past its column (the frame's header is not the page's),
// as "tag: text → right edge"; the insides of clipping or scrolling boxes and of overlays
// do not count.
export async function pageOverflow(w: MainWindow): Promise<{ by: number; past: string[] }> {
  return w.page.evaluate(() => {
    const main = document.getElementById("tb-main");
    if (!main) return { by: 0, past: [] };
    const edge = main.getBoundingClientRect().right - parseFloat(getComputedStyle(main).paddingRight) + 0.5;
    const beyond = (el: Element) => el.getBoundingClientRect().right > edge;
    // Overlays laid over the whole window (dialogs, drawers) are not the page's column.
    const counts = (el: Element) => {
      if (getComputedStyle(el).position === "fixed") return false;
      for (let a = el.parentElement; a && a !== main; a = a.parentElement) {
        const style = getComputedStyle(a);
        if (style.overflowX !== "visible" || style.position === "fixed") return false;
      }
      return true;
    };
    const past = [...main.querySelectorAll("*")].filter((el) => beyond(el) && counts(el) && ![...el.children].some(beyond));
    return {
      by: main.scrollWidth - main.clientWidth,
      past: past.slice(0, 8).map((el) => `${el.tagName.toLowerCase()}: ${(el.textContent ?? "").slice(0, 30)} → ${Math.round(el.getBoundingClientRect().right)}`),
    };
  });
}

// Serious and critical findings of axe-core, when the checker is installed in ui/.
export async function accessibilityFindings(w: MainWindow): Promise<string[] | null> {
  type Violation = { id: string; impact?: string | null; help: string; nodes: { target: unknown[]; failureSummary?: string }[] };
  type Builder = { options(o: Record<string, unknown>): Builder; analyze(): Promise<{ violations: Violation[] }> };
  let AxeBuilder: (new (o: { page: Page }) => Builder) | undefined;
  try {
    const name = "@axe-core/playwright";
    AxeBuilder = ((await import(/* @vite-ignore */ name)) as { default: typeof AxeBuilder }).default;
  } catch {
    return null;
  }
  // Only violations are gathered in full: the passes' selectors cost a third of a run.
  const result = await new AxeBuilder!({ page: w.page }).options({ resultTypes: ["violations"] }).analyze();
  return result.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => `${n.target.join(" ")}: ${n.failureSummary ?? ""}`).join("; ")})`);
}

// Without axe-core, the faults it would rate serious that are cheap to find here:
// controls and images without a name, inputs without a label, repeated ids.
export async function basicAccessibilityFindings(w: MainWindow): Promise<string[]> {
  return w.page.evaluate(() => {
    const out: string[] = [];
    const named = (el: Element) =>
      !!(el.getAttribute("aria-label")?.trim() || el.getAttribute("aria-labelledby") || el.getAttribute("title")?.trim() || el.textContent?.trim() ||
        el.querySelector("img[alt]:not([alt=''])"));
    for (const el of document.querySelectorAll("button, a[href], [role=button], [role=link], [role=option]"))
      if (!named(el)) out.push(`unnamed ${el.tagName.toLowerCase()}: ${el.outerHTML.slice(0, 80)}`);
    for (const el of document.querySelectorAll("img")) if (!el.hasAttribute("alt")) out.push(`image without alt: ${el.getAttribute("src")}`);
    for (const el of document.querySelectorAll<HTMLInputElement>("input:not([type=hidden]), select, textarea")) {
      const labelled = el.getAttribute("aria-label") || el.getAttribute("aria-labelledby") || (el.id && document.querySelector(`label[for="${el.id}"]`)) || el.closest("label");
      if (!labelled) out.push(`unlabelled ${el.tagName.toLowerCase()}: ${el.outerHTML.slice(0, 80)}`);
    }
    const ids = new Map<string, number>();
    for (const el of document.querySelectorAll("[id]")) ids.set(el.id, (ids.get(el.id) ?? 0) + 1);
    for (const [id, n] of ids) if (n > 1) out.push(`id "${id}" used ${n} times`);
    if (document.querySelectorAll("h1").length === 0) out.push("no first-level heading");
    return out;
  });
}

// Amounts of money on screen that are cut: wider than their own clipping box, or running
// past the edge of a clipping or scrolling box around them, as "text: why". Amounts wholly
// outside such a box (a closed drawer, rows scrolled away) are not counted here.
export async function clippedAmounts(w: MainWindow): Promise<string[]> {
  return w.page.evaluate(() => {
    const out: string[] = [];
    const money = /\$\s?\d/;
    for (const el of document.querySelectorAll<HTMLElement>("body *")) {
      const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent ?? "").join("");
      if (!money.test(own)) continue;
      const r = el.getBoundingClientRect();
      // Hidden, or a text for screen readers only.
      if (r.width <= 1 || r.height <= 1 || getComputedStyle(el).visibility === "hidden") continue;
      const text = (el.textContent ?? "").trim().slice(0, 40);
      const style = getComputedStyle(el);
      if (style.overflowX !== "visible" && el.scrollWidth > el.clientWidth + 1) out.push(`${text}: wider than its box`);
      for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
        if (getComputedStyle(a).overflowX === "visible") continue;
        const b = a.getBoundingClientRect();
        const inside = r.left >= b.left - 1 && r.right <= b.right + 1;
        const outside = r.right <= b.left + 1 || r.left >= b.right - 1;
        if (!inside && !outside) {
          out.push(`${text}: cut by the edge of ${a.tagName.toLowerCase()}${a.id ? `#${a.id}` : ""}`);
          break;
        }
        if (outside) break;
      }
    }
    return out;
  });
}

// Drawings of a fixed size without a viewBox that their box squeezes: they are cut, not
// scaled, as "label: drawn width of set width".
export async function squeezedDrawings(w: MainWindow): Promise<string[]> {
  return w.page.evaluate(() =>
    [...document.querySelectorAll<SVGSVGElement>("svg[width]:not([viewBox])")]
      .filter((el) => {
        const set = parseFloat(el.getAttribute("width") ?? "");
        const drawn = el.getBoundingClientRect().width;
        return Number.isFinite(set) && drawn > 0 && drawn < set - 0.5;
      })
      .map((el) => `${el.getAttribute("aria-label") ?? el.outerHTML.slice(0, 60)}: ${Math.round(el.getBoundingClientRect().width)} of ${el.getAttribute("width")}`),
  );
}

// Labels meant to stay on one line (inline, no wrapping) that are broken over two anyway,
// as by a block inside them.
export async function brokenLabels(w: MainWindow): Promise<string[]> {
  return w.page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>("#tb-main span, #tb-main a, #tb-main b, #tb-main strong")]
      .filter((el) => {
        const style = getComputedStyle(el);
        if (style.display !== "inline" || style.whiteSpace !== "nowrap") return false;
        const lines = new Set([...el.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
        return lines.size > 1;
      })
      .map((el) => (el.textContent ?? "").trim().slice(0, 40)),
  );
}

// Open dialogs with something else drawn over them (a point inside each edge is tested),
// as "label: covered by …".
export async function coveredDialogs(w: MainWindow): Promise<string[]> {
  return w.page.evaluate(() => {
    const out: string[] = [];
    for (const d of document.querySelectorAll<HTMLElement>('[role="dialog"], [role="alertdialog"]')) {
      const r = d.getBoundingClientRect();
      if (r.width <= 1 || r.height <= 1 || getComputedStyle(d).visibility === "hidden") continue;
      const y = Math.min(r.top + r.height / 2, window.innerHeight - 2);
      const x = Math.min(r.left + r.width / 2, window.innerWidth - 2);
      const points = [[r.left + 4, y], [r.right - 4, y], [x, Math.max(r.top + 4, 2)]];
      for (const [px, py] of points) {
        if (px < 0 || py < 0 || px >= window.innerWidth || py >= window.innerHeight) continue;
        const hit = document.elementFromPoint(px, py);
        if (hit && !d.contains(hit)) {
          out.push(`${d.getAttribute("aria-label") ?? "dialog"}: covered by ${hit.tagName.toLowerCase()}${hit.id ? `#${hit.id}` : ""}`);
          break;
        }
      }
    }
    return out;
  });
}

// Screenshots at both window sizes (named "<name>-<width>x<height>.png"), each checked for
// the page reaching past its column, amounts and drawings cut, one-line labels broken,
// dialogs covered; accessibility and policy checks of the page on screen.
// The window ends at the size it had.
export async function checkPage(w: MainWindow, name: string): Promise<void> {
  const was = w.page.viewportSize() ?? WINDOW_SIZES[0];
  const first = WINDOW_SIZES.find((s) => s.width === was.width && s.height === was.height);
  // The size the test set up is shot first, before a resize can disturb what is open.
  const order = first ? [first, ...WINDOW_SIZES.filter((s) => s !== first)] : [...WINDOW_SIZES];
  try {
    for (const size of order) {
      await resize(w, size);
      const label = `${size.width}x${size.height}`;
      await screenshot(w, `${name}-${label}`);
      expect(await pageOverflow(w), `${name} at ${label}: wider than the window`).toEqual({ by: 0, past: [] });
      expect(await clippedAmounts(w), `${name} at ${label}: amounts cut`).toEqual([]);
      expect(await squeezedDrawings(w), `${name} at ${label}: drawings cut`).toEqual([]);
      expect(await brokenLabels(w), `${name} at ${label}: labels broken over two lines`).toEqual([]);
      expect(await coveredDialogs(w), `${name} at ${label}: dialogs covered`).toEqual([]);
    }
  } finally {
    await resize(w, was);
  }
  const findings = (await accessibilityFindings(w)) ?? (await basicAccessibilityFindings(w));
  expect(findings, `${name}: accessibility`).toEqual([]);
  expect(w.violations, `${name}: content security policy`).toEqual([]);
}

// Amounts of the transactions table a user can't read in full: the table scrolling sideways,
// an amount cut by its column or outside the table's box, or covered by something drawn over it
// (each is scrolled to the middle of the window first), as "text: why".
export async function hiddenAmounts(w: MainWindow): Promise<string[]> {
  return w.page.evaluate(() => {
    const box = document.querySelector("[data-transactions-scroll]");
    if (!box) return ["no transactions table"];
    const out: string[] = [];
    if (box.scrollWidth > box.clientWidth) out.push(`the table scrolls sideways by ${box.scrollWidth - box.clientWidth}px`);
    const cells = [...box.querySelectorAll<HTMLElement>("[data-amount-cell]")];
    if (cells.length < 2) out.push("no amount column");
    for (const el of cells) {
      const text = (el.textContent ?? "").trim();
      el.scrollIntoView({ block: "center" });
      const b = box.getBoundingClientRect();
      const r = el.getBoundingClientRect();
      if (r.left < b.left || r.right > b.right) out.push(`${text}: outside the table's box`);
      if (el.scrollWidth > el.clientWidth) out.push(`${text}: wider than its column`);
      const hit = document.elementFromPoint(r.right - 3, r.top + r.height / 2);
      if (!hit || !el.contains(hit)) out.push(`${text}: covered by ${hit ? hit.outerHTML.slice(0, 60) : "nothing"}`);
    }
    window.scrollTo(0, 0);
    return out;
  });
}

// The elements focus visits on Tab presses, as "tag:name".
export async function tabWalk(w: MainWindow, presses: number): Promise<string[]> {
  const seen: string[] = [];
  for (let i = 0; i < presses; i++) {
    await w.page.keyboard.press("Tab");
    seen.push(
      await w.page.evaluate(() => {
        const el = document.activeElement as HTMLElement | null;
        if (!el) return "none";
        const name = el.getAttribute("aria-label") ?? el.textContent?.trim().slice(0, 40) ?? "";
        return `${el.tagName.toLowerCase()}:${name}`;
      }),
    );
  }
  return seen;
}

// Collects the text of every notice the page adds from now on (notices time out, so
// they are read as they come); the answer reads what has been collected so far.
export async function watchNotices(w: MainWindow): Promise<() => Promise<string[]>> {
  await w.page.evaluate(() => {
    const win = window as unknown as { noticeWatch?: MutationObserver; noticesAdded: string[] };
    win.noticeWatch?.disconnect();
    const added: string[] = (win.noticesAdded = []);
    win.noticeWatch = new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes) {
          if (!(n instanceof HTMLElement)) continue;
          const found = n.matches("[data-toast-kind]") ? [n] : [...n.querySelectorAll<HTMLElement>("[data-toast-kind]")];
          for (const e of found) added.push(e.innerText);
        }
    });
    win.noticeWatch.observe(document.body, { childList: true, subtree: true });
  });
  return () => w.page.evaluate(() => (window as unknown as { noticesAdded: string[] }).noticesAdded);
}
