// A row with its details panel, splits and tags editors; the bulk bar; transfer suggestions.
import { ChevronDown, ChevronRight } from "lucide-react";
import { useEffect, useState } from "react";
import { useFetcher, useNavigate } from "react-router";

import { MINUS } from "../../format/money";
import { SPENDING_CATEGORIES } from "../../format/categories";
import { useIntent, valueOf, type Outcome } from "../../app/intent";
import { ipc } from "../../ipc/client";
import { reportIpcError } from "../../ipc/errors";
import { readOr } from "../../ipc/reads";
import { pushToast } from "../../ipc/toasts";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import type { RuleRequest } from "./Categorize";
import { pairOf, splitAmountText, splitMoney, splitsPayload, splitsProblem, splitsSum, type SplitRow } from "./editRules";
import { accountChip, avatar, categoryColor, ledeMoney, merchantLabel, rowDate, rowLabel, signedAmount, type AccountLite, type ItemLite, type Txn } from "./logic";
import type { TxData } from "./TransactionsPage";
import type { TransferSuggestion as Suggestion } from "../../ipc/replies";
export type { TransferSuggestion as Suggestion } from "../../ipc/replies";

const small = { display: "inline-flex", alignItems: "center", gap: 4, padding: "4px 10px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.surface, color: tb.ink1, cursor: "pointer", fontSize: fs(12) } as const;
const sel = { padding: "5px 8px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.canvasRaised, color: tb.ink1, fontSize: fs(12) } as const;

export function TransactionRow({ t, selected, onSelect, accounts, items, data, onRule, onMerchant, grid }: {
  t: Txn; selected: boolean; onSelect: () => void; accounts: Map<string, AccountLite>; items: Map<number, ItemLite>; data: TxData;
  onRule: (r: RuleRequest) => void; onMerchant: (label: string) => void; grid: React.CSSProperties;
}) {
  const fetcher = useFetcher();
  const [open, setOpen] = useState(false);
  const pending = fetcher.state !== "idle" ? fetcher.formData : undefined;
  const userCategory = pending?.has("userCategory") ? String(pending.get("userCategory")) || null : t.userCategory ?? null;
  const taxCategory = pending?.has("taxCategory") ? String(pending.get("taxCategory")) || null : t.taxCategory ?? null;
  const excluded = pending?.has("excluded") ? pending.get("excluded") === "true" : !!t.excluded;
  const shownCat = userCategory || t.effectiveCategory || "Uncategorized";
  const label = rowLabel(t);
  const av = avatar(label);
  const chip = accountChip(t, accounts, items);
  const submit = (fields: Record<string, string>) => fetcher.submit({ intent: "set_overlay", transactionId: t.id, ...fields }, { method: "post" });
  return (
    <>
      <div role="row" data-txn-id={t.id} style={grid}>
        <div role="cell"><button type="button" aria-pressed={selected} aria-label={selected ? "Deselect row" : "Select row"} onClick={onSelect} style={{ background: "none", border: 0, color: tb.ink1, cursor: "pointer" }}>{selected ? "☑" : "☐"}</button></div>
        <div role="cell" style={{ fontFamily: tb.mono, fontSize: fs(11), color: tb.ink2 }}>{rowDate(t.date)}</div>
        <div role="cell" style={{ display: "flex", alignItems: "center", gap: 8, minWidth: 0 }}>
          <span aria-hidden="true" style={{ width: 26, height: 26, borderRadius: "50%", background: av.color, color: "#10151c", display: "grid", placeItems: "center", fontSize: fs(10), fontWeight: 600, flex: "none" }}>{av.text}</span>
          <button type="button" onClick={() => onMerchant(label)} style={{ background: "none", border: 0, color: tb.ink1, cursor: "pointer", padding: 0, textAlign: "left", overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{label}</button>
          {t.pending && <span style={{ fontSize: fs(10), color: tb.amber }}>Pending</span>}
          {t.isTransfer && <span style={{ fontSize: fs(10), color: tb.teal }}>Transfer</span>}
        </div>
        <div role="cell" style={{ minWidth: 0 }}>
          <button type="button" aria-label={`Category: ${shownCat}. Click to edit.`} onClick={() => setOpen(!open)} style={{ ...small, background: "transparent", maxWidth: "100%", overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>
            <span aria-hidden="true" style={{ width: 8, height: 8, borderRadius: "50%", background: categoryColor(userCategory || t.effectiveCategory) }} />{shownCat}
          </button>
        </div>
        <div role="cell" title={chip.title} style={{ fontSize: fs(12), color: tb.ink2, minWidth: 0, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{chip.text}</div>
        <div role="cell" data-amount-cell="" style={{ textAlign: "right", whiteSpace: "nowrap", color: t.amountCents <= 0 ? tb.emerald : tb.ink1 }}>{signedAmount(t.amountCents)}</div>
        <div role="cell"><button type="button" aria-label={open ? "Collapse details" : "Expand details"} aria-expanded={open} onClick={() => setOpen(!open)} style={{ background: "none", border: 0, color: tb.ink2, cursor: "pointer" }}>{open ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}</button></div>
      </div>
      {open && (
        <Details t={t} data={data} userCategory={userCategory} taxCategory={taxCategory} excluded={excluded} busy={!!pending}
          onCategory={(v) => {
            submit({ userCategory: v });
            if (v && v !== (t.userCategory ?? "") && ((t.merchantName ?? "").trim() || (t.rawDescription ?? "").trim()))
              onRule({ merchantName: t.merchantName ?? null, rawDescription: t.rawDescription ?? null, category: v, date: t.date });
          }}
          onTax={(v) => submit({ taxCategory: v })} onExcluded={(v) => submit({ excluded: String(v) })} />
      )}
    </>
  );
}

function Details({ t, data, userCategory, taxCategory, excluded, busy, onCategory, onTax, onExcluded }: {
  t: Txn; data: TxData; userCategory: string | null; taxCategory: string | null; excluded: boolean; busy: boolean;
  onCategory: (v: string) => void; onTax: (v: string) => void; onExcluded: (v: boolean) => void;
}) {
  const [editor, setEditor] = useState<"splits" | "tags" | null>(null);
  const [adding, setAdding] = useState(false);
  const linkFetcher = useFetcher();
  // The list carries no goal link, so the choice starts blank and shows what was picked here.
  const [goalChoice, setGoalChoice] = useState("");
  const navigate = useNavigate();
  const known = new Set<string>([...SPENDING_CATEGORIES, ...data.userCategoryNames]);
  const custom = t.effectiveCategory && !known.has(t.effectiveCategory) ? t.effectiveCategory : null;
  const label = rowLabel(t);
  const billMaker = useIntent<Outcome<void>>();
  const recurring = async () => {
    if (adding) return;
    setAdding(true);
    try {
      valueOf(await billMaker.run({ intent: "create_recurring_bill", label, date: t.date, amountCents: String(t.amountCents) }));
      pushToast({ kind: "success", title: `Recurring bill created for "${label}".`, message: "Visible in Budget & Bills — adjust cadence and amount class there." });
    } catch (e) {
      reportIpcError(e, "Create recurring bill");
    } finally {
      setAdding(false);
    }
  };
  return (
    <div role="row" data-details-for={t.id} style={{ padding: "12px 16px 16px 52px", background: tb.canvasRaised, borderBottom: `1px solid ${tb.borderRow}`, cursor: busy ? "wait" : undefined }}>
      <div role="cell">
      <div style={{ display: "flex", flexWrap: "wrap", gap: 16, alignItems: "flex-end", fontSize: fs(12) }}>
        <label>Category<br />
          <select aria-label="Spending category" value={userCategory ?? ""} onChange={(e) => onCategory(e.target.value)} style={sel}>
            <option value="">Uncategorized</option>
            {SPENDING_CATEGORIES.map((c) => <option key={c} value={c}>{c}</option>)}
            {data.userCategoryNames.filter((c) => !(SPENDING_CATEGORIES as readonly string[]).includes(c)).map((c) => <option key={`u-${c}`} value={c}>{c}</option>)}
            {custom && <option value={custom}>{custom} (custom)</option>}
          </select>
        </label>
        <label>Tax tag<br />
          <select aria-label="Tax category" value={taxCategory ?? ""} onChange={(e) => onTax(e.target.value)} style={sel}>
            <option value="">—</option>
            {data.taxCategories.map((c) => <option key={c.id} value={c.id}>{c.label}</option>)}
          </select>
        </label>
        <div>Include in totals<br />
          <button type="button" aria-pressed={!excluded} onClick={() => onExcluded(!excluded)} style={{ ...small, color: excluded ? tb.amber : tb.emerald }}>{excluded ? "Excluded" : "Included"}</button>
        </div>
        <div>Actions<br />
          <span style={{ display: "flex", gap: 6 }}>
            <button type="button" aria-pressed={editor === "splits"} onClick={() => setEditor(editor === "splits" ? null : "splits")} style={small}>Splits</button>
            <button type="button" aria-pressed={editor === "tags"} onClick={() => setEditor(editor === "tags" ? null : "tags")} style={small}>Tags</button>
            <button type="button" onClick={() => void recurring()} disabled={adding} style={small}>{adding ? "Adding…" : "Recurring"}</button>
            <button type="button" onClick={() => navigate(`/rules?merchant=${encodeURIComponent(label)}`)} style={small}>Rule</button>
            {t.isTransfer && (
              <button type="button" onClick={() => linkFetcher.submit({ intent: "unmark_transfer_pair", transactionId: t.id }, { method: "post" })} style={{ ...small, borderColor: tb.teal }}>Unmark transfer</button>
            )}
          </span>
        </div>
        {data.goals.length > 0 && (
          <label>Count toward goal<br />
            <select aria-label="Count toward goal" value={goalChoice} style={sel}
              onChange={(e) => {
                const v = e.target.value;
                setGoalChoice(v);
                if (v === "") return;
                const goalId = v === "none" ? "" : v;
                linkFetcher.submit({ intent: "link_goal", transactionId: t.id, goalId, goalName: data.goals.find((g) => g.id === goalId)?.name ?? "" }, { method: "post" });
              }}>
              <option value="">Choose a goal…</option>
              {data.goals.map((g) => <option key={g.id} value={g.id}>{g.name}</option>)}
              <option value="none">No goal</option>
            </select>
          </label>
        )}
      </div>
      {editor === "splits" && <SplitsEditor t={t} onClose={() => setEditor(null)} />}
      {editor === "tags" && <TagsEditor t={t} tags={data.tags} onClose={() => setEditor(null)} />}
      </div>
    </div>
  );
}

function SplitsEditor({ t, onClose }: { t: Txn; onClose: () => void }) {
  const fetcher = useFetcher();
  const total = Math.abs(t.amountCents);
  const [rows, setRows] = useState<SplitRow[] | null>(null);
  const [shownProblem, setShownProblem] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    const stored = ipc.transactions_splits_list({ parentTxnId: t.id })
      .then((s) => (s && s.length ? s.map((x) => ({ category: x.category, amount: splitAmountText(x.amountCents), note: x.note ?? "" })) : null));
    void readOr(stored, null, "Loading the stored splits", "optional")
      .then((r) => live && setRows(r ?? [{ category: "", amount: splitAmountText(total), note: "" }]));
    return () => {
      live = false;
    };
  }, [t.id, total]);
  if (!rows) return <p role="status">Loading…</p>;
  const problem = splitsProblem(rows, total);
  const set = (i: number, patch: Partial<SplitRow>) => setRows(rows.map((r, k) => (k === i ? { ...r, ...patch } : r)));
  const save = (json: string) => fetcher.submit({ intent: "replace_splits", parentTxnId: t.id, splitsJson: json }, { method: "post" });
  return (
    <section aria-label={`Splits for ${ledeMoney(total)}`} style={{ marginTop: 12, padding: 12, border: `1px solid ${tb.border}`, borderRadius: 10 }}>
      <div style={{ display: "flex", justifyContent: "space-between" }}>
        <b style={{ fontSize: fs(12) }}>Splits for {ledeMoney(total)}</b>
        <button type="button" onClick={onClose} style={small}>Close splits</button>
      </div>
      {rows.map((r, i) => (
        <div key={i} data-split-row={i} style={{ display: "flex", gap: 6, marginTop: 6 }}>
          <input aria-label="Category" placeholder="Category" value={r.category} onChange={(e) => set(i, { category: e.target.value })} style={sel} />
          <input aria-label="Amount ($)" placeholder="0.00" inputMode="decimal" value={r.amount} onChange={(e) => set(i, { amount: e.target.value })} style={sel} />
          <input aria-label="Note (optional)" placeholder="Note (optional)" value={r.note} onChange={(e) => set(i, { note: e.target.value })} style={sel} />
          <button type="button" aria-label="Remove split" onClick={() => setRows(rows.filter((_, k) => k !== i))} style={small}>×</button>
        </div>
      ))}
      <div style={{ display: "flex", gap: 8, alignItems: "center", marginTop: 8, fontSize: fs(12) }}>
        <button type="button" onClick={() => setRows([...rows, { category: "", amount: splitAmountText(Math.max(0, total - splitsSum(rows))), note: "" }])} style={small}>+ Add row</button>
        <span data-splits-sum="">Σ {splitMoney(splitsSum(rows))} / {splitMoney(total)}</span>
      </div>
      {(shownProblem ?? problem) && <p role="alert" style={{ color: tb.ink1, borderLeft: `3px solid ${tb.rose}`, paddingLeft: 8, fontSize: fs(12) }}>{problem ?? shownProblem}</p>}
      <div style={{ display: "flex", gap: 8, marginTop: 8 }}>
        <button type="button" aria-disabled={!!problem} style={{ ...small, borderStyle: problem ? "dashed" : "solid" }} onClick={() => {
          if (problem) {
            setShownProblem(problem);
            return;
          }
          save(JSON.stringify(splitsPayload(rows)));
          onClose();
        }}>Save splits</button>
        <button type="button" onClick={() => {
          save("[]");
          onClose();
        }} style={small}>Clear all</button>
      </div>
    </section>
  );
}

function TagsEditor({ t, tags, onClose }: { t: Txn; tags: { id: number; label: string }[]; onClose: () => void }) {
  const tagFetcher = useFetcher();
  const createFetcher = useFetcher();
  const [attached, setAttached] = useState<number[] | null>(null);
  const [q, setQ] = useState("");
  const [fresh, setFresh] = useState("");
  // Deleting is a mode of its own, so a click meant to attach never deletes.
  const [deleting, setDeleting] = useState(false);
  useEffect(() => {
    let live = true;
    void readOr(ipc.transactions_tags_for_txn({ txnId: t.id }), [], "Loading the transaction's tags", "optional")
      .then((r) => r.map((x) => x.id))
      .then((ids) => live && setAttached(ids));
    return () => {
      live = false;
    };
  }, [t.id]);
  if (!attached) return <p role="status">Loading…</p>;
  const shown = tags.filter((x) => x.label.toLowerCase().includes(q.toLowerCase()));
  const toggle = (id: number) => {
    const next = attached.includes(id) ? attached.filter((x) => x !== id) : [...attached, id];
    setAttached(next);
    tagFetcher.submit({ intent: "set_tags_for_txn", txnId: t.id, tagIdsJson: JSON.stringify(next) }, { method: "post" });
  };
  const remove = (x: { id: number; label: string }) => {
    if (!window.confirm(`Delete the tag “${x.label}” from every transaction?`)) return;
    setAttached(attached.filter((id) => id !== x.id));
    tagFetcher.submit({ intent: "delete_tag", tagId: String(x.id), label: x.label }, { method: "post" });
  };
  const create = () => {
    const label = fresh.trim();
    if (!label) return;
    createFetcher.submit({ intent: "create_tag", label }, { method: "post" });
    setFresh("");
  };
  return (
    <section aria-label="Tags" style={{ marginTop: 12, padding: 12, border: `1px solid ${tb.border}`, borderRadius: 10 }}>
      <div style={{ display: "flex", justifyContent: "space-between" }}>
        <b style={{ fontSize: fs(12) }}>Tags</b>
        <span style={{ display: "flex", gap: 6 }}>
          {tags.length > 0 && <button type="button" aria-pressed={deleting} onClick={() => setDeleting(!deleting)} style={small}>{deleting ? "Done deleting" : "Delete a tag…"}</button>}
          <button type="button" onClick={onClose} style={small}>Close tags</button>
        </span>
      </div>
      <input aria-label="Search tags" placeholder="Search tags…" value={q} onChange={(e) => setQ(e.target.value)} style={{ ...sel, marginTop: 6 }} />
      <div style={{ display: "flex", flexWrap: "wrap", gap: 6, marginTop: 6 }}>
        {shown.length === 0 ? <span style={{ fontSize: fs(12), color: tb.ink2 }}>No matching tags.</span> : shown.map((x) => (
          deleting ? (
            <button key={x.id} type="button" aria-label={`Delete tag ${x.label}`} onClick={() => remove(x)} style={{ ...small, borderColor: tb.rose, color: tb.rose }}>× {x.label}</button>
          ) : (
            <button key={x.id} type="button" aria-pressed={attached.includes(x.id)} onClick={() => toggle(x.id)} style={{ ...small, borderColor: attached.includes(x.id) ? tb.emerald : tb.border }}>{x.label}</button>
          )
        ))}
      </div>
      <div style={{ display: "flex", gap: 6, marginTop: 8 }}>
        <input aria-label="New tag" placeholder="New tag…" value={fresh} onChange={(e) => setFresh(e.target.value)} onKeyDown={(e) => e.key === "Enter" && create()} style={sel} />
        <button type="button" disabled={fresh.trim() === ""} onClick={create} style={small}>Create</button>
      </div>
    </section>
  );
}

export function BulkBar({ selection, accounts, taxCategories, userCategoryNames, onCancel }: {
  selection: Txn[]; accounts: Map<string, AccountLite>; taxCategories: { id: string; label: string }[]; userCategoryNames: string[]; onCancel: () => void;
}) {
  const fetcher = useFetcher();
  const [action, setAction] = useState<"bulk_set_tax" | "bulk_set_category">("bulk_set_tax");
  const [value, setValue] = useState("");
  const pair = pairOf(selection, accounts);
  const apply = () => {
    const form = new FormData();
    form.set("intent", action);
    for (const r of selection) form.append("transactionId", r.id);
    form.set(action === "bulk_set_tax" ? "taxCategory" : "userCategory", value);
    fetcher.submit(form, { method: "post" });
  };
  return (
    <div role="region" aria-label="Bulk actions" style={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 8, padding: 10, marginBottom: 10, borderRadius: 10, border: `1px solid ${tb.teal}` }}>
      <span style={{ fontSize: fs(12) }}>{selection.length} selected</span>
      <select aria-label="Bulk action" value={action} onChange={(e) => { setAction(e.target.value as typeof action); setValue(""); }} style={sel}>
        <option value="bulk_set_tax">Set tax tag…</option>
        <option value="bulk_set_category">Set spending category…</option>
      </select>
      <select aria-label="Bulk value" value={value} onChange={(e) => setValue(e.target.value)} style={sel}>
        <option value="">(clear)</option>
        {action === "bulk_set_tax"
          ? taxCategories.map((c) => <option key={c.id} value={c.id}>{c.label}</option>)
          : [...SPENDING_CATEGORIES, ...userCategoryNames.filter((c) => !(SPENDING_CATEGORIES as readonly string[]).includes(c))].map((c) => <option key={c} value={c}>{c}</option>)}
      </select>
      <button type="button" onClick={onCancel} style={small}>Cancel</button>
      <button type="button" onClick={apply} style={small}>Apply to {selection.length}</button>
      {pair && <button type="button" onClick={() => fetcher.submit({ intent: "mark_transfer_pair", ...pair }, { method: "post" })} style={{ ...small, borderColor: tb.teal }}>Mark as transfer pair</button>}
    </div>
  );
}

export function TransferSuggestions({ suggestions, rows, accounts }: { suggestions: Suggestion[]; rows: Txn[]; accounts: Map<string, AccountLite> }) {
  const fetcher = useFetcher();
  const [open, setOpen] = useState(false);
  const byId = new Map(rows.map((r) => [r.id, r]));
  const pairs = suggestions.filter((s) => byId.has(s.outflowId) && byId.has(s.inflowId));
  if (pairs.length === 0) return null;
  const leg = (kind: "Out" | "In", t: Txn) => {
    const a = t.accountId ? accounts.get(t.accountId) : undefined;
    return (
      <span style={{ display: "flex", gap: 8, fontSize: fs(12) }}>
        <b>{kind}</b><span>{rowDate(t.date)}</span><span>{merchantLabel(t)}</span>
        <span style={{ color: tb.ink2 }}>{a ? (a.mask ? `${a.name} ····${a.mask}` : a.name) : t.accountId}</span>
        <span>{kind === "In" ? `+${ledeMoney(Math.abs(t.amountCents))}` : `${MINUS}${ledeMoney(Math.abs(t.amountCents))}`}</span>
      </span>
    );
  };
  return (
    <section aria-label="Transfer suggestions" style={{ marginBottom: 10, borderRadius: 10, border: `1px solid ${tb.border}` }}>
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)} style={{ ...small, width: "100%", border: 0, background: "transparent" }}>
        {pairs.length} suggested transfer {pairs.length === 1 ? "pair" : "pairs"} <span style={{ color: tb.ink2 }}>across linked institutions</span>
      </button>
      {open && pairs.map((s) => (
        <div key={`${s.outflowId}-${s.inflowId}`} style={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 12, padding: "8px 12px", borderTop: `1px solid ${tb.borderRow}` }}>
          {leg("Out", byId.get(s.outflowId)!)}
          {leg("In", byId.get(s.inflowId)!)}
          <span title={`days apart=${s.daysApart} • amount ratio=${s.amountRatio.toFixed(3)}`} style={{ fontSize: fs(11), color: tb.ink2 }}>Conf {Math.round(100 * s.score)}%</span>
          <button type="button" onClick={() => fetcher.submit({ intent: "mark_transfer_pair", outflowId: s.outflowId, inflowId: s.inflowId }, { method: "post" })} style={small}>Mark as transfer</button>
        </div>
      ))}
    </section>
  );
}
