// "/accounts": every account of every institution, the balance sheet, inclusion switches,
// CSV import, refresh, and the bank-link flows.
import { ArrowRight, CreditCard, GraduationCap, Landmark, PieChart, PiggyBank, Plus, RefreshCw, TrendingUp, Upload, X } from "lucide-react";
import { countOf } from "../../format/count";
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import { useFetcher, useLoaderData, useNavigation, useRevalidator, useSubmit, type ActionFunctionArgs } from "react-router";

import { whenDatabaseOpen } from "../../app/boot";
import { outcome, useIntent, valueOf, type Outcome } from "../../app/intent";
import { CountUp, StackedBar } from "../../charts";
import { BusyNote, SectionLabel, StatusPill, SurfaceFooter } from "../../components";
import { formatAgeMinutes, formatMoney, MINUS } from "../../format/money";
import { minutesSince, useNow } from "../../format/dates";
import { ipc } from "../../ipc/client";
import type { Replies } from "../../ipc/replies";
import { isImportedItem } from "../../ipc/items";
import { reportIpcError } from "../../ipc/errors";
import { pushToast } from "../../ipc/toasts";
import { emit } from "../../platform/bridge";
import { registerPlaidOAuthHandler } from "../../reporting/plaidOAuth";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { refreshAll, removeInstitution } from "./link";
import {
  balanceSheet, CSV_MAX_BYTES, csvLabel, decodeCsvBytes, duplicatesQuestion, importQuestions, type ImportCheck, importRefusal, tooLarge, filterCounts, groupNotice, groupState, groupsOf, statusLabel, groupTitle, importToast, isLiability, itemAction, ledeText, linkedBankCount, monogram,
  readIncluded, shownBalance, visibleGroups, type Account, type Filter, type Group, type PlaidItem, type Sort,
} from "./logic";
import { useLinkFlow } from "./useLinkFlow";

interface Data {
  accounts: Account[];
  summary: { activeInstitutionCount: number };
  plaidItems: PlaidItem[];
}

export async function accountsLoader(): Promise<Data> {
  await whenDatabaseOpen();
  const [accounts, summary, plaidItems] = await Promise.all([
    ipc.accounts_list(),
    ipc.accounts_summary(),
    ipc.plaid_items_list({ includeDisconnected: true }),
  ]);
  return { accounts: accounts ?? [], summary: summary ?? { activeInstitutionCount: 0 }, plaidItems: plaidItems ?? [] };
}

export async function accountsAction({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  const intent = String(form.get("intent") ?? "");
  if (intent === "set_included") {
    const accountId = String(form.get("accountId") ?? "");
    if (!accountId) {
      pushToast({ kind: "error", title: "Could not update account", message: "Missing account id." });
      return null;
    }
    const included = readIncluded(form.get("included"));
    try {
      await ipc.accounts_set_included({ accountId, included });
      pushToast({ kind: "success", title: included ? "Account included in totals" : "Account excluded from totals", ttlMs: 3000 });
    } catch (e) {
      reportIpcError(e, "Updating account");
    }
    return null;
  }
  if (intent === "set_item_included") {
    const plaidItemId = Number(form.get("plaidItemId"));
    if (!Number.isInteger(plaidItemId)) {
      pushToast({ kind: "error", title: "Could not update institution", message: "Missing institution id." });
      return null;
    }
    const included = readIncluded(form.get("included"));
    try {
      const n = await ipc.accounts_set_item_included({ plaidItemId, included });
      pushToast({ kind: "success", title: `${plural(n ?? 0, " account", " accounts")} ${included ? "included in" : "excluded from"} totals`, ttlMs: 3000 });
    } catch (e) {
      reportIpcError(e, "Updating institution");
    }
    return null;
  }
  if (intent === "import_csv") {
    const kind = String(form.get("accountKind") ?? "");
    const duplicates = String(form.get("duplicates") ?? "");
    return outcome(ipc.accounts_import_csv({ csvText: String(form.get("csvText") ?? ""), label: String(form.get("label") ?? ""), ...(kind ? { accountKind: kind } : {}), ...(duplicates ? { duplicates } : {}) }));
  }
  if (intent === "check_csv") return outcome(ipc.accounts_import_csv_check({ csvText: String(form.get("csvText") ?? "") }));
  if (intent === "correct_account") {
    try {
      await ipc.accounts_correct_imported({ accountId: String(form.get("accountId") ?? ""), name: String(form.get("name") ?? ""), type: String(form.get("type") ?? "") });
      pushToast({ kind: "success", title: "Account updated", ttlMs: 3000 });
    } catch (e) {
      reportIpcError(e, "Updating account");
    }
    return null;
  }
  if (intent === "refresh_all") {
    try {
      await refreshAll();
    } catch (e) {
      reportIpcError(e, "Refreshing accounts and transactions");
    }
    return null;
  }
  pushToast({ kind: "warning", title: `Unknown action "${intent}"`, ttlMs: 3000 });
  return null;
}

const compact = (c: number) => formatMoney(c, { compact: true });
const plural = (n: number, one: string, many: string) => `${n}${n === 1 ? one : many}`;
const btn = { display: "inline-flex", alignItems: "center", gap: 6, padding: "6px 12px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.surface, color: tb.ink1, cursor: "pointer", fontSize: fs(12) } as const;

export function AccountsPage() {
  const { accounts, summary, plaidItems } = useLoaderData<typeof accountsLoader>();
  const revalidator = useRevalidator();
  const reload = () => void revalidator.revalidate();
  const now = useNow();
  const [filter, setFilter] = useState<Filter>("all");
  const [sort, setSort] = useState<Sort>("balance");
  const [search, setSearch] = useState("");
  const groups = groupsOf(accounts, plaidItems);
  const [expanded, setExpanded] = useState<Set<number>>(() => new Set(groups.map((g) => g.plaidItemId)));

  useEffect(() => registerPlaidOAuthHandler(() => void revalidator.revalidate()), [revalidator]);

  const sheet = balanceSheet(accounts);
  const counts = filterCounts(accounts);
  const shown = visibleGroups(groups, filter, sort, search, now);
  const empty = accounts.length === 0 && plaidItems.length === 0;
  const toggle = (id: number) =>
    setExpanded((s) => {
      const n = new Set(s);
      if (n.has(id)) n.delete(id);
      else n.add(id);
      return n;
    });

  return (
    <div data-v2-surface="" className="tb-num">
      <SectionLabel label="Accounts" hint={`${countOf(linkedBankCount(plaidItems, summary.activeInstitutionCount), "institution")} · ${countOf(accounts.length, "account")}`} />
      <h1 style={{ fontFamily: tb.serif, fontSize: fs("clamp(32px, 4.2vw, 52px)"), fontWeight: 400, letterSpacing: "-0.025em", margin: "12px 0" }}>
        Every <em>institution</em>, gathered.
      </h1>
      <p data-accounts-lede="" style={{ color: tb.ink2, fontSize: fs(17), lineHeight: 1.6, maxWidth: 760 }}>{ledeText(accounts, plaidItems, summary.activeInstitutionCount)}</p>

      {empty ? (
        <section aria-label="No institutions linked" style={{ marginTop: 24, padding: 28, borderRadius: 16, border: `1px dashed ${tb.border}`, textAlign: "center" }}>
          <h2 style={{ fontFamily: tb.serif, fontWeight: 400, margin: 0 }}>No institutions linked</h2>
          <p style={{ color: tb.ink2 }}>Connect your first bank, brokerage, or credit card — or import a file your bank exports if it cannot be connected.</p>
          <ConnectButton linked={false} onDone={reload} />
          <div style={{ color: tb.ink3, margin: "10px 0" }}>or</div>
          <ImportCsvButton onDone={reload} />
        </section>
      ) : (
        <>
          <div style={{ display: "flex", gap: 8, marginTop: 16 }}>
            <ImportCsvButton onDone={reload} />
            <RefreshButton />
          </div>
          <BalanceSheet sheet={sheet} />
          <div role="search" style={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 10, marginTop: 24 }}>
            <span style={{ position: "relative", display: "inline-flex", alignItems: "center" }}>
              <input aria-label="Find an institution or account" placeholder="Find an institution or account…" value={search} onChange={(e) => setSearch(e.target.value)}
                style={{ padding: "6px 28px 6px 10px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.canvasRaised, color: tb.ink1, minWidth: 260 }} />
              {search !== "" && (
                <button type="button" aria-label="Clear search" onClick={() => setSearch("")} style={{ position: "absolute", right: 4, background: "none", border: 0, color: tb.ink2, cursor: "pointer" }}><X size={14} aria-hidden="true" /></button>
              )}
            </span>
            <div role="group" aria-label="Account filter" style={{ display: "flex", gap: 4 }}>
              {(["all", "assets", "liabilities", "excluded"] as Filter[]).map((f) => (
                <button key={f} type="button" aria-pressed={filter === f} onClick={() => setFilter(f)} style={{ ...btn, background: filter === f ? tb.surfaceHi : "transparent" }}>
                  {f.charAt(0).toUpperCase() + f.slice(1)} <span style={{ color: tb.ink2 }}>{counts[f]}</span>
                </button>
              ))}
            </div>
            <div role="group" aria-label="Sort" style={{ display: "flex", alignItems: "center", gap: 4 }}>
              <span style={{ fontSize: fs(11), color: tb.ink2 }}>Sort</span>
              {([["balance", "Balance"], ["name", "Name"], ["sync", "Last sync"]] as [Sort, string][]).map(([s, label]) => (
                <button key={s} type="button" aria-pressed={sort === s} onClick={() => setSort(s)} style={{ ...btn, background: sort === s ? tb.surfaceHi : "transparent" }}>{label}</button>
              ))}
            </div>
          </div>
          <div style={{ display: "grid", gap: 14, marginTop: 16 }}>
            {shown.length === 0 ? (
              <p style={{ color: tb.ink2 }}>No accounts match the current filter.</p>
            ) : (
              shown.map((g) => <GroupCard key={g.plaidItemId} g={g} full={groups.find((x) => x.plaidItemId === g.plaidItemId)!} open={expanded.has(g.plaidItemId)} onToggle={() => toggle(g.plaidItemId)} now={now} onDone={reload} />)
            )}
          </div>
          <div style={{ marginTop: 20 }}>
            <ConnectButton linked={plaidItems.some((i) => !isImportedItem(i))} onDone={reload} />
          </div>
        </>
      )}
      <SurfaceFooter version="Tobrink · Accounts" />
    </div>
  );
}

function BalanceSheet({ sheet }: { sheet: ReturnType<typeof balanceSheet> }) {
  const total = sheet.assets + sheet.liabilities || 1;
  const share = (c: number) => Math.round((c / total) * 100);
  const all = [...sheet.liabilityBuckets, ...sheet.assetBuckets];
  return (
    <section aria-label="Balance Sheet" style={{ marginTop: 20, padding: 24, borderRadius: 16, border: `1px solid ${tb.border}`, background: tb.canvasElevated }}>
      <h2 style={{ fontFamily: tb.mono, fontSize: fs(11), letterSpacing: "0.1em", color: tb.ink2, fontWeight: 400, margin: 0 }}>Balance Sheet</h2>
      <div style={{ display: "flex", flexWrap: "wrap", gap: 32, alignItems: "flex-end", marginTop: 8 }}>
        <div>
          <div data-accounts-net="" style={{ fontFamily: tb.serif, fontSize: fs(40) }}><CountUp value={sheet.net} format={(v) => formatMoney(Math.round(v))} /></div>
          <div style={{ fontSize: fs(12), color: tb.ink2 }}>Net of included accounts</div>
        </div>
        <div>
          <div style={{ fontSize: fs(11), color: tb.ink2 }}>Assets</div>
          <div data-accounts-assets="" style={{ fontSize: fs(20), color: tb.emerald }}>{compact(sheet.assets)}</div>
          <div style={{ fontSize: fs(11), color: tb.ink2 }}>{plural(sheet.assetBuckets.length, " bucket", " buckets")}</div>
        </div>
        <div>
          <div style={{ fontSize: fs(11), color: tb.ink2 }}>Liabilities</div>
          <div data-accounts-liabilities="" style={{ fontSize: fs(20), color: tb.rose }}>{compact(sheet.liabilities)}</div>
          <div style={{ fontSize: fs(11), color: tb.ink2 }}>{plural(sheet.liabilityBuckets.length, " bucket", " buckets")}</div>
        </div>
      </div>
      <div role="img" aria-label={`Owed ${compact(sheet.liabilities)} against held ${compact(sheet.assets)}`} style={{ display: "flex", height: 12, marginTop: 16, gap: 2 }}>
        {sheet.liabilityBuckets.slice().reverse().map((b) => <div key={`l-${b.label}`} title={`${b.label} · ${compact(b.cents)}`} style={{ flexGrow: b.cents, flexBasis: 0, background: b.color, borderRadius: 2 }} />)}
        <div aria-hidden="true" style={{ width: 2, background: tb.ink3 }} />
        {sheet.assetBuckets.map((b) => <div key={`a-${b.label}`} title={`${b.label} · ${compact(b.cents)}`} style={{ flexGrow: b.cents, flexBasis: 0, background: b.color, borderRadius: 2 }} />)}
      </div>
      <div style={{ display: "flex", justifyContent: "space-between", fontFamily: tb.mono, fontSize: fs(11), color: tb.ink2, marginTop: 6 }}>
        <span>← {compact(sheet.liabilities)} owed ({share(sheet.liabilities)}%)</span>
        <span>{compact(sheet.assets)} held ({share(sheet.assets)}%) →</span>
      </div>
      <ul style={{ display: "flex", flexWrap: "wrap", gap: 14, listStyle: "none", padding: 0, margin: "12px 0 0" }}>
        {all.map((b) => (
          <li key={b.label} data-bucket={b.label} style={{ display: "flex", alignItems: "center", gap: 6, fontSize: fs(12) }}>
            <span aria-hidden="true" style={{ width: 8, height: 8, borderRadius: 2, background: b.color }} />
            {b.label} <span style={{ color: tb.ink2 }}>{compact(b.cents)} · {plural(b.count, " account", " accounts")}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

function GroupCard({ g, full, open, onToggle, now, onDone }: { g: Group; full: Group; open: boolean; onToggle: () => void; now: number; onDone: () => void }) {
  const m = monogram(full);
  const state = groupState(full, now);
  const title = groupTitle(full);
  const minAge = Math.min(...full.accounts.map((a) => minutesSince(a.lastSyncedAt, now)));
  const trail = Number.isFinite(minAge) ? formatAgeMinutes(minAge) : "never";
  const inclA = full.accounts.filter((a) => a.includedInAggregations && !isLiability(a)).reduce((s, a) => s + shownBalance(a), 0);
  const inclL = full.accounts.filter((a) => a.includedInAggregations && isLiability(a)).reduce((s, a) => s + shownBalance(a), 0);
  const both = full.accounts.some((a) => a.includedInAggregations && !isLiability(a)) && full.accounts.some((a) => a.includedInAggregations && isLiability(a));
  const notice = groupNotice(full, now);
  const action = itemAction(full.item);
  return (
    <section data-group-id={g.plaidItemId} aria-label={title} style={{ borderRadius: 14, border: `1px solid ${state === "attention" ? tb.amber : tb.border}`, background: tb.canvasElevated }}>
      <div style={{ display: "flex", alignItems: "center", gap: 12, padding: 16 }}>
        <button type="button" aria-expanded={open} onClick={onToggle} style={{ display: "flex", flex: 1, alignItems: "center", gap: 12, background: "none", border: 0, color: tb.ink1, textAlign: "left", cursor: "pointer", padding: 0 }}>
          <span aria-hidden="true" style={{ width: 38, height: 38, borderRadius: 10, display: "grid", placeItems: "center", background: m.background, border: `1px solid ${m.accent}`, color: "#fff", fontFamily: tb.mono, fontSize: fs(12) }}>{m.text}</span>
          <span style={{ flex: 1 }}>
            <span style={{ display: "flex", alignItems: "center", gap: 8 }}>
              <span style={{ fontSize: fs(16) }}>{title}</span>
              {/* Imported accounts are brought up to date by a newer file, never synced. */}
              {full.item && isImportedItem(full.item) ? <StatusPill status="neutral" label="imported" /> : <StatusPill status={state} label={statusLabel(full, state)} pulse={state === "ok"} />}
              <span style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2 }}>· {trail}</span>
            </span>
            <span style={{ display: "block", fontSize: fs(12), color: tb.ink2 }}>
              {full.includedCount} of {full.accounts.length} included{both ? ` · ${compact(inclA)} asset vs ${compact(inclL)} owed` : ""}
            </span>
          </span>
          <span style={{ textAlign: "right" }}>
            <span style={{ display: "block", fontSize: fs(16) }}>{formatMoney(Math.abs(full.netCents))}</span>
            <span style={{ fontSize: fs(11), color: tb.ink2 }}>{full.netCents >= 0 ? "net assets" : "net owed"}</span>
          </span>
        </button>
        {action ? <ItemActionButton action={action} g={full} onDone={onDone} /> : state === "attention" ? <span style={{ color: tb.amber, fontSize: fs(12) }}>Attention</span> : <ArrowRight size={16} aria-hidden="true" color={tb.ink3} />}
      </div>
      {notice && <div role="note" style={{ margin: "0 16px 12px", padding: "8px 12px", borderRadius: 8, border: `1px solid ${tb.amber}`, color: tb.ink1, fontSize: fs(12) }}>{notice}</div>}
      {open && (
        <div>
          {g.accounts.map((a) => <AccountRow key={a.id} a={a} imported={!!full.item && isImportedItem(full.item)} />)}
          <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center", padding: "10px 16px", borderTop: `1px solid ${tb.borderRow}`, fontSize: fs(12), color: tb.ink2 }}>
            <span>{plural(full.accounts.length, " account", " accounts")}</span>
            <span style={{ display: "flex", gap: 8 }}>
              <ItemIncludedButton g={full} title={title} />
              {full.item && <RemoveButton item={full.item} onDone={onDone} />}
            </span>
          </div>
        </div>
      )}
    </section>
  );
}

// Every account of the institution in or out of the totals at once.
function ItemIncludedButton({ g, title }: { g: Group; title: string }) {
  const fetcher = useFetcher();
  const include = g.includedCount < g.accounts.length;
  return (
    <fetcher.Form method="post">
      <input type="hidden" name="intent" value="set_item_included" />
      <input type="hidden" name="plaidItemId" value={String(g.plaidItemId)} />
      <input type="hidden" name="included" value={String(include)} />
      <button type="submit" disabled={fetcher.state !== "idle"} aria-label={`${include ? "Include all" : "Exclude all"} ${title} accounts`} title={include ? "Count every account of this institution in the totals" : "Leave every account of this institution out of the totals"} style={btn}>
        {include ? "Include all" : "Exclude all"}
      </button>
    </fetcher.Form>
  );
}

function ItemActionButton({ action, g, onDone }: { action: "reconnect" | "reauth" | "choose"; g: Group; onDone: () => void }) {
  const flow = useLinkFlow();
  const item = g.item!;
  const label = action === "reconnect" ? "Reconnect" : action === "reauth" ? "Reauth" : "Choose accounts to add";
  const press = (e: MouseEvent) => {
    e.stopPropagation();
    if (flow.running) return;
    if (action === "reconnect") flow.start({ completion: { kind: "exchange" }, context: "Opening Plaid Hosted Link (reconnect)", onDone });
    else if (action === "reauth") flow.start({ itemPk: item.id, completion: { kind: "finalize", itemId: item.itemId }, context: "Opening Plaid Hosted Link (reauth)", onDone });
    else flow.start({ itemPk: item.id, accountSelectionEnabled: true, completion: { kind: "finalize", itemId: item.itemId, accountsAddedHint: true }, context: "Opening Plaid Hosted Link (choose accounts)", onDone });
  };
  return (
    <>
      <button type="button" onClick={press} aria-disabled={flow.running} style={{ ...btn, borderColor: tb.amber }}>
        {flow.running ? "Opening…" : label}
      </button>
      <BusyNote text={flow.running ? "Opening…" : ""} />
    </>
  );
}

// "Another" only beside a bank already linked: imported files are no institution.
function ConnectButton({ linked, onDone }: { linked: boolean; onDone: () => void }) {
  const flow = useLinkFlow();
  return (
    <>
      <button type="button" title="Open Plaid Link to connect a bank" aria-disabled={flow.running}
        onClick={() => !flow.running && flow.start({ completion: { kind: "exchange" }, context: "Opening Plaid Hosted Link", onDone })}
        style={{ ...btn, display: "flex", flexDirection: "column", alignItems: "flex-start", padding: "14px 18px", width: "100%", borderStyle: "dashed" }}>
        <span style={{ display: "flex", alignItems: "center", gap: 8, fontSize: fs(15) }}>
          <Plus size={16} aria-hidden="true" />
          {flow.running ? <span>Opening Plaid Link…</span> : <span>Connect {linked ? "another" : "an"} <em>institution</em></span>}
        </span>
        <span style={{ fontSize: fs(12), color: tb.ink2 }}>Link a bank, brokerage, or credit card via Plaid — or import a CSV from a non-supported institution.</span>
      </button>
      <BusyNote text={flow.running ? "Opening Plaid Link…" : ""} />
    </>
  );
}

function RemoveButton({ item, onDone }: { item: PlaidItem; onDone: () => void }) {
  const [busy, setBusy] = useState(false);
  const press = async () => {
    if (busy) return;
    setBusy(true);
    try {
      await removeInstitution(item.itemId, item.institution, onDone);
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <button type="button" onClick={() => void press()} disabled={busy} style={{ ...btn, color: tb.rose }}>
        {busy ? "Removing…" : "Remove"}
      </button>
      <BusyNote text={busy ? "Removing…" : ""} />
    </>
  );
}

function RefreshButton() {
  const submit = useSubmit();
  const navigation = useNavigation();
  const pending = navigation.state !== "idle" && navigation.formData?.get("intent") === "refresh_all";
  return (
    <>
      <button type="button" title="Refresh balances and pull the latest transactions for every linked institution" disabled={pending}
        onClick={() => submit({ intent: "refresh_all" }, { method: "post" })} style={btn}>
        <RefreshCw size={14} aria-hidden="true" style={{ animation: pending ? "tb-spin 1s linear infinite" : undefined }} />
        {pending ? "Refreshing…" : "Refresh"}
      </button>
      <BusyNote text={pending ? "Refreshing…" : ""} />
    </>
  );
}

type Choice = { accountKind: string; duplicates: string };

function ImportCsvButton({ onDone }: { onDone: () => void }) {
  const input = useRef<HTMLInputElement>(null);
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState<ImportCheck | null>(null);
  const answer = useRef<((c: Choice | null) => void) | null>(null);
  const running = useRef(false);
  const importer = useIntent<Outcome<Replies["accounts_import_csv"]>>();
  const checker = useIntent<Outcome<Replies["accounts_import_csv_check"]>>();
  const chosen = async (file: File) => {
    running.current = true;
    setBusy(true);
    try {
      // Refused before the whole file is read into the page and sent.
      if (file.size > CSV_MAX_BYTES) {
        pushToast({ kind: "warning", ...tooLarge(), ttlMs: 6000 });
        return;
      }
      const csvText = decodeCsvBytes(new Uint8Array(await file.arrayBuffer()));
      // Nothing is written before the user has answered what the file leaves open.
      const check = valueOf(await checker.run({ intent: "check_csv", csvText }));
      const q = importQuestions(check);
      let choice: Choice = { accountKind: "", duplicates: "" };
      if (q.kind || q.duplicates) {
        const c = await new Promise<Choice | null>((resolve) => {
          answer.current = resolve;
          setAsking(check);
        });
        setAsking(null);
        if (!c) return;
        choice = c;
      }
      const r = valueOf(await importer.run({ intent: "import_csv", csvText, label: csvLabel(file.name), ...choice }));
      pushToast({ kind: "success", ...importToast(r), ttlMs: 5000 });
      // The shell's sync status lists the imported account only when told. The import
      // itself is done: a lost notice leaves the status behind until the next change.
      void emit("plaid:accounts-changed", null).catch((e) => console.warn("Telling the shell of the import failed; its status catches up at the next change", e));
      onDone();
    } catch (e) {
      const refused = importRefusal(String(e instanceof Error ? e.message : e));
      if (refused) pushToast({ kind: "warning", ...refused, ttlMs: 8000 });
      else reportIpcError(e, "Importing CSV");
    } finally {
      running.current = false;
      setBusy(false);
      if (input.current) input.current.value = "";
    }
  };
  return (
    <>
      <button type="button" title="Import a CSV exported from a bank we don't support via Plaid" disabled={busy} onClick={() => !running.current && input.current?.click()} style={btn}>
        <Upload size={14} aria-hidden="true" />
        {busy ? "Importing…" : "Import CSV"}
      </button>
      <BusyNote text={busy ? "Importing…" : ""} />
      <input ref={input} type="file" accept=".csv,text/csv,text/plain" aria-label="CSV file to import" hidden
        onChange={(e) => {
          const f = e.target.files?.[0];
          if (f && !running.current) void chosen(f);
        }} />
      {asking ? <ImportQuestions check={asking} onAnswer={(c) => answer.current?.(c)} /> : null}
    </>
  );
}

// What the file leaves open, asked before anything is written.
function ImportQuestions({ check, onAnswer }: { check: ImportCheck; onAnswer: (c: Choice | null) => void }) {
  const q = importQuestions(check);
  const [kind, setKind] = useState("");
  const [duplicates, setDuplicates] = useState("skip");
  // Skipped rows join the account that holds the others: its kind stands.
  const askKind = q.kind && !(q.duplicates && duplicates === "skip");
  const ready = !askKind || kind !== "";
  const radio = { display: "flex", alignItems: "center", gap: 8, fontSize: fs(13), padding: "4px 0" } as const;
  // Drawn over the whole window, the shell's navigation included.
  return createPortal(
    <div role="dialog" aria-modal="true" aria-label="Before importing" style={{ position: "fixed", inset: 0, background: "rgba(0,0,0,0.6)", display: "flex", alignItems: "center", justifyContent: "center", zIndex: 80 }}>
      <div style={{ background: tb.surface, color: tb.ink1, border: `1px solid ${tb.border}`, borderRadius: 12, padding: 20, width: "min(480px, 92vw)", display: "grid", gap: 14 }}>
        <div style={{ fontSize: fs(16) }}>Before importing</div>
        {q.duplicates ? (
          <fieldset style={{ border: "none", margin: 0, padding: 0 }}>
            <legend style={{ fontSize: fs(13), marginBottom: 6 }}>{duplicatesQuestion(check)}</legend>
            <label style={radio}><input type="radio" name="duplicates" value="skip" checked={duplicates === "skip"} onChange={() => setDuplicates("skip")} />Skip those rows and add only the new ones to {check.accountName ?? "that account"}</label>
            <label style={radio}><input type="radio" name="duplicates" value="import" checked={duplicates === "import"} onChange={() => setDuplicates("import")} />Import every row again, as a new account</label>
          </fieldset>
        ) : null}
        {askKind ? (
          <fieldset style={{ border: "none", margin: 0, padding: 0 }}>
            <legend style={{ fontSize: fs(13), marginBottom: 6 }}>The file doesn't say what kind of account it comes from. Is it a bank account or a credit card?</legend>
            <label style={radio}><input type="radio" name="accountKind" value="depository" checked={kind === "depository"} onChange={() => setKind("depository")} />Bank account (what it holds adds to net worth)</label>
            <label style={radio}><input type="radio" name="accountKind" value="credit" checked={kind === "credit"} onChange={() => setKind("credit")} />Credit card (what you owe on it lowers net worth)</label>
          </fieldset>
        ) : null}
        <div style={{ display: "flex", gap: 8, justifyContent: "flex-end" }}>
          <button type="button" style={btn} onClick={() => onAnswer(null)}>Cancel</button>
          <button type="button" style={{ ...btn, borderColor: tb.emerald, color: tb.emerald }} disabled={!ready}
            onClick={() => onAnswer({ accountKind: askKind ? kind : "", duplicates: q.duplicates ? duplicates : "" })}>Import</button>
        </div>
      </div>
    </div>,
    document.body,
  );
}

function TypeIcon({ a }: { a: Account }) {
  const p = { size: 16, "aria-hidden": true, color: tb.ink2 } as const;
  if (a.type === "credit") return <CreditCard {...p} />;
  if (a.type === "loan") return a.subtype === "mortgage" ? <Landmark {...p} /> : <GraduationCap {...p} />;
  if (a.type === "investment") return <TrendingUp {...p} />;
  if (a.type === "brokerage") return <PieChart {...p} />;
  if (a.type === "depository" && a.subtype === "savings") return <PiggyBank {...p} />;
  return <Landmark {...p} />;
}

function AccountRow({ a, imported }: { a: Account; imported: boolean }) {
  const fetcher = useFetcher();
  const [editing, setEditing] = useState(false);
  const liability = isLiability(a);
  const bal = shownBalance(a);
  const pendingIncluded = fetcher.formData ? fetcher.formData.get("included") === "true" : null;
  const included = pendingIncluded ?? a.includedInAggregations;
  const caption = liability ? "owed" : a.availableBalanceCents === null ? "current" : "available";
  return (
    <div data-account-id={a.id} style={{ display: "grid", gridTemplateColumns: "24px minmax(0, 2fr) minmax(0, 1fr) 150px 110px", alignItems: "center", gap: 12, padding: "10px 16px", borderTop: `1px solid ${tb.borderRow}` }}>
      <TypeIcon a={a} />
      <div>
        <div style={{ fontSize: fs(14) }}>{a.name}{a.mask ? <span style={{ color: tb.ink2 }}> ····{a.mask}</span> : null}</div>
        <div style={{ fontSize: fs(11), color: tb.ink2 }}>
          {(a.subtype || a.type).replace(/_/g, " ")} · {(a.isoCurrencyCode ?? "").toUpperCase()}
          {liability && a.availableBalanceCents !== null ? ` · avail credit ${compact(a.availableBalanceCents)}` : ""}
          {!liability && a.currentBalanceCents !== null && a.currentBalanceCents !== bal ? ` · current ${compact(a.currentBalanceCents)}` : ""}
        </div>
      </div>
      <StackedBar height={6} radius={3} segments={[{ label: liability ? "Outstanding" : "Available", cents: Math.max(1, Math.abs(bal)), color: liability ? tb.rose : tb.emerald }]} />
      <div style={{ textAlign: "right" }}>
        <div data-account-balance="" style={{ fontSize: fs(15) }}>{liability && bal > 0 ? MINUS : ""}{formatMoney(bal, { cents: true })}</div>
        <div style={{ fontSize: fs(11), color: tb.ink2 }}>{caption}</div>
      </div>
      <fetcher.Form method="post">
        <input type="hidden" name="intent" value="set_included" />
        <input type="hidden" name="accountId" value={a.id} />
        <input type="hidden" name="included" value={String(!a.includedInAggregations)} />
        <button type="submit" aria-pressed={included} aria-label={`Include ${a.name} in totals`} disabled={fetcher.state !== "idle"}
          style={{ ...btn, color: included ? tb.emerald : tb.ink2, borderColor: included ? tb.emerald : tb.border, width: "100%", justifyContent: "center" }}>
          {included ? "Included" : "Excluded"}
        </button>
      </fetcher.Form>
      {imported ? (
        editing ? <CorrectAccount a={a} onDone={() => setEditing(false)} />
          : <button type="button" style={{ ...btn, gridColumn: "2 / 3", justifySelf: "start", padding: "2px 8px", fontSize: fs(11) }} aria-label={`Correct ${a.name}`} onClick={() => setEditing(true)}>Rename or change kind</button>
      ) : null}
    </div>
  );
}

// An imported account's name and kind, corrected by the user: the file may not have
// said whether it came from a bank account or a card.
function CorrectAccount({ a, onDone }: { a: Account; onDone: () => void }) {
  const fetcher = useFetcher();
  const [name, setName] = useState(a.name);
  const [type, setType] = useState(a.type === "credit" ? "credit" : "depository");
  const submitted = useRef(false);
  useEffect(() => {
    if (submitted.current && fetcher.state === "idle") onDone();
  }, [fetcher.state, onDone]);
  return (
    <fetcher.Form method="post" aria-label={`Correct ${a.name}`} onSubmit={() => { submitted.current = true; }}
      style={{ gridColumn: "2 / -1", display: "flex", flexWrap: "wrap", gap: 8, alignItems: "center" }}>
      <input type="hidden" name="intent" value="correct_account" />
      <input type="hidden" name="accountId" value={a.id} />
      <label style={{ fontSize: fs(12), display: "flex", gap: 6, alignItems: "center" }}>Name
        <input name="name" value={name} onChange={(e) => setName(e.target.value)} required style={{ ...btn, cursor: "text" }} />
      </label>
      <label style={{ fontSize: fs(12), display: "flex", gap: 6, alignItems: "center" }}>Kind
        <select name="type" value={type} onChange={(e) => setType(e.target.value)} style={btn}>
          <option value="depository">Bank account</option>
          <option value="credit">Credit card</option>
        </select>
      </label>
      <button type="submit" style={btn} disabled={fetcher.state !== "idle" || name.trim() === ""}>Save</button>
      <button type="button" style={btn} onClick={onDone}>Cancel</button>
    </fetcher.Form>
  );
}
