// The frame of every page of the main window, and the window's start-up work.
import { ChevronsLeft, ChevronsRight, Search } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Link, NavLink, Outlet, useNavigation, useRevalidator } from "react-router";

import { QuickChat } from "../ai/QuickChat";
import { AiChatSessionProvider } from "../ai/session";
import { SETTINGS } from "../app/settings";
import { useNow } from "../format/dates";
import { ipc } from "../ipc/client";
import { readOr } from "../ipc/reads";
import { pushToast } from "../ipc/toasts";
import { listen } from "../platform/bridge";
import { checkForUpdate, isUpdateInstalling, type UpdateOffer } from "../platform/updateClient";
import { readAppearance, scaledFontSize as fs, subscribeAppConfigChanged, subscribeAppearance, type Appearance } from "../theme/appearance";
import { useMediaQuery, WIDE_QUERY } from "../theme/media";
import { KEYS, readLocal, writeLocal } from "../theme/storage";
import { tb } from "../theme/tokens";
import { CommandPalette, useCommandPalette } from "./CommandPalette";
import { AuroraBackdrop, GrainOverlay } from "./Decorations";
import { DisclaimerModal } from "./DisclaimerModal";
import { debounce, reauthToastTitle, startupBankRefresh, syncAge, syncStatus, type BankItem } from "./logic";
import { NAV_GROUPS } from "./nav";
import { NotificationBell } from "./NotificationBell";
import { ProblemReportDialog } from "./ProblemReportDialog";
import { ToastHost } from "./ToastHost";
import { UpdateBanner } from "./UpdateBanner";

export const ACCOUNTS_CHANGED = "plaid:accounts-changed";
export const ACCOUNTS_DEBOUNCE_MS = 300;
export const SNAPSHOT_EVERY_MS = 3_600_000;
export const UPDATE_CHECK_EVERY_MS = 21_600_000;

const ackOf = (summary: unknown) => {
  const v = (summary as { ackDisclaimerAt?: unknown } | null)?.ackDisclaimerAt;
  const t = typeof v === "string" ? v.trim() : "";
  return t === "" ? null : t;
};

// Once per document load, however often the shell mounts.
let bankRefreshStarted = false;

// A direct call, not an action: it belongs to no route and changes nothing a page posted.
function runBankRefresh() {
  if (bankRefreshStarted) return;
  bankRefreshStarted = true;
  const refreshed = startupBankRefresh({
    listItems: () => ipc.plaid_items_list({ includeDisconnected: false }),
    refresh: (itemId) => ipc.plaid_refresh_accounts({ itemId }),
    syncTransactions: () => ipc.plaid_sync_transactions({ resetCursor: true }),
    syncHoldings: () => ipc.plaid_sync_holdings(),
    syncLiabilities: () => ipc.plaid_sync_liabilities(),
  });
  void readOr(refreshed, 0, "Refreshing banks at start", "optional").then((n) => {
    if (n > 0) pushToast({ kind: "warning", title: reauthToastTitle(n), message: "Open Accounts and click Reauth to reconnect.", ttlMs: 5000 });
  });
}

function useRail(): [boolean, () => void] {
  const [rail, setRail] = useState(() => readLocal(KEYS.sidebarRail) === "1");
  const toggle = useCallback(() => {
    setRail((r) => {
      writeLocal(KEYS.sidebarRail, r ? "0" : "1");
      return !r;
    });
  }, []);
  return [rail, toggle];
}

function Sidebar({ rail, toggle }: { rail: boolean; toggle: () => void }) {
  return (
    <aside style={{ position: "fixed", top: 0, left: 0, bottom: 0, width: rail ? 64 : 244, transition: "width 200ms", background: tb.canvasRaised, borderRight: `1px solid ${tb.borderRow}`, display: "flex", flexDirection: "column", zIndex: 20 }}>
      <div style={{ position: "relative", padding: rail ? "14px 16px" : "18px 18px 8px" }}>
        {rail ? <img src="/icon.png" alt="Tobrink" width={32} height={32} /> : <img src="/logo.png" alt="Tobrink" style={{ width: "100%", maxHeight: 72, objectFit: "contain", objectPosition: "left", display: "block" }} />}
        <button type="button" onClick={toggle} aria-label={rail ? "Expand sidebar" : "Collapse sidebar"} title={rail ? "Expand sidebar" : undefined}
          style={{ position: "absolute", top: rail ? 18 : 8, right: rail ? -13 : 8, width: rail ? 26 : 24, height: rail ? 26 : 24, borderRadius: 6, border: `1px solid ${tb.border}`, background: tb.surface, color: tb.ink2, display: "flex", alignItems: "center", justifyContent: "center", cursor: "pointer", padding: 0 }}>
          {rail ? <ChevronsRight size={14} aria-hidden="true" /> : <ChevronsLeft size={14} aria-hidden="true" />}
        </button>
      </div>
      <nav aria-label="Primary" style={{ overflowY: "auto", padding: rail ? "12px 8px" : "18px 14px", display: "flex", flexDirection: "column", gap: 10 }}>
        {NAV_GROUPS.map((g) => (
          <div key={g.id} data-group={g.id} role="group" aria-labelledby={`sidebar-group-${g.id}`}>
            <div id={`sidebar-group-${g.id}`} className={rail ? "tb-sr-only" : undefined} style={{ fontSize: fs(10), fontWeight: 500, color: tb.ink3, padding: "0 12px 4px" }}>{g.heading}</div>
            {g.entries.map((e) => (
              <NavLink key={e.path} to={e.path} title={rail ? e.label : undefined} aria-label={rail ? e.label : undefined}
                className={({ isActive }) => ["tb-nav-link", isActive ? "tb-nav-link--active" : "", rail ? "tb-nav-link--collapsed" : ""].filter(Boolean).join(" ")}>
                <e.icon size={16} aria-hidden="true" />
                {!rail && <span>{e.label}</span>}
              </NavLink>
            ))}
          </div>
        ))}
      </nav>
    </aside>
  );
}

const TONE_COLOR = { neutral: tb.ink3, amber: tb.amber, rose: tb.rose, emerald: tb.emerald } as const;

function SyncStatusView({ items }: { items: BankItem[] }) {
  const now = useNow(60_000);
  const s = syncStatus(items);
  const age = s.latest ? syncAge(s.latest, now) : null;
  const latestDate = s.latest ? new Date(s.latest) : null;
  const latestText = latestDate && !Number.isNaN(latestDate.getTime())
    ? `Latest sync ${latestDate.toLocaleString(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" })}`
    : null;
  const failedText = s.failed.length ? `Last sync failed: ${s.failed.join(", ")}` : null;
  const tooltip = [latestText, failedText].filter(Boolean).join(" · ") || undefined;
  return (
    <div role="status" aria-live="polite" aria-label={`Sync status: ${s.label}`} data-tone={s.tone} title={tooltip}
      style={{ display: "inline-flex", alignItems: "center", gap: 8, fontSize: fs(12), color: tb.ink2 }}>
      <span aria-hidden="true" style={{ position: "relative", width: 8, height: 8 }}>
        <span style={{ position: "absolute", inset: 0, borderRadius: 4, background: TONE_COLOR[s.tone] }} />
        <span style={{ position: "absolute", inset: 0, borderRadius: 4, background: TONE_COLOR[s.tone], animation: "tb-pulse 2.4s infinite" }} />
      </span>
      <span>{s.label}</span>
      {age && <span>· {age}</span>}
    </div>
  );
}

function TodayDate() {
  const now = useNow(60_000);
  return <span style={{ fontSize: fs(12), color: tb.ink2 }}>{new Date(now).toLocaleDateString(undefined, { weekday: "short", month: "short", day: "numeric" })}</span>;
}

function Footer({ onReport }: { onReport: () => void }) {
  const [version, setVersion] = useState("—");
  useEffect(() => {
    void readOr(ipc.tobrink_version(), null, "Reading the version", "optional").then((v) => v !== null && setVersion(String(v)));
  }, []);
  return (
    <footer style={{ margin: "0 32px 24px", paddingTop: 14, borderTop: `1px solid ${tb.borderRow}`, color: tb.ink3 }}>
      <div style={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 8, fontSize: fs(11), letterSpacing: "0.06em" }}>
        <span>Tobrink <span style={{ fontFamily: tb.mono }}>{version}</span></span>
        <span aria-hidden="true">·</span>
        <span>Stored only on your computer</span>
        <Link to="/sources" style={{ color: tb.teal, textDecoration: "underline dotted" }}>Where our numbers come from →</Link>
        <button type="button" onClick={onReport} style={{ background: "transparent", border: "none", color: tb.ink2, cursor: "pointer", fontSize: "inherit", textDecoration: "underline" }}>Report a problem</button>
        <span style={{ marginLeft: "auto" }}>For information only — not financial advice.</span>
      </div>
      <p style={{ fontSize: fs(11.5), maxWidth: 920, lineHeight: 1.6 }}>
        Tobrink helps you understand the numbers in your own accounts. It does <b>not</b> recommend what to buy, sell, or move. For decisions that change your investments or benefits, talk to a{" "}
        <a href={SETTINGS.fiduciaryUrl} target="_blank" rel="noreferrer" style={{ color: tb.teal, textDecoration: "underline" }}>licensed fiduciary<span className="tb-sr-only"> (opens in new tab)</span></a>.
      </p>
    </footer>
  );
}

export function AppShell() {
  const [rail, toggleRail] = useRail();
  const wide = useMediaQuery(WIDE_QUERY);
  const navigation = useNavigation();
  const revalidator = useRevalidator();
  const revalidate = useRef(revalidator.revalidate);
  revalidate.current = revalidator.revalidate;
  const palette = useCommandPalette();
  const [items, setItems] = useState<BankItem[]>([]);
  const [ack, setAck] = useState<string | null>(null);
  const wizardShown = useRef(false);
  const [ready, setReady] = useState(false);
  const [appearance, setAppearance] = useState<Appearance>(() => readAppearance());
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const [reporting, setReporting] = useState(false);

  useEffect(() => subscribeAppearance(setAppearance), []);

  // First reads: the header's banks and the disclaimer acknowledgement.
  useEffect(() => {
    let live = true;
    (async () => {
      const [list, summary] = await Promise.all([
        readOr(ipc.plaid_items_list({ includeDisconnected: true }), [] as BankItem[], "Loading the header's banks", "optional"),
        readOr(ipc.app_config_summary(), null, "Reading the disclaimer acknowledgement", "optional"),
      ]);
      if (!live) return;
      setItems(list ?? []);
      const a = ackOf(summary);
      setAck(a);
      if (!a) wizardShown.current = await readOr(ipc.setup_show_window().then(() => true), false, "Showing the setup window", "optional");
      if (live) setReady(true);
    })();
    return () => {
      live = false;
    };
  }, []);

  // The acknowledgement may come from the setup window or the settings page.
  useEffect(() => {
    if (!ready) return;
    // Wrapped, so that only a failure keeps the acknowledgement as it is.
    const refresh = () =>
      readOr(ipc.app_config_summary().then((s) => ({ s })), null, "Reading the disclaimer acknowledgement", "optional").then((r) => {
        if (!r) return null;
        const a = ackOf(r.s);
        setAck(a);
        return a;
      });
    // The wizard stores its steps from its own window: when this window comes back with
    // them done, its pages read them once again, or they would say nothing was entered.
    const onFocus = () => {
      void refresh().then((a) => {
        if (!a || !wizardShown.current) return;
        wizardShown.current = false;
        revalidate.current();
      });
    };
    window.addEventListener("focus", onFocus);
    const off = subscribeAppConfigChanged(() => void refresh());
    return () => {
      window.removeEventListener("focus", onFocus);
      off();
    };
  }, [ready]);

  // Bank data changed in the core: one header refresh and one revalidation per burst.
  useEffect(() => {
    if (!ready) return;
    const onChange = debounce(() => {
      void readOr(ipc.plaid_items_list({ includeDisconnected: true }).then((l) => ({ l })), null, "Loading the header's banks", "optional").then((r) => r && setItems(r.l ?? []));
      revalidate.current();
    }, ACCOUNTS_DEBOUNCE_MS);
    let unlisten: (() => void) | null = null;
    let gone = false;
    listen(ACCOUNTS_CHANGED, () => onChange()).then(
      (u) => {
        if (gone) u();
        else unlisten = u;
      },
      () => {},
    );
    return () => {
      gone = true;
      onChange.cancel();
      unlisten?.();
    };
  }, [ready]);

  useEffect(() => {
    if (ready) runBankRefresh();
  }, [ready]);

  // Today's net-worth snapshot, now and every hour.
  useEffect(() => {
    if (!ready) return;
    const snap = () =>
      readOr(ipc.net_worth_ensure_todays(), null, "Saving today's net-worth snapshot", "optional").then((r) => {
        if (r?.status === "created") pushToast({ kind: "success", title: "Today's snapshot saved", message: "We recorded your balances so the trend chart stays current.", ttlMs: 3500 });
      });
    void snap();
    const t = setInterval(snap, SNAPSHOT_EVERY_MS);
    return () => clearInterval(t);
  }, [ready]);

  useEffect(() => {
    let live = true;
    const run = async () => {
      if (isUpdateInstalling()) return;
      const r = await checkForUpdate();
      if (!live || r.status !== "update_available") return;
      if (readLocal(KEYS.updateDismissedPrefix + r.update.version) === "1" || isUpdateInstalling()) return;
      setOffer((shown) => shown ?? r.update);
    };
    void run();
    const t = setInterval(run, UPDATE_CHECK_EVERY_MS);
    return () => {
      live = false;
      clearInterval(t);
    };
  }, []);

  const sidebarWidth = rail ? 64 : 244;
  return (
    <AiChatSessionProvider>
      <a href="#tb-main" className="tb-skip-link">Skip to main content</a>
      <div data-v2-appshell="" data-ready={ready ? "true" : "false"} style={{ minHeight: "100vh", background: tb.canvas, color: tb.ink1, fontFamily: tb.sans }}>
        <AuroraBackdrop intensity={appearance.calmer ? 0 : appearance.auroraIntensity} />
        <GrainOverlay enabled={!appearance.calmer && appearance.showGrain} />
        <Sidebar rail={rail} toggle={toggleRail} />
        <div style={{ marginLeft: sidebarWidth, transition: "margin-left 200ms", position: "relative", zIndex: 2 }}>
          {offer && <UpdateBanner offer={offer} onDismissed={() => setOffer(null)} />}
          <header style={{ position: "sticky", top: 0, zIndex: 25, background: "color-mix(in srgb, var(--tb-canvas) 80%, transparent)", backdropFilter: "blur(16px) saturate(150%)", borderBottom: `1px solid ${tb.border}`, padding: "12px 28px", display: "flex", alignItems: "center", justifyContent: "space-between", gap: 18 }}>
            <button type="button" className="tb-cmd-trigger" aria-label="Open command palette" onClick={palette.openPalette} style={{ maxWidth: 460, flex: 1 }}>
              <Search size={14} aria-hidden="true" />
              <span style={{ flex: 1, textAlign: "left" }}>Jump to a page…</span>
              <kbd style={{ display: "inline-flex", alignItems: "center", gap: 3, fontFamily: tb.mono, fontSize: fs(10), border: `1px solid ${tb.border}`, borderRadius: 4, padding: "1px 5px" }}>Ctrl+K</kbd>
            </button>
            <div style={{ display: "flex", alignItems: "center", gap: 16 }}>
              <SyncStatusView items={items} />
              <TodayDate />
              <NotificationBell />
              <QuickChat />
            </div>
          </header>
          {navigation.state === "loading" && (
            <div aria-hidden="true" data-v2-route-progress="" style={{ position: "fixed", top: 0, left: sidebarWidth, right: 0, height: 2, background: tb.emerald, opacity: 0.7, transformOrigin: "left", animation: "v2-route-bar 1.2s ease-in-out infinite", zIndex: 50 }} />
          )}
          <main id="tb-main" tabIndex={-1} style={{ padding: "32px 32px 80px", margin: "0 auto", maxWidth: wide ? 1900 : 1400, boxSizing: "border-box" }}>
            <Outlet />
          </main>
          <Footer onReport={() => setReporting(true)} />
        </div>
        <CommandPalette open={palette.open} onClose={palette.closePalette} />
        <ToastHost />
        {ready && !ack && <DisclaimerModal onAcknowledged={setAck} />}
        {reporting && <ProblemReportDialog onClose={() => setReporting(false)} />}
      </div>
    </AiChatSessionProvider>
  );
}
