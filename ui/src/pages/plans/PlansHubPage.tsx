// "/plans": the month's income set against bills, budgets, planned events and other spending,
// with a tab per ingredient.
import { ChevronLeft, ChevronRight } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useLoaderData, useRevalidator, useSearchParams } from "react-router";

import { whenDatabaseOpen } from "../../app/boot";
import { countOf } from "../../format/count";
import { Card, SectionLabel } from "../../components";
import { localDateKey } from "../../format/dates";
import { formatCents, formatSignedCents } from "../../format/money";
import { ipc } from "../../ipc/client";
import { readOr } from "../../ipc/reads";
import { reportIpcError } from "../../ipc/errors";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { TABS, tabFromQuery, type Hub, type HubData, type TabId } from "./hub";
import { useHubWrite } from "./writes";
import { averageMonthlyIncome, budgetCap, budgetMatchRecord, budgetRows, shiftMonth, incomeMonth, isTransferRow, monthBounds, monthLong, monthName, otherRows, periodOf, plannedAhead, sortOutflows, summarize, type LedgerRow, type Skip } from "./logic";
import { BillsTab } from "./tabs/BillsTab";
import { BudgetsTab, OtherTab } from "./tabs/BudgetsTabs";
import { ExcludedTab, IncomeTab, PlannedTab, TransfersTab } from "./tabs/MoreTabs";

export { plansHubAction } from "./writes";

const monthRows = (start: string, end: string) => [
  ipc.transactions_list({ filter: { startDate: start, endDate: end, limit: 2000 } }),
  ipc.transactions_list({ filter: { startDate: start, endDate: end, includeExcluded: true, limit: 2000 } }).then((r) => (r ?? []).filter((x) => x.excluded)),
  // Paired legs and card payments are excluded as well as flagged: without the excluded
  // rows the tab would never show them.
  ipc.transactions_list({ filter: { startDate: start, endDate: end, includeTransfers: true, includeExcluded: true, limit: 2000 } }).then((r) => (r ?? []).filter(isTransferRow)),
] as const;

export async function plansHubLoader(): Promise<HubData> {
  await whenDatabaseOpen();
  const monthKey = localDateKey().slice(0, 7);
  const { start, end } = monthBounds(monthKey);
  const failed: string[] = [];
  // A read that fails is reported; when it feeds the summary it is named so the figures
  // can say they are incomplete instead of looking valid.
  const read = <T, F>(p: Promise<T>, fallback: F, label: string, what?: string) =>
    readOr(what ? p.catch((e) => (failed.push(what), Promise.reject(e))) : p, fallback, label);
  // The card-payment flags and the bill links are written before anything is read: read
  // alongside, the rows could miss a link that the bill list already shows (a bill "last
  // paid" today on a row still marked delayed) or show a card payment as spending.
  await Promise.all([
    read(ipc.transactions_backfill_credit_card_payment_flags(), 0, "Flagging card payments"),
    read(ipc.recurring_bills_scan_and_link_unmatched({ lookBackDays: 90 }), { linked: 0 }, "Linking bill payments"),
  ]);
  const [rows, excluded, transfers] = monthRows(start, end);
  const [income, incomeSuggestions, bills, planned, budgets, txns, excludedTxns, transferTxns, categories, accounts, skips] = await Promise.all([
    read(ipc.forecast_income_list(), [], "Loading income", "income streams"),
    read(ipc.forecast_detect_income_suggestions({}), { suggestions: [], totalDetected: 0 }, "Loading income suggestions"),
    read(ipc.recurring_bills_list(), [], "Loading bills", "recurring bills"),
    read(ipc.forecast_planned_list({ includeRealized: null }), [], "Loading planned events", "planned events"),
    read(ipc.budget_list(), [], "Loading budgets", "budgets"),
    read(rows, [], "Loading transactions", "this month's transactions"),
    read(excluded, [], "Loading excluded transactions"),
    read(transfers, [], "Loading transfers"),
    read(ipc.categories_list(), [], "Loading categories"),
    read(ipc.accounts_list(), [], "Loading accounts"),
    read(ipc.recurring_bills_skips_for_month({ yearMonth: monthKey }), [], "Loading bill skips", "bill skips"),
  ]);
  return {
    income, incomeSuggestions, bills, planned, budgets, txns, excludedTxns, transferTxns,
    userCategoryNames: categories.map((c) => c.name),
    accounts, skipsCurrentMonth: skips, failed,
  };
}

interface MonthCache {
  rows: Record<string, LedgerRow[]>;
  excluded: Record<string, LedgerRow[]>;
  transfers: Record<string, LedgerRow[]>;
  skips: Record<string, Skip[]>;
}

const compact = (c: number) => (Math.abs(c) >= 100_000 ? `$${(c / 100_000).toFixed(1)}K` : formatCents(c));
const CADENCE_LABEL: Record<string, string> = { biweekly: "biweekly", semi_monthly: "semi-monthly", monthly: "monthly", quarterly: "quarterly", annual: "yearly", custom: "custom" };
const plural = (n: number, one: string, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;

export function PlansHubPage() {
  const write = useHubWrite();
  const data = useLoaderData<typeof plansHubLoader>();
  const revalidator = useRevalidator();
  const [params] = useSearchParams();
  const today = localDateKey();
  const currentKey = today.slice(0, 7);
  const [monthKey, setMonthKey] = useState(currentKey);
  const [tab, setTab] = useState<TabId>(() => tabFromQuery(params.get("tab")));
  const [cache, setCache] = useState<MonthCache>({ rows: {}, excluded: {}, transfers: {}, skips: { [currentKey]: data.skipsCurrentMonth } });
  const [loading, setLoading] = useState(false);
  const [monthFailed, setMonthFailed] = useState(false);
  const isCurrent = monthKey === currentKey;

  useEffect(() => setTab(tabFromQuery(params.get("tab"))), [params]);
  // The loader's skips are the current month's truth after every refresh.
  useEffect(() => setCache((c) => ({ ...c, skips: { ...c.skips, [currentKey]: data.skipsCurrentMonth } })), [data.skipsCurrentMonth, currentKey]);

  useEffect(() => {
    if (isCurrent || (cache.rows[monthKey] && cache.skips[monthKey])) return;
    let live = true;
    const t = setTimeout(() => live && setLoading(true), 0);
    const { start, end } = monthBounds(monthKey);
    Promise.all([...monthRows(start, end), ipc.recurring_bills_skips_for_month({ yearMonth: monthKey })]).then(
      ([r, ex, tr, sk]) => {
        if (!live) return;
        setMonthFailed(false);
        setCache((c) => ({ rows: { ...c.rows, [monthKey]: r ?? [] }, excluded: { ...c.excluded, [monthKey]: ex }, transfers: { ...c.transfers, [monthKey]: tr }, skips: { ...c.skips, [monthKey]: sk ?? [] } }));
      },
      (e) => {
        if (!live) return;
        setMonthFailed(true);
        reportIpcError(e, "Load month");
      },
    ).finally(() => {
      clearTimeout(t);
      if (live) setLoading(false);
    });
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [monthKey, isCurrent, cache.rows, cache.skips]);

  const rows = isCurrent ? data.txns : cache.rows[monthKey] ?? [];
  const excludedRows = isCurrent ? data.excludedTxns : cache.excluded[monthKey] ?? [];
  const transferRows = isCurrent ? data.transferTxns : cache.transfers[monthKey] ?? [];
  const skips = cache.skips[monthKey] ?? [];

  const refresh = useCallback(() => {
    revalidator.revalidate();
    if (monthKey !== currentKey)
      setCache((c) => {
        const drop = <T,>(m: Record<string, T>) => Object.fromEntries(Object.entries(m).filter(([k]) => k !== monthKey));
        return { ...c, rows: drop(c.rows), excluded: drop(c.excluded), transfers: drop(c.transfers) };
      });
  }, [revalidator, monthKey, currentKey]);

  const setSkips = (key: string, f: (s: Skip[]) => Skip[]) => setCache((c) => ({ ...c, skips: { ...c.skips, [key]: f(c.skips[key] ?? []) } }));
  const skip = (billId: string, day: number) => {
    const key = monthKey;
    setSkips(key, (s) => (s.some((x) => x.billId === billId && x.dayOfMonth === day) ? s : [...s, { billId, dayOfMonth: day }]));
    write("recurring_bills_skip_for_month", { billId, yearMonth: key, dayOfMonth: day }).catch((e) => {
      setSkips(key, (s) => s.filter((x) => !(x.billId === billId && x.dayOfMonth === day)));
      reportIpcError(e, "Skip bill for month");
    });
  };
  const unskip = (billId: string, day: number) => {
    const key = monthKey;
    const before = cache.skips[key] ?? [];
    setSkips(key, (s) => s.filter((x) => !(x.billId === billId && x.dayOfMonth === day)));
    write("recurring_bills_unskip_for_month", { billId, yearMonth: key, dayOfMonth: day }).catch((e) => {
      setSkips(key, () => before);
      reportIpcError(e, "Restore bill for month");
    });
  };

  // Budget spend and the Other list, fetched again whenever their inputs change.
  const [spend, setSpend] = useState<{ byBudget: Map<string, number>; failed: boolean } | null>(null);
  const [other, setOther] = useState<{ rows: LedgerRow[]; failed: boolean } | null>(null);
  const sorted = useMemo(() => sortOutflows(rows, data.bills, data.budgets), [rows, data.bills, data.budgets]);
  useEffect(() => {
    let live = true;
    setSpend(null);
    const txns = budgetRows(rows, data.bills).map(budgetMatchRecord);
    let failed = false;
    Promise.all(
      data.budgets.map((b) =>
        ipc.budget_sum_spent_cents({ budget: { name: b.name, plaidCats: b.plaidCats }, txns, monthKey }).then(
          (v) => [b.id, Number(v) || 0] as const,
          (e) => {
            if (live && !failed) reportIpcError(e, "Adding up budget spending");
            failed = true;
            return [b.id, 0] as const;
          },
        ),
      ),
    ).then((pairs) => live && setSpend({ byBudget: new Map(pairs), failed }));
    return () => {
      live = false;
    };
  }, [rows, data.budgets, data.bills, monthKey]);
  useEffect(() => {
    let live = true;
    setOther(null);
    const { candidates } = sorted;
    if (!data.budgets.length || !candidates.length) {
      setOther({ rows: candidates, failed: false });
      return;
    }
    ipc
      .budget_matches_bulk({ budgets: data.budgets.map((b) => ({ name: b.name, plaidCats: b.plaidCats })), txns: candidates.map(budgetMatchRecord) })
      .then(
        (flags) => live && setOther({ rows: otherRows(candidates, flags ?? null), failed: false }),
        (e) => {
          if (!live) return;
          reportIpcError(e, "Matching budgets");
          setOther({ rows: otherRows(candidates, null), failed: true });
        },
      );
    return () => {
      live = false;
    };
  }, [sorted, data.budgets]);

  const incomeByStream = useMemo(() => incomeMonth(data.income, rows, monthKey), [data.income, rows, monthKey]);
  const incomeCents = [...incomeByStream.values()].reduce((s, m) => s + m.monthCents, 0);
  // The month's own paydays differ from the average month (two or three biweekly checks):
  // the tile names both, the average being the forecast's figure.
  const averageIncomeCents = averageMonthlyIncome(data.income);
  const cap = budgetCap(data.budgets);
  const spent = spend ? [...spend.byBudget.values()].reduce((s, v) => s + v, 0) : 0;
  const otherCents = (other?.rows ?? []).reduce((s, r) => s + r.amountCents, 0);
  const summary = summarize({ monthKey, today, incomeCents, bills: data.bills, billActual: sorted.billActual, skips, planned: data.planned, budgetCapCents: cap, budgetSpentCents: spent, otherCents });

  const missing = [...data.failed, ...(isCurrent ? [] : monthFailed ? ["this month's transactions"] : []), ...(spend?.failed ? ["budget spending"] : []), ...(other?.failed ? ["budget matching"] : [])];
  const incomplete = missing.length > 0;
  const fig = (f: (c: number) => string, c: number) => (incomplete ? "—" : f(c));

  const period = periodOf(monthKey, today);
  const label = monthLong(monthKey);
  const name = monthName(monthKey);
  const { days, end } = monthBounds(monthKey);
  const enabledBills = data.bills.filter((b) => b.enabled);
  const counts = {
    incomeStreams: data.income.length, bills: enabledBills.length, budgets: data.budgets.length, otherTxns: other?.rows.length ?? 0,
    planned: plannedAhead(data.planned, today), transfers: transferRows.length, excluded: excludedRows.length,
  };
  const pct = cap > 0 ? Math.round((spent / cap) * 100) : 0;
  const cadences = [...new Set(data.income.map((i) => CADENCE_LABEL[i.cadence] ?? i.cadence))].sort().join(" + ") || "—";

  const hub: Hub = { data, monthKey, monthLabel: label, isCurrent, rows, excludedRows, transferRows, skips, skip, unskip, refresh, incomeByStream, other: { rows: other?.rows ?? [], loading: other === null }, spentByBudget: spend?.byBudget ?? new Map() };

  const tabRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const onTabKey = (e: KeyboardEvent, i: number) => {
    const n = TABS.length;
    const to = e.key === "ArrowRight" ? (i + 1) % n : e.key === "ArrowLeft" ? (i - 1 + n) % n : e.key === "Home" ? 0 : e.key === "End" ? n - 1 : -1;
    if (to < 0) return;
    e.preventDefault();
    setTab(TABS[to][0]);
    tabRefs.current[to]?.focus();
  };

  const chip = (text: string, value: string) => (
    <span style={{ display: "inline-flex", gap: 6, alignItems: "baseline", padding: "2px 8px", borderRadius: 999, border: `1px solid ${tb.borderRow}`, fontFamily: tb.mono, fontSize: fs(11) }}>
      <span style={{ color: tb.ink3 }}>{text}</span><span>{value}</span>
    </span>
  );
  const barParts = [
    { label: "Bills", cents: summary.billsCents, color: tb.teal },
    { label: "Budgets", cents: Math.max(spent, cap), color: tb.emerald },
    { label: "Other", cents: otherCents, color: tb.amber },
  ];
  const barTotal = Math.max(1, barParts.reduce((s, p) => s + p.cents, 0));

  return (
    <div data-v2-surface="" className="tb-num">
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center", gap: 12, flexWrap: "wrap" }}>
        <SectionLabel label="Budget & Bills" hint={`${countOf(counts.bills, "bill")} · ${countOf(counts.budgets, "budget")} · ${countOf(counts.incomeStreams, "income stream")}`} />
        <div role="group" aria-label="Month selector" style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <button type="button" aria-label="Previous month" onClick={() => setMonthKey((k) => shiftMonth(k, -1))} style={iconBtn}><ChevronLeft size={16} aria-hidden="true" /></button>
          <span data-month-label="" style={{ minWidth: 130, textAlign: "center", fontSize: fs(13), opacity: loading ? 0.5 : 1 }}>{label}</span>
          <button type="button" aria-label="Next month" onClick={() => setMonthKey((k) => shiftMonth(k, 1))} style={iconBtn}><ChevronRight size={16} aria-hidden="true" /></button>
        </div>
      </div>
      <h1 style={{ fontFamily: tb.serif, fontSize: fs("clamp(30px, 3.8vw, 46px)"), fontWeight: 400, margin: "12px 0 0" }}>
        The shape of <em>{isCurrent ? "this month's" : `${label}'s`}</em> money.
      </h1>
      <p style={{ color: tb.ink2, fontSize: fs(15), maxWidth: 720 }}>Project income against bills, budgets, and planned outflows. See what's committed, what's already spent, and what's free between now and month-end.</p>

      {incomplete && (
        <div role="alert" data-hub-incomplete="" style={{ marginTop: 12, padding: "10px 14px", borderRadius: 10, border: `1px solid ${tb.amber}`, color: tb.amber, fontSize: fs(13) }}>
          Couldn't load {missing.join(", ")} — the month's figures are hidden until a refresh loads them.{" "}
          <button type="button" onClick={refresh} style={{ background: "none", border: "none", color: tb.amber, textDecoration: "underline", cursor: "pointer", fontSize: fs(13) }}>Refresh</button>
        </div>
      )}

      <Card accent="corner-glow" tone="emerald" style={{ marginTop: 16 }}>
        <div style={{ display: "grid", gridTemplateColumns: "2fr 1fr 1fr", gap: 18 }}>
          <div>
            <div style={caption}>{period === "current" ? "Money remaining this month" : period === "past" ? `Net for ${label}` : `Projected for ${label}`}</div>
            <div data-remaining="" style={{ fontFamily: tb.serif, fontSize: fs(40), color: incomplete ? tb.ink2 : summary.remainingCents >= 0 ? tb.emerald : tb.rose }}>
              {fig(formatSignedCents, summary.remainingCents)}
            </div>
            <div style={{ color: tb.ink3, fontSize: fs(12) }}>{period === "current" ? `for the rest of ${name}` : period === "past" ? `total for ${name}` : `projected for ${name}`}</div>
            <div style={{ display: "flex", flexWrap: "wrap", gap: 6, marginTop: 10, alignItems: "center", fontSize: fs(12) }}>
              {chip("income (projected)", fig((c) => `+${formatCents(c)}`, summary.projectedIncomeCents))} −
              {chip("bills", fig(formatCents, summary.billsCents))} −
              {chip("planned", fig(formatCents, summary.plannedOutCents))} −
              {chip("budgeted & other", fig(formatCents, summary.combinedSpentCents))} =
              {chip("remaining", fig(formatSignedCents, summary.remainingCents))}
            </div>
          </div>
          <div>
            <div style={caption}>Per-day pace</div>
            <div data-per-day="" style={{ fontFamily: tb.serif, fontSize: fs(28) }}>{fig(formatSignedCents, summary.perDayCents)}</div>
            <div data-pace-days="" style={{ color: tb.ink3, fontSize: fs(12) }}>
              {period === "current"
                ? `÷ ${plural(summary.daysLeft, "day")} left · ${name} ${Number(today.slice(8, 10))} → ${Number(end.slice(8, 10))}`
                : `÷ ${plural(days, "day")} · ${name} 1 → ${days}`}
            </div>
          </div>
          <div>
            <div style={caption}>{period === "current" ? "Spent so far" : period === "past" ? "Total spent" : "Projected spending"}</div>
            <div style={{ fontFamily: tb.serif, fontSize: fs(28) }}>{fig(formatCents, summary.combinedSpentCents)}</div>
            <div style={{ color: tb.ink3, fontSize: fs(12) }}>{period === "current" ? "budgets + other · already against “remaining”" : "budgets + other"}</div>
          </div>
        </div>
        <div style={{ display: "grid", gridTemplateColumns: "repeat(4, 1fr)", gap: 12, marginTop: 18, fontSize: fs(12) }}>
          <Figure label="Inflow" value={fig(formatCents, incomeCents)} sub={cadences} />
          <Figure label="Bills" value={fig(formatCents, summary.billsCents)} sub={`${counts.bills} recurring`} />
          <Figure label="Budgets" value={fig(formatCents, spent > 0 ? spent : cap)} sub={cap > 0 ? `${pct}% of cap` : plural(counts.budgets, "category", "categories")} />
          <Figure label="Other" value={fig(formatCents, otherCents)} sub={`${countOf(counts.otherTxns, "transaction")} this month`} />
        </div>
        <div role="img" aria-label={barParts.map((p) => `${p.label} ${compact(p.cents)}`).join(", ")} style={{ display: "flex", height: 8, marginTop: 12, gap: 2 }}>
          {barParts.map((p) => <div key={p.label} style={{ flexGrow: p.cents / barTotal, flexBasis: 0, background: p.color, borderRadius: 2 }} />)}
        </div>
        <div style={{ display: "flex", gap: 16, marginTop: 6, fontFamily: tb.mono, fontSize: fs(11), color: tb.ink2 }}>
          {barParts.map((p) => <span key={p.label}><span aria-hidden="true" style={{ color: p.color }}>● </span>{p.label} · {compact(p.cents)}</span>)}
        </div>
      </Card>

      <div role="tablist" aria-label="Plans sections" style={{ display: "flex", gap: 4, marginTop: 22, borderBottom: `1px solid ${tb.border}`, flexWrap: "wrap" }}>
        {TABS.map(([id, text], i) => (
          <button key={id} ref={(el) => { tabRefs.current[i] = el; }} type="button" role="tab" id={`tab-${id}`} aria-selected={tab === id} aria-controls={`panel-${id}`} tabIndex={tab === id ? 0 : -1}
            onClick={() => setTab(id)} onKeyDown={(e) => onTabKey(e, i)}
            style={{ padding: "8px 14px", background: "transparent", border: "none", borderBottom: `2px solid ${tab === id ? tb.emerald : "transparent"}`, color: tab === id ? tb.ink1 : tb.ink2, fontSize: fs(13), cursor: "pointer" }}>
            {text}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`panel-${tab}`} aria-labelledby={`tab-${tab}`}>
        {tab === "overview" && (
          <div style={{ display: "grid", gridTemplateColumns: "repeat(4, 1fr)", gap: 12, marginTop: 14 }}>
            <Tile title="Income" value={`${fig(formatCents, incomeCents)} in ${name}`} sub={`${formatCents(averageIncomeCents)}/mo in an average month · ${plural(counts.incomeStreams, "stream")}`} cta="Open income" onOpen={() => setTab("income")} />
            <Tile title="Bills" value={`${fig(formatCents, summary.billsCents)}/mo`} sub={`${counts.bills} recurring`} cta="Open bills" onOpen={() => setTab("bills")} />
            <Tile title="Budgets" value={cap > 0 ? `${fig(formatCents, spent)} / ${formatCents(cap)}` : `${fig(formatCents, spent)}/mo`}
              sub={cap > 0 ? `${pct}% of cap · ${plural(counts.budgets, "category", "categories")}` : plural(counts.budgets, "category", "categories")} cta="Open budgets" onOpen={() => setTab("budgets")} />
            <Tile title="Other" value={fig(formatCents, otherCents)} sub={`${countOf(counts.otherTxns, "transaction")} this month`} cta="Open other" onOpen={() => setTab("other")} />
            <Tile title="Planned events" value={String(counts.planned)} sub="next 12 months" cta="Open planned events" onOpen={() => setTab("planned")} />
            <Tile title="Transfers" value={String(counts.transfers)} sub="last 30 days" cta="Open transfers" onOpen={() => setTab("transfers")} />
            <Tile title="Excluded" value={String(counts.excluded)} sub="from plan totals" cta="Open excluded" onOpen={() => setTab("excluded")} />
          </div>
        )}
        {tab === "income" && <IncomeTab hub={hub} />}
        {tab === "bills" && <BillsTab hub={hub} />}
        {tab === "budgets" && <BudgetsTab hub={hub} />}
        {tab === "other" && <OtherTab hub={hub} />}
        {tab === "planned" && <PlannedTab hub={hub} />}
        {tab === "transfers" && <TransfersTab hub={hub} />}
        {tab === "excluded" && <ExcludedTab hub={hub} />}
      </div>
    </div>
  );
}

const iconBtn = { display: "inline-flex", padding: 6, borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.surface, color: tb.ink1, cursor: "pointer" };
const caption = { fontFamily: tb.mono, fontSize: fs(10), color: tb.ink3, letterSpacing: "0.1em" };

function Figure({ label, value, sub }: { label: string; value: string; sub: string }) {
  return (
    <div>
      <div style={caption}>{label}</div>
      <div style={{ fontFamily: tb.serif, fontSize: fs(18) }}>{value}</div>
      <div style={{ color: tb.ink3 }}>{sub}</div>
    </div>
  );
}

function Tile({ title, value, sub, cta, onOpen }: { title: string; value: string; sub: string; cta: string; onOpen: () => void }) {
  return (
    <button type="button" data-tile={title} onClick={onOpen} style={{ textAlign: "left", padding: 16, borderRadius: 12, border: `1px solid ${tb.border}`, background: tb.canvasElevated, color: tb.ink1, cursor: "pointer" }}>
      <div style={caption}>{title}</div>
      <div style={{ fontFamily: tb.serif, fontSize: fs(22), margin: "4px 0" }}>{value}</div>
      <div style={{ color: tb.ink3, fontSize: fs(12) }}>{sub}</div>
      <div style={{ marginTop: 8, fontFamily: tb.mono, fontSize: fs(10), color: tb.emerald, textTransform: "uppercase" }}>{cta} →</div>
    </button>
  );
}
