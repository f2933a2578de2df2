// Categorisation dialogs: pattern suggestions, AI Sort, a rule from a category change,
// and the merchant summary.
import { Sparkles, Wand2, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { BusyNote } from "../../components";
import { formatDollars, formatMoney, MINUS } from "../../format/money";
import { useIntent, valueOf, type Outcome } from "../../app/intent";
import { ipc } from "../../ipc/client";
import { reportIpcError } from "../../ipc/errors";
import { readOr } from "../../ipc/reads";
import { pushToast } from "../../ipc/toasts";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import {
  acceptAll, acceptHigh, aiErrorText, aiFooter, assignments, merchantSummary, ninetyDays, otherMatches, previewText, rejectAll, reviewRows, reviewText, ruleFrom, type ReviewRow,
} from "./editRules";
import type { DateWindow, Txn } from "./logic";
import { Modal } from "./Modal";
import type { AiCategorySuggestion as AiSuggestion, Replies } from "../../ipc/replies";

type Applied = Outcome<Replies["transactions_apply_categorizations"]>;

// Signed as the table signs amounts: money out with a minus, money in with a plus.
const tableSigned = (cents: number, withCents: boolean) =>
  `${cents > 0 ? MINUS : cents < 0 ? "+" : ""}${formatMoney(Math.abs(cents), withCents ? { cents: true } : undefined)}`;

const btn = { display: "inline-flex", alignItems: "center", gap: 6, padding: "6px 12px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.surface, color: tb.ink1, cursor: "pointer", fontSize: fs(12) } as const;
const plural = (n: number, one: string, many: string) => `${n}${n === 1 ? one : many}`;
const windowArgs = (w: DateWindow) => ({ ...(w.start ? { startDate: w.start } : {}), ...(w.end ? { endDate: w.end } : {}) });
const CONF: Record<string, string> = { high: tb.emerald, medium: tb.amber, low: tb.ink3 };

function CloseButton({ onClick, disabled }: { onClick: () => void; disabled?: boolean }) {
  return <button type="button" aria-label="Close" onClick={onClick} disabled={disabled} style={{ background: "none", border: 0, color: tb.ink2, cursor: "pointer" }}><X size={16} aria-hidden="true" /></button>;
}

export function AutoCategorizeButton({ w, onChanged }: { w: DateWindow; onChanged: () => void }) {
  const [loading, setLoading] = useState(false);
  const [review, setReview] = useState<{ rows: ReviewRow[]; total: number; standard: string[] } | null>(null);
  const press = async () => {
    if (loading || review) return;
    setLoading(true);
    try {
      const r = await ipc.transactions_suggest_categorizations({ ...windowArgs(w), limit: 300 });
      if (r.suggestions.length === 0 && r.totalUncategorized === 0) pushToast({ kind: "info", title: "Nothing to categorize in this window.", ttlMs: 3500 });
      else setReview({ rows: reviewRows(r.suggestions), total: r.totalUncategorized, standard: r.standardCategories ?? [] });
    } catch (e) {
      reportIpcError(e, "Loading category suggestions");
    } finally {
      setLoading(false);
    }
  };
  return (
    <>
      <button type="button" onClick={() => void press()} disabled={loading} style={btn}
        title="Review categorization suggestions for uncategorized transactions. Confidence badges show how strong each match is; you can override or skip per-row before applying.">
        <Wand2 size={14} aria-hidden="true" />{loading ? "Loading…" : "Auto-categorize"}
      </button>
      <BusyNote text={loading ? "Loading…" : ""} />
      {review && <ReviewDialog init={review} onClose={() => setReview(null)} onChanged={onChanged} />}
    </>
  );
}

function ReviewDialog({ init, onClose, onChanged }: { init: { rows: ReviewRow[]; total: number; standard: string[] }; onClose: () => void; onChanged: () => void }) {
  const [rows, setRows] = useState(init.rows);
  const [rules, setRules] = useState(true);
  const [applying, setApplying] = useState(false);
  const applier = useIntent<Applied>();
  const n = assignments(rows).length;
  const apply = async () => {
    setApplying(true);
    try {
      const r = valueOf(await applier.run({ intent: "apply_categorizations", assignmentsJson: JSON.stringify(assignments(rows)), createRules: String(rules) }));
      pushToast({ kind: "success", title: `Applied ${plural(r.applied, " category", " categories")}.`, message: r.rulesCreated > 0 ? `Created ${plural(r.rulesCreated, " rule", " rules")} for future transactions.` : undefined, ttlMs: 4500 });
      onChanged();
      onClose();
    } catch (e) {
      reportIpcError(e, "Applying categorizations");
    } finally {
      setApplying(false);
    }
  };
  return (
    <Modal label="Auto-categorize transactions" onClose={onClose} locked={applying} width={900}>
      <div style={{ display: "flex", justifyContent: "space-between" }}>
        <h2 style={{ fontFamily: tb.serif, fontWeight: 400, margin: 0 }}>Auto-categorize transactions</h2>
        <CloseButton onClick={onClose} disabled={applying} />
      </div>
      <p style={{ color: tb.ink2, fontSize: fs(13) }}>{reviewText(rows.length, init.total)}</p>
      <div style={{ display: "flex", gap: 6 }}>
        <button type="button" onClick={() => setRows(acceptHigh(rows))} style={btn}>Accept high-confidence only</button>
        <button type="button" onClick={() => setRows(acceptAll(rows))} style={btn}>Accept all</button>
        <button type="button" onClick={() => setRows(rejectAll(rows))} style={btn}>Reject all</button>
      </div>
      {rows.length > 0 && (
        <table style={{ width: "100%", marginTop: 12, fontSize: fs(12), borderCollapse: "collapse" }}>
          <thead><tr><th scope="col"><span style={{ position: "absolute", width: 1, height: 1, overflow: "hidden", clip: "rect(0 0 0 0)" }}>Accept</span></th><th scope="col">Date</th><th scope="col">Merchant</th><th scope="col">Suggested</th><th scope="col">Why</th><th scope="col">Amount</th></tr></thead>
          <tbody>
            {rows.map((r, i) => {
              const names = [...new Set([...init.standard, ...(r.chosen ? [r.chosen] : []), r.s.suggestedCategory])].sort();
              const set = (p: Partial<ReviewRow>) => setRows(rows.map((x, k) => (k === i ? { ...x, ...p } : x)));
              return (
                <tr key={r.s.id} style={{ borderTop: `1px solid ${tb.borderRow}` }}>
                  <td><input type="checkbox" aria-label={`Accept suggestion for ${r.s.merchant}`} checked={r.accepted} onChange={(e) => set({ accepted: e.target.checked })} /></td>
                  <td>{r.s.dateIso}</td>
                  <td>{r.s.merchant}</td>
                  <td>
                    <select aria-label={`Category for ${r.s.merchant}`} value={r.chosen ?? ""} onChange={(e) => set({ chosen: e.target.value || null })}>
                      <option value="">— skip —</option>
                      {names.map((c) => <option key={c} value={c}>{c}</option>)}
                    </select>
                  </td>
                  <td><span style={{ padding: "1px 6px", borderRadius: 6, background: `color-mix(in srgb, ${CONF[r.s.confidence]} 18%, transparent)` }}>{r.s.confidence}</span> {r.s.reason}</td>
                  <td>{tableSigned(r.s.amountCents, false)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      <div style={{ display: "flex", alignItems: "center", gap: 10, marginTop: 14 }}>
        <label style={{ flex: 1, fontSize: fs(12) }}><input type="checkbox" checked={rules} onChange={(e) => setRules(e.target.checked)} /> Also create rules so future imports auto-categorize</label>
        <button type="button" onClick={onClose} disabled={applying} style={btn}>Cancel</button>
        <button type="button" onClick={() => void apply()} disabled={n === 0 || applying} style={{ ...btn, borderColor: tb.emerald }}>
          {applying ? "Applying…" : `Apply ${plural(n, " category", " categories")}`}
        </button>
        <BusyNote text={applying ? "Applying…" : ""} />
      </div>
    </Modal>
  );
}

export function AiSortDialog({ w, onClose, onChanged }: { w: DateWindow; onClose: () => void; onChanged: () => void }) {
  const [reply, setReply] = useState<{ totalCandidates: number; aiProcessed: number; model?: string | null } | null>(null);
  const [list, setList] = useState<AiSuggestion[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [rules, setRules] = useState(true);
  const [busy, setBusy] = useState<Set<string>>(new Set());
  const [all, setAll] = useState(false);
  const applier = useIntent<Applied>();
  const asked = useRef(false);
  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    ipc.transactions_ai_categorize(windowArgs(w))
      .then((r) => {
        setReply(r);
        setList(r.suggestions ?? []);
      })
      .catch((e) => setError(aiErrorText(e)));
  }, [w]);
  const accept = async (s: AiSuggestion) => {
    if (busy.has(s.id)) return;
    setBusy(new Set(busy).add(s.id));
    try {
      valueOf(await applier.run({ intent: "apply_categorizations", assignmentsJson: JSON.stringify([{ id: s.id, category: s.suggestedCategory }]), createRules: String(rules) }));
      setList((l) => l.filter((x) => x.id !== s.id));
      onChanged();
    } catch (e) {
      reportIpcError(e, "Accepting AI suggestion");
    } finally {
      setBusy((b) => {
        const n = new Set(b);
        n.delete(s.id);
        return n;
      });
    }
  };
  const acceptEvery = async () => {
    if (all || list.length === 0) return;
    setAll(true);
    try {
      valueOf(await applier.run({ intent: "apply_categorizations", assignmentsJson: JSON.stringify(list.map((s) => ({ id: s.id, category: s.suggestedCategory }))), createRules: String(rules) }));
      setList([]);
      onChanged();
    } catch (e) {
      reportIpcError(e, "Accepting AI suggestions");
    } finally {
      setAll(false);
    }
  };
  const foot = reply ? aiFooter(reply.aiProcessed, reply.totalCandidates, reply.model) : null;
  const amount = (c: number) => tableSigned(c, Math.abs(c) < 100_000);
  return (
    <Modal label="Suggested categories" onClose={onClose} width={760}>
      <div style={{ display: "flex", justifyContent: "space-between" }}>
        <div>
          <div style={{ display: "flex", alignItems: "center", gap: 6, color: tb.emerald, fontSize: fs(11) }}><Sparkles size={12} aria-hidden="true" />AI Sort</div>
          <h2 style={{ fontFamily: tb.serif, fontWeight: 400, margin: "4px 0 0" }}>Suggested categories</h2>
        </div>
        <CloseButton onClick={onClose} />
      </div>
      {!reply && !error && <p role="status">Asking the model to sort your long-tail transactions…</p>}
      {error && (
        <div role="alert" style={{ marginTop: 12 }}>
          <b>AI Sort unavailable</b>
          <p style={{ color: tb.ink2 }}>{error}</p>
        </div>
      )}
      {reply && list.length > 0 && (
        <>
          <div style={{ display: "flex", alignItems: "center", gap: 10, marginTop: 12 }}>
            <label style={{ flex: 1, fontSize: fs(12) }}><input type="checkbox" checked={rules} onChange={(e) => setRules(e.target.checked)} /> Also create rules for accepted merchants so future imports auto-categorize</label>
            <button type="button" onClick={() => void acceptEvery()} disabled={all} style={btn}>{all ? "Accepting…" : `Accept all (${list.length})`}</button>
          </div>
          <ul style={{ listStyle: "none", padding: 0 }}>
            {list.map((s) => {
              const b = all || busy.has(s.id);
              return (
                <li key={s.id} style={{ padding: "10px 0", borderTop: `1px solid ${tb.borderRow}`, fontSize: fs(12) }}>
                  <div style={{ display: "flex", gap: 10 }}><b>{s.merchant}</b><span style={{ color: tb.ink2 }}>{s.dateIso}</span><span>{amount(s.amountCents)}</span></div>
                  <div>{s.currentCategory ?? "Uncategorized"} → <b>{s.suggestedCategory}</b> <span style={{ color: CONF[s.confidence] ?? tb.ink3 }}>{s.confidence}</span></div>
                  {s.reason && <div style={{ color: tb.ink2 }}>“{s.reason}”</div>}
                  <div style={{ display: "flex", gap: 6, marginTop: 4 }}>
                    <button type="button" disabled={b} onClick={() => void accept(s)} style={btn}>{b ? "Accepting…" : "Accept"}</button>
                    <button type="button" onClick={() => setList((l) => l.filter((x) => x.id !== s.id))} style={btn}>Dismiss</button>
                  </div>
                </li>
              );
            })}
          </ul>
        </>
      )}
      {reply && list.length === 0 && (
        <p>{reply.totalCandidates === 0 ? "Nothing to sort — every transaction in this window already has a category." : "All suggestions handled. Run again to look for more."}</p>
      )}
      {foot && (
        <p style={{ fontSize: fs(11), color: tb.ink2 }}>{foot.line}{foot.rerun ? <><br />{foot.rerun}</> : null}</p>
      )}
    </Modal>
  );
}

export interface RuleRequest {
  merchantName: string | null;
  rawDescription: string | null;
  category: string;
  // The row's own date: the preview leaves the row out when it is in the window.
  date?: string | null;
}

export function RuleDialog({ req, onClose, onChanged }: { req: RuleRequest; onClose: () => void; onChanged: () => void }) {
  const rule = ruleFrom(req.merchantName, req.rawDescription, req.category);
  const [preview, setPreview] = useState<{ matched: number; scanned: number } | null>(null);
  const [creating, setCreating] = useState(false);
  const creator = useIntent<Outcome<Replies["rules_create"]>>();
  useEffect(() => {
    if (!rule) {
      onClose();
      return;
    }
    let live = true;
    void readOr(ipc.rules_preview_matches({ condition: rule.condition, ...ninetyDays(), limit: 500 }), { matched: 0, scanned: 0 }, "Previewing the rule's matches", "optional")
      .then((p) => {
        if (!live) return;
        const w = ninetyDays();
        const d = (req.date ?? "").slice(0, 10);
        setPreview(p && { ...p, matched: otherMatches(p.matched, d >= w.startDate && d <= w.endDate) });
      });
    return () => {
      live = false;
    };
    // One preview per rule.
  }, [rule?.name]);
  if (!rule) return null;
  const c = rule.condition.all_of[0];
  const create = async () => {
    setCreating(true);
    try {
      valueOf(await creator.run({ intent: "create_rule", ruleJson: JSON.stringify(rule) }));
      // The rule applies to the rows already there at once, as the preview promised.
      const ran = await readOr(ipc.rules_apply_all_retroactive(), null, "Applying the new rule", "optional");
      const applied = ran?.applied ?? 0;
      pushToast({ kind: "success", title: "Rule created", message: `${c.value} → ${req.category}${ran ? ` · ${applied} ${applied === 1 ? "transaction" : "transactions"} categorized now` : ""}`, ttlMs: 4000 });
      onClose();
      onChanged();
    } catch (e) {
      reportIpcError(e, "Creating rule");
    } finally {
      setCreating(false);
    }
  };
  return (
    <Modal label="Suggest a rule" onClose={onClose} locked={creating} width={520}>
      <h2 style={{ fontFamily: tb.serif, fontWeight: 400, margin: 0 }}>Make this a rule?</h2>
      <p>Always categorize transactions where{c.field === "merchant_name" ? " merchant" : " description"}{c.op === "equals_ci" ? " matches" : " contains"} {c.value} as <b>{req.category}</b>?</p>
      <p role="status" data-rule-preview="" style={{ color: tb.ink2, fontSize: fs(13) }}>{preview ? previewText(preview.matched, preview.scanned) : "Scanning recent transactions…"}</p>
      <p style={{ color: tb.ink2, fontSize: fs(12) }}>You can edit or delete this rule anytime on Auto-tag rules.</p>
      <div style={{ display: "flex", justifyContent: "flex-end", gap: 8 }}>
        <button type="button" onClick={onClose} disabled={creating} style={btn}>Skip</button>
        <button type="button" onClick={() => void create()} disabled={creating} style={{ ...btn, borderColor: tb.emerald }}>{creating ? "Creating…" : "Create rule"}</button>
      </div>
    </Modal>
  );
}

export function MerchantSummary({ label, rows, onClose }: { label: string; rows: Txn[]; onClose: () => void }) {
  const s = merchantSummary(rows, label);
  const money = (cents: number) => `${cents < 0 ? MINUS : ""}${formatDollars(Math.abs(cents) / 100)}`;
  return (
    <Modal label={`Merchant summary for ${label}`} onClose={onClose} width={560}>
      <div style={{ display: "flex", justifyContent: "space-between" }}>
        <h2 style={{ fontFamily: tb.serif, fontWeight: 400, margin: 0 }}>{label}</h2>
        <CloseButton onClick={onClose} />
      </div>
      <dl style={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 12 }}>
        <div><dt style={{ fontSize: fs(11), color: tb.ink2 }}>Transactions</dt><dd style={{ margin: 0 }}>{s.count}</dd></div>
        <div><dt style={{ fontSize: fs(11), color: tb.ink2 }}>Total outflow</dt><dd data-merchant-out="" style={{ margin: 0, color: tb.rose }}>{s.outText}</dd></div>
        <div><dt style={{ fontSize: fs(11), color: tb.ink2 }}>Total inflow</dt><dd data-merchant-in="" style={{ margin: 0, color: tb.emerald }}>{s.inText}</dd></div>
      </dl>
      <h3 style={{ fontSize: fs(13) }}>Top categories</h3>
      {s.count === 0 ? <p>No category mapping yet.</p> : (
        <ul style={{ fontSize: fs(12) }}>{s.top.map((c) => <li key={c.name}>{c.name} · {c.count} · {formatDollars(c.cents / 100)}</li>)}</ul>
      )}
      <h3 style={{ fontSize: fs(13) }}>Latest transactions</h3>
      <ul style={{ fontSize: fs(12) }}>{s.latest.map((t) => <li key={t.id}>{t.date.slice(0, 10)} · {t.effectiveCategory || "—"} · {money(t.amountCents)}</li>)}</ul>
    </Modal>
  );
}
