// "/transactions": every transaction of a date window, with totals, the daily flow, the
// category breakdown, filters in the address, paging, and the editors.
import { ChevronDown, ChevronRight, RefreshCw, Sparkles } from "lucide-react";
import { countOf } from "../../format/count";
import { Fragment, useEffect, useMemo, useRef, useState } from "react";
import { useLoaderData, useNavigation, useRevalidator, useSearchParams, useSubmit, type LoaderFunctionArgs } from "react-router";

import { whenDatabaseOpen } from "../../app/boot";
import { CountUp } from "../../charts";
import { BusyNote, SectionLabel, SurfaceFooter } from "../../components";
import { formatMoney, MINUS } from "../../format/money";
import { ipc } from "../../ipc/client";
import { readOr } from "../../ipc/reads";
import { reportIpcError } from "../../ipc/errors";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { AiSortDialog, AutoCategorizeButton, MerchantSummary, RuleDialog, type RuleRequest } from "./Categorize";
import { BulkBar, TransactionRow, TransferSuggestions, type Suggestion } from "./Editing";
import {
  applyFilters, breakdown, categoryColor, chips, dailyFlow, dayCount, dayHeader, FETCH_LIMIT, groupByDate, ledeMoney, ledeText, listFilter, nextQuery, PAGE_SIZE,
  paging, RANGE_LABELS, RANGES, readFilter, shortMoney, sortRows, totals, windowOf, type AccountLite, type DateWindow, type Filter, type ItemLite, type SortKey, type Txn,
} from "./logic";

export { transactionsAction } from "./intents";

export interface TxData {
  transactions: Txn[];
  windowTransactions: Txn[];
  accounts: (AccountLite & { name: string })[];
  plaidItems: ItemLite[];
  taxCategories: { id: string; label: string }[];
  tags: { id: number; label: string }[];
  goals: { id: string; name: string }[];
  transferSuggestions: Suggestion[];
  userCategoryNames: string[];
  listError: string | null;
  truncated: boolean;
  filter: Filter & { range: DateWindow; totalRows: number; totalPages: number };
}

export async function transactionsLoader({ request }: LoaderFunctionArgs): Promise<TxData> {
  await whenDatabaseOpen();
  const f = readFilter(new URL(request.url).searchParams);
  const w = windowOf(f.preset, f.customStart, f.customEnd);
  let listError: string | null = null;
  const [list, accounts, plaidItems, taxCategories, tags, transferSuggestions, categories, goals] = await Promise.all([
    ipc.transactions_list({ filter: listFilter(f, w) }).catch((e) => {
      listError = e instanceof Error ? e.message : String(e);
      reportIpcError(e, "Loading transactions");
      return [] as Txn[];
    }),
    // The lists beside the ledger: without one, its picker or panel shows empty.
    readOr(ipc.accounts_list(), [], "accounts_list", "optional"),
    readOr(ipc.plaid_items_list({ includeDisconnected: true }), [], "plaid_items_list", "optional"),
    readOr(ipc.tax_list_taggable_categories(), [], "tax_list_taggable_categories", "optional"),
    readOr(ipc.transactions_tags_list(), [], "transactions_tags_list", "optional"),
    readOr(ipc.transactions_suggest_cross_institution_transfers({}), [], "transactions_suggest_cross_institution_transfers", "optional"),
    readOr(ipc.categories_list(), [], "categories_list", "optional"),
    readOr(ipc.savings_goals_list({ includeArchived: false }), [], "savings_goals_list", "optional"),
  ]);
  const rows = list ?? [];
  const windowTransactions = sortRows(applyFilters(rows, f), f.sort);
  const pg = paging(windowTransactions.length, f.page);
  return {
    transactions: windowTransactions.slice((pg.page - 1) * PAGE_SIZE, pg.page * PAGE_SIZE),
    windowTransactions,
    accounts: accounts ?? [],
    plaidItems: plaidItems ?? [],
    taxCategories: (taxCategories ?? []).map((c) => ({ id: c.id, label: c.label })),
    tags: tags ?? [],
    goals: (goals ?? []).map((g) => ({ id: g.id, name: g.name })),
    transferSuggestions: transferSuggestions ?? [],
    userCategoryNames: (categories ?? []).map((c) => c.name),
    listError,
    truncated: rows.length >= FETCH_LIMIT,
    filter: { ...f, page: pg.page, range: w, totalRows: windowTransactions.length, totalPages: pg.totalPages },
  };
}

const chipBtn = (active: boolean) =>
  ({ display: "inline-flex", alignItems: "center", gap: 6, padding: "4px 10px", borderRadius: 999, border: `1px solid ${tb.border}`, background: active ? tb.surfaceHi : "transparent", color: tb.ink1, cursor: "pointer", fontSize: fs(12) }) as const;
const toolBtn = { display: "inline-flex", alignItems: "center", gap: 6, padding: "6px 12px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.surface, color: tb.ink1, cursor: "pointer", fontSize: fs(12) } as const;

type Write = (changes: Record<string, string>) => void;

const SORT_START: Record<string, SortKey> = { date: "date_desc", amount: "amount_desc", merchant: "merchant_asc", category: "category_asc", plaid_category: "plaid_category_asc" };

export function TransactionsPage() {
  const data = useLoaderData<typeof transactionsLoader>();
  const { filter: f, windowTransactions: rows, transactions: pageRows } = data;
  const [params, setParams] = useSearchParams();
  const revalidator = useRevalidator();
  const reload = () => void revalidator.revalidate();
  const write = (changes: Record<string, string>) => setParams(nextQuery(params, changes), { replace: true });
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const [aiOpen, setAiOpen] = useState(false);
  const [rule, setRule] = useState<RuleRequest | null>(null);
  const [merchant, setMerchant] = useState<string | null>(null);
  const [more, setMore] = useState(false);
  const accounts = useMemo(() => new Map(data.accounts.map((a) => [a.id, a])), [data.accounts]);
  const items = useMemo(() => new Map(data.plaidItems.map((i) => [i.id, i])), [data.plaidItems]);
  const selection = pageRows.filter((r) => picked.has(r.id));
  const drilled = f.spendingCategory !== "" || f.merchant !== "";

  return (
    <div data-v2-surface="" className="tb-num">
      <Lede data={data} rows={rows} drilled={drilled} reload={reload} />

      <WindowFigures f={f} rows={rows} write={write} />

      <DailyFlow rows={rows} w={f.range} />

      {drilled && <DrillChips f={f} write={write} />}

      <FilterBar data={data} write={write} more={more} setMore={setMore} onReset={() => setParams(new URLSearchParams(), { replace: true })} />

      {rows.length > 0 && <CategoryChips rows={rows} f={f} write={write} />}

      {/* The breakdown sits beside the table while the table has its columns' room, else below it. */}
      <div style={{ display: "flex", flexWrap: "wrap", gap: 20, marginTop: 20, alignItems: "flex-start" }}>
        <div style={{ flex: `999 1 ${TABLE_MIN_WIDTH}px`, minWidth: 0 }}>
          <div style={{ display: "flex", flexWrap: "wrap", gap: 8, marginBottom: 10 }}>
            <button type="button" onClick={() => setAiOpen(true)} style={toolBtn}><Sparkles size={14} aria-hidden="true" />AI Sort</button>
            <AutoCategorizeButton w={f.range} onChanged={reload} />
            <SyncButton />
          </div>
          <TransferSuggestions suggestions={data.transferSuggestions} rows={rows} accounts={accounts} />
          {selection.length > 0 && (
            <BulkBar selection={selection} accounts={accounts} taxCategories={data.taxCategories} userCategoryNames={data.userCategoryNames} onCancel={() => setPicked(new Set())} />
          )}
          <LedgerTable data={data} picked={picked} setPicked={setPicked} accounts={accounts} items={items} write={write} onRule={setRule} onMerchant={setMerchant} />
          {f.totalRows > 0 && <Pager f={f} write={write} />}
        </div>
        <WhereItWent rows={rows} active={f.spendingCategory} onPick={(c) => write({ spendingCategory: f.spendingCategory === c ? "" : c })} />
      </div>

      {aiOpen && <AiSortDialog w={f.range} onClose={() => setAiOpen(false)} onChanged={reload} />}
      {rule && <RuleDialog req={rule} onClose={() => setRule(null)} onChanged={reload} />}
      {merchant !== null && <MerchantSummary label={merchant} rows={rows} onClose={() => setMerchant(null)} />}
      <SurfaceFooter version="Tobrink · Transactions" />
    </div>
  );
}

// The page's heading, its one-line account of the window, and what kept the list short.
function Lede({ data, rows, drilled, reload }: { data: TxData; rows: Txn[]; drilled: boolean; reload: () => void }) {
  const f = data.filter;
  return (
    <>
      <SectionLabel label="Transactions" hint={`${rows.length.toLocaleString("en-US")} posted · ${f.range.label.toLowerCase()}`} />
      <h1 style={{ fontFamily: tb.serif, fontSize: fs("clamp(32px, 4.2vw, 52px)"), fontWeight: 400, letterSpacing: "-0.025em", margin: "12px 0" }}>
        Every dollar that moved <em>through</em> your accounts.
      </h1>
      <p data-transactions-lede="" style={{ color: tb.ink2, fontSize: fs(17), lineHeight: 1.6, maxWidth: 760 }}>
        {data.listError ? "Transactions could not be loaded." : ledeText(rows, f.range.label, drilled)}
      </p>

      {data.listError && (
        <div role="alert" data-transactions-error="" style={{ marginTop: 16, padding: 14, borderRadius: 12, border: `1px solid ${tb.rose}`, display: "flex", alignItems: "center", gap: 12 }}>
          <span>Transactions could not be loaded. {data.listError}</span>
          <button type="button" onClick={reload} style={toolBtn}>Retry</button>
        </div>
      )}
      {data.truncated && (
        <div role="note" data-transactions-truncated="" style={{ marginTop: 16, padding: 14, borderRadius: 12, border: `1px dashed ${tb.amber}`, color: tb.ink1, fontSize: fs(13) }}>
          <b style={{ color: tb.amber }}>This window holds more than {FETCH_LIMIT} transactions.</b> Money in, money out, the average, the chart, the categories and the breakdown cover the newest {FETCH_LIMIT}. Narrow the date range to see everything.
        </div>
      )}
    </>
  );
}

// The window's presets and its four figures.
function WindowFigures({ f, rows, write }: { f: TxData["filter"]; rows: Txn[]; write: Write }) {
  const t = totals(rows);
  const days = dayCount(f.preset, f.range);
  return (
    <div style={{ display: "flex", flexWrap: "wrap", alignItems: "flex-end", gap: 24, marginTop: 20 }}>
      <div role="group" aria-label="Window" style={{ display: "flex", alignItems: "center", gap: 4 }}>
        <span style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2 }}>WINDOW</span>
        {(["7d", "30d", "mtd"] as const).map((r) => (
          <button key={r} type="button" aria-pressed={f.preset === r} onClick={() => write({ range: r })} style={chipBtn(f.preset === r)}>{r === "mtd" ? "MTD" : r}</button>
        ))}
      </div>
      <Figure label="Money in" color={tb.emerald}><CountUp value={t.in} duration={800} format={(v) => `+${ledeMoney(Math.round(v))}`} /></Figure>
      <Figure label="Money out" color={tb.rose}><CountUp value={t.out} duration={800} format={(v) => `${MINUS}${ledeMoney(Math.round(v))}`} /></Figure>
      <Figure label="Net flow"><CountUp value={t.net} duration={1000} format={(v) => `${v > 0 ? "+" : ""}${ledeMoney(Math.round(v))}`} /></Figure>
      <Figure label="Avg spend / day" sub={countOf(rows.length, "transaction")}>{ledeMoney(Math.round(t.out / days))}</Figure>
    </div>
  );
}

// The filters a Spending trends link opened the page with, each one cleared on its own.
function DrillChips({ f, write }: { f: TxData["filter"]; write: Write }) {
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 8, marginTop: 16 }}>
      <span style={{ fontSize: fs(12), color: tb.ink2 }}>Opened from Spending trends</span>
      {f.spendingCategory && <button type="button" title="Clear category filter" onClick={() => write({ spendingCategory: "" })} style={chipBtn(true)}>Category: {f.spendingCategory} ×</button>}
      {f.merchant && <button type="button" title="Clear merchant filter" onClick={() => write({ merchant: "" })} style={chipBtn(true)}>Merchant: {f.merchant} ×</button>}
    </div>
  );
}

function CategoryChips({ rows, f, write }: { rows: Txn[]; f: TxData["filter"]; write: Write }) {
  return (
    <div role="group" aria-label="Categories" style={{ display: "flex", flexWrap: "wrap", gap: 6, marginTop: 12 }}>
      {chips(rows).map((c) => (
        <button key={c.name} type="button" aria-pressed={f.spendingCategory === c.name} onClick={() => write({ spendingCategory: f.spendingCategory === c.name ? "" : c.name })} style={chipBtn(f.spendingCategory === c.name)}>
          <span aria-hidden="true" style={{ width: 8, height: 8, borderRadius: "50%", background: categoryColor(c.name) }} />{c.name} <span style={{ color: tb.ink2 }}>{c.count}</span>
        </button>
      ))}
    </div>
  );
}

// The page's rows grouped by day, with the selection and the sortable headers.
function LedgerTable({ data, picked, setPicked, accounts, items, write, onRule, onMerchant }: {
  data: TxData; picked: Set<string>; setPicked: React.Dispatch<React.SetStateAction<Set<string>>>;
  accounts: Map<string, TxData["accounts"][number]>; items: Map<number, ItemLite>; write: Write;
  onRule: (req: RuleRequest) => void; onMerchant: (label: string) => void;
}) {
  const { filter: f, transactions: pageRows } = data;
  const onPage = new Set(pageRows.map((r) => r.id));
  const toggle = (id: string) =>
    setPicked((s) => {
      const n = new Set([...s].filter((x) => onPage.has(x)));
      if (n.has(id)) n.delete(id);
      else n.add(id);
      return n;
    });
  const allPicked = pageRows.length > 0 && pageRows.every((r) => picked.has(r.id));
  const sortBy = (col: string) => {
    const start = SORT_START[col];
    const cur = f.sort;
    const next = cur.startsWith(`${col}_`) && !(col === "category" && cur.startsWith("plaid")) ? (cur.endsWith("_desc") ? `${col}_asc` : `${col}_desc`) : start;
    write({ sort: next });
  };
  const ariaSort = (col: string): "ascending" | "descending" | "none" => {
    if (!f.sort.startsWith(`${col}_`)) return "none";
    return f.sort.endsWith("_desc") ? "descending" : "ascending";
  };
  return (
    <>
      {/* Narrower than its columns, the table scrolls sideways as one, headers with rows. */}
      <div data-transactions-scroll="" style={{ border: `1px solid ${tb.border}`, borderRadius: 12, overflowX: "auto" }}>
      <div role="table" aria-label="Transactions" style={{ position: "relative", minWidth: TABLE_MIN_WIDTH }}>
        <div role="rowgroup">
          <div role="row" style={gridRow({ header: true })}>
            <div role="columnheader">
              <button type="button" aria-pressed={allPicked} aria-label={allPicked ? "Clear selection" : "Select all rows on this page"} onClick={() => setPicked(allPicked ? new Set() : new Set(pageRows.map((r) => r.id)))} style={{ background: "none", border: 0, color: tb.ink1, cursor: "pointer" }}>{allPicked ? "☑" : "☐"}</button>
            </div>
            {([["date", "Date"], ["merchant", "Merchant"], ["category", "Category"]] as const).map(([col, label]) => (
              <div key={col} role="columnheader" aria-sort={ariaSort(col)}><button type="button" onClick={() => sortBy(col)} style={headBtn}>{label}</button></div>
            ))}
            <div role="columnheader" style={headBtn}>Account</div>
            <div role="columnheader" data-amount-cell="" aria-sort={ariaSort("amount")} style={{ textAlign: "right" }}><button type="button" onClick={() => sortBy("amount")} style={headBtn}>Amount</button></div>
            <div role="columnheader"><span className="sr-only" style={srOnly}>Row actions</span></div>
          </div>
        </div>
        <div role="rowgroup" style={{ maxHeight: "calc(100vh - 360px)", overflowY: "auto" }}>
          {pageRows.length === 0 ? (
            <div role="row"><div role="cell" style={{ padding: 28, textAlign: "center" }}>
              <p style={{ fontWeight: 600, margin: 0 }}>No transactions in this window</p>
              <p style={{ color: tb.ink2, margin: "6px 0 0" }}>Adjust the date range or link a bank on Accounts, or click <b>Sync transactions</b> above to fetch the latest from your linked banks.</p>
            </div></div>
          ) : (
            groupByDate(pageRows).map((g) => (
              <Fragment key={g.date}>
                <div role="row" data-day={g.date} style={{ padding: "6px 12px", background: tb.canvasRaised, fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2, display: "flex", justifyContent: "space-between" }}>
                  <span role="cell">{dayHeader(g.date)} · {countOf(g.rows.length, "transaction")}</span>
                  <span role="cell">{g.net > 0 ? `${MINUS}${ledeMoney(g.net)}` : g.net < 0 ? `+${ledeMoney(-g.net)}` : ledeMoney(0)}</span>
                </div>
                {g.rows.map((r) => (
                  <TransactionRow key={r.id} t={r} selected={picked.has(r.id)} onSelect={() => toggle(r.id)} accounts={accounts} items={items} data={data}
                    onRule={onRule} onMerchant={onMerchant} grid={gridRow({})} />
                ))}
              </Fragment>
            ))
          )}
        </div>
      </div>
      </div>
    </>
  );
}

function Pager({ f, write }: { f: TxData["filter"]; write: Write }) {
  const pg = paging(f.totalRows, f.page);
  return (
    <nav aria-label="Pages" style={{ display: "flex", alignItems: "center", gap: 10, marginTop: 10, fontSize: fs(12) }}>
      <span data-transactions-showing="">Showing {pg.first.toLocaleString("en-US")}–{pg.last.toLocaleString("en-US")} of {f.totalRows.toLocaleString("en-US")}</span>
      <button type="button" aria-label="Previous page" disabled={pg.page <= 1} onClick={() => write({ page: String(pg.page - 1) })} style={toolBtn}>‹</button>
      <span>{pg.page} / {pg.totalPages}</span>
      <button type="button" aria-label="Next page" disabled={pg.page >= pg.totalPages} onClick={() => write({ page: String(pg.page + 1) })} style={toolBtn}>›</button>
    </nav>
  );
}

const srOnly = { position: "absolute", width: 1, height: 1, overflow: "hidden", clip: "rect(0 0 0 0)", whiteSpace: "nowrap" } as const;
const headBtn = { background: "none", border: 0, padding: 0, color: tb.ink2, cursor: "pointer", fontFamily: tb.mono, fontSize: fs(10), letterSpacing: "0.08em", textTransform: "uppercase" } as const;

// The columns' least widths, their gaps and the row's padding.
// Fits the main window's minimum width (1100 px with the sidebar open), so amounts never scroll out of view.
const TABLE_MIN_WIDTH = 32 + 84 + 150 + 120 + 96 + 112 + 32 + 6 * 8 + 2 * 12;

export function gridRow({ header }: { header?: boolean }) {
  return {
    display: "grid",
    gridTemplateColumns: "32px 84px minmax(150px, 2.4fr) minmax(120px, 1.4fr) minmax(96px, 1.3fr) 112px 32px",
    alignItems: "center",
    gap: 8,
    padding: "8px 12px",
    borderBottom: `1px solid ${tb.borderRow}`,
    background: header ? tb.canvasRaised : "transparent",
  } as const;
}

function Figure({ label, color, sub, children }: { label: string; color?: string; sub?: string; children: React.ReactNode }) {
  return (
    <div>
      <div style={{ fontSize: fs(11), color: tb.ink2 }}>{label}</div>
      <div data-figure={label} style={{ fontFamily: tb.serif, fontSize: fs(24), color: color ?? tb.ink1 }}>{children}</div>
      {sub && <div style={{ fontSize: fs(11), color: tb.ink2 }}>{sub}</div>}
    </div>
  );
}

function DailyFlow({ rows, w }: { rows: Txn[]; w: DateWindow }) {
  const { days, max } = dailyFlow(rows, w);
  const W = 1200;
  const H = 200;
  const mid = 90;
  const step = W / days.length;
  const totalIn = days.reduce((s, d) => s + d.inCents, 0);
  const totalOut = days.reduce((s, d) => s + d.outCents, 0);
  return (
    <section aria-label="Daily flow" style={{ marginTop: 20, padding: 16, borderRadius: 14, border: `1px solid ${tb.border}`, background: tb.canvasElevated }}>
      <div style={{ display: "flex", justifyContent: "space-between", flexWrap: "wrap", gap: 8 }}>
        <div>
          <div style={{ fontSize: fs(13) }}>Daily flow · 32 days</div>
          <div style={{ fontSize: fs(11), color: tb.ink2 }}>inflows above the line, outflows below — dimmed days are outside the filter window</div>
        </div>
        <div style={{ display: "flex", gap: 10, fontFamily: tb.mono, fontSize: fs(10) }}>
          <span style={{ color: tb.emerald }}>■ IN</span><span style={{ color: tb.rose }}>■ OUT</span>
        </div>
      </div>
      <svg role="img" aria-label={`Daily flow over 32 days: ${formatMoney(totalIn)} in, ${formatMoney(totalOut)} out`} viewBox={`0 0 ${W} ${H}`} width="100%" height={H} preserveAspectRatio="none">
        <line x1={0} x2={W} y1={mid} y2={mid} stroke={tb.borderHi} />
        {days.map((d, i) => {
          const hi = (d.inCents / max) * 81;
          const ho = (d.outCents / max) * 81;
          const x = i * step + step * 0.2;
          return (
            <g key={d.day} opacity={d.inWindow ? 1 : 0.22}>
              {hi > 0 && <rect x={x} y={mid - hi} width={step * 0.6} height={hi} fill={tb.emerald} rx={2} />}
              {ho > 0 && <rect x={x} y={mid} width={step * 0.6} height={ho} fill={tb.rose} rx={2} />}
              {d.label && <text x={x + step * 0.3} y={H - 4} textAnchor="middle" fontSize={11} fill={tb.ink2} fontFamily="var(--tb-font-mono)">{d.label}</text>}
            </g>
          );
        })}
      </svg>
    </section>
  );
}

function WhereItWent({ rows, active, onPick }: { rows: Txn[]; active: string; onPick: (c: string) => void }) {
  const b = breakdown(rows);
  return (
    <section aria-label="Where it went" style={{ flex: "1 1 280px", boxSizing: "border-box", padding: 16, borderRadius: 14, border: `1px solid ${tb.border}`, background: tb.canvasElevated }}>
      <div style={{ display: "flex", justifyContent: "space-between" }}>
        <h2 style={{ fontSize: fs(13), fontWeight: 500, margin: 0 }}>Where it went</h2>
        <span style={{ color: tb.rose }}>{MINUS}{ledeMoney(b.total)}</span>
      </div>
      {b.entries.length === 0 ? (
        <p style={{ color: tb.ink2, fontSize: fs(12) }}>No outflows in this window.</p>
      ) : (
        <>
          <div role="img" aria-label={`Outflows by category: ${b.entries.map((e) => `${e.name} ${(e.share * 100).toFixed(1)}%`).join(", ")}`} style={{ display: "flex", height: 10, gap: 2, margin: "12px 0" }}>
            {b.entries.map((e) => <div key={e.name} title={`${e.name}: ${(e.share * 100).toFixed(1)}%`} style={{ flexGrow: e.cents, flexBasis: 0, background: categoryColor(e.name), borderRadius: 2 }} />)}
          </div>
          <ul style={{ listStyle: "none", padding: 0, margin: 0 }}>
            {b.entries.map((e) => (
              <li key={e.name}>
                <button type="button" aria-pressed={active === e.name} onClick={() => onPick(e.name)} style={{ display: "flex", width: "100%", alignItems: "center", gap: 8, padding: "5px 0", background: "none", border: 0, color: tb.ink1, cursor: "pointer", fontSize: fs(12) }}>
                  <span aria-hidden="true" style={{ width: 8, height: 8, borderRadius: "50%", background: categoryColor(e.name) }} />
                  <span style={{ flex: 1, textAlign: "left" }}>{e.name}</span>
                  <span style={{ color: tb.ink2 }}>{Math.round(e.share * 100)}%</span>
                  <span>{shortMoney(e.cents)}</span>
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}

function SyncButton() {
  const submit = useSubmit();
  const navigation = useNavigation();
  const pending = navigation.state !== "idle" && navigation.formData?.get("intent") === "sync_transactions";
  return (
    <>
      <button type="button" title="Fetch new transactions from every linked bank" disabled={pending} onClick={() => submit({ intent: "sync_transactions" }, { method: "post" })} style={toolBtn}>
        <RefreshCw size={14} aria-hidden="true" style={{ animation: pending ? "tb-spin 1s linear infinite" : undefined }} />
        {pending ? "Syncing…" : "Sync transactions"}
      </button>
      <BusyNote text={pending ? "Syncing…" : ""} />
    </>
  );
}

function FilterBar({ data, write, more, setMore, onReset }: { data: TxData; write: (c: Record<string, string>) => void; more: boolean; setMore: (v: boolean) => void; onReset: () => void }) {
  const f = data.filter;
  const [text, setText] = useState(f.q);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const writeRef = useRef(write);
  writeRef.current = write;
  useEffect(() => setText(f.q), [f.q]);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const typed = (v: string) => {
    setText(v);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => writeRef.current({ q: v }), 300);
  };
  const sel = { padding: "5px 8px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.canvasRaised, color: tb.ink1, fontSize: fs(12) } as const;
  return (
    <div style={{ marginTop: 16 }}>
      <div role="search" style={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 10 }}>
        <input aria-label="Search transactions" placeholder="Search merchant or category…" value={text} onChange={(e) => typed(e.target.value)} style={{ ...sel, minWidth: 240 }} />
        <AccountPicker accounts={data.accounts} value={f.account} onPick={(id) => write({ account: id })} />
        <div role="group" aria-label="Direction filter" style={{ display: "flex", gap: 2 }}>
          {([["all", "All"], ["in", "In"], ["out", "Out"]] as const).map(([v, l]) => <button key={v} type="button" aria-pressed={f.direction === v} onClick={() => write({ direction: v === "all" ? "" : v })} style={chipBtn(f.direction === v)}>{l}</button>)}
        </div>
        <div role="group" aria-label="Frequency filter" style={{ display: "flex", gap: 2 }}>
          {([["any", "Any"], ["recurring", "Recurring"], ["one_off", "One-off"]] as const).map(([v, l]) => <button key={v} type="button" aria-pressed={f.frequency === v} onClick={() => write({ frequency: v === "any" ? "" : v })} style={chipBtn(f.frequency === v)}>{l}</button>)}
        </div>
        <span data-transactions-matches="" style={{ fontSize: fs(12), color: tb.ink2 }}>{countOf(f.totalRows, "match", "matches")}</span>
        <button type="button" onClick={onReset} style={chipBtn(false)}>RESET</button>
        <button type="button" aria-expanded={more} onClick={() => setMore(!more)} style={chipBtn(more)}>{more ? <ChevronDown size={12} aria-hidden="true" /> : <ChevronRight size={12} aria-hidden="true" />}More filters</button>
      </div>
      {more && (
        <div style={{ display: "flex", flexWrap: "wrap", gap: 12, marginTop: 10, fontSize: fs(12) }}>
          <label>Range{" "}
            <select value={f.preset} onChange={(e) => write({ range: e.target.value })} style={sel}>
              {RANGES.map((r) => <option key={r} value={r}>{RANGE_LABELS[r]}</option>)}
            </select>
          </label>
          {f.preset === "custom" && (
            <>
              <label>Start <input type="date" value={f.customStart} onChange={(e) => write({ start: e.target.value })} style={sel} /></label>
              <label>End <input type="date" value={f.customEnd} onChange={(e) => write({ end: e.target.value })} style={sel} /></label>
            </>
          )}
          <label>Tax tag{" "}
            <select value={f.tax} onChange={(e) => write({ tax: e.target.value })} style={sel}>
              <option value="">Any</option>
              <option value="any">Tagged (any)</option>
              <option value="none">Untagged</option>
              {data.taxCategories.map((c) => <option key={c.id} value={c.id}>{c.label}</option>)}
            </select>
          </label>
          <label>View{" "}
            <select value={f.view} onChange={(e) => write({ view: e.target.value === "active" ? "" : e.target.value })} style={sel}>
              <option value="active">Active (default)</option>
              <option value="excluded">Excluded + transfers</option>
              <option value="all">All (incl. excluded + transfers)</option>
            </select>
          </label>
        </div>
      )}
    </div>
  );
}

function AccountPicker({ accounts, value, onPick }: { accounts: TxData["accounts"]; value: string; onPick: (id: string) => void }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const current = accounts.find((a) => a.id === value);
  const name = (a: TxData["accounts"][number]) => (a.mask ? `${a.name} ····${a.mask}` : a.name);
  useEffect(() => {
    if (!open) return;
    const down = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        setOpen(false);
        button.current?.focus();
      }
    };
    document.addEventListener("mousedown", down);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("mousedown", down);
      document.removeEventListener("keydown", key);
    };
  }, [open]);
  const choose = (id: string) => {
    setOpen(false);
    onPick(id);
    button.current?.focus();
  };
  const item = (id: string, label: string) => (
    <li key={id || "all"} role="option" aria-selected={value === id}>
      <button type="button" onClick={() => choose(id)} style={{ display: "flex", width: "100%", gap: 8, padding: "6px 10px", background: "none", border: 0, color: tb.ink1, cursor: "pointer", textAlign: "left", fontSize: fs(12) }}>
        <span aria-hidden="true" style={{ width: 12 }}>{value === id ? "✓" : ""}</span>{label}
      </button>
    </li>
  );
  return (
    <div ref={box} style={{ position: "relative" }}>
      <button ref={button} type="button" aria-haspopup="listbox" aria-expanded={open} onClick={() => setOpen(!open)} style={chipBtn(value !== "")}>
        <span style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2 }}>ACCT</span>{current ? name(current) : "All accounts"}
      </button>
      {open && (
        <ul role="listbox" aria-label="Account" style={{ position: "absolute", zIndex: 20, top: "110%", left: 0, minWidth: 240, listStyle: "none", margin: 0, padding: 4, background: tb.canvasElevated, border: `1px solid ${tb.border}`, borderRadius: 10, boxShadow: tb.elev2 }}>
          {item("", "All accounts")}
          {accounts.map((a) => item(a.id, name(a)))}
        </ul>
      )}
    </div>
  );
}
