// "/rules": the ledger's categorisation rules as cards in priority order, with an inline
// editor, a dry-run preview, reordering by drag or keyboard, and a retroactive run.
import { GripVertical } from "lucide-react";
import { useEffect, useState } from "react";
import { useFetcher, useLoaderData, useRevalidator, type ActionFunctionArgs } from "react-router";

import { whenDatabaseOpen } from "../../app/boot";
import { StatTiles, SurfacePage } from "../../components";
import { countOf } from "../../format/count";
import { useNow } from "../../format/dates";
import { outcome, useIntent, valueOf, type Outcome } from "../../app/intent";
import { ipc } from "../../ipc/client";
import type { Replies } from "../../ipc/replies";
import { readOr } from "../../ipc/reads";
import { reportIpcError } from "../../ipc/errors";
import { pushToast } from "../../ipc/toasts";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { Btn, inputStyle } from "../settings/ui";
import {
  FIELDS, OPS, amountText, avatarColor, createdText, fieldWord, firingAge, freshForm, defaultPredicate, initials, kindOf, lastFiredText, moveItem, opWord,
  predicatesOf, quickValidate, reorderUpdates, reorderedTitle, ruleStats, runToast, toCondition, toForm, toInput, validateForm, valueText,
  type EditorForm, type RuleFiring, type Rule,
} from "./logic";

export async function rulesLoader() {
  await whenDatabaseOpen();
  const [rules, recentFirings, taxCategories] = await Promise.all([
    ipc.rules_list(),
    // Only feeds each rule's recent firing count, which shows none without it.
    readOr(ipc.rules_recent_firings(), [] as RuleFiring[], "Loading recent rule firings", "optional"),
    // The tax categories by name, for the action's picker.
    readOr(ipc.tax_list_taggable_categories(), [], "tax_list_taggable_categories", "optional"),
  ]);
  return { rules: rules ?? [], recentFirings, taxCategories: (taxCategories ?? []).map((c) => ({ id: c.id, label: c.label })) };
}

export async function rulesAction({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  const intent = String(form.get("intent") ?? "");
  const text = (k: string) => String(form.get(k) ?? "");
  const ruleId = text("ruleId");
  try {
    switch (intent) {
      case "create": {
        const name = text("name"), value = text("value"), cat = text("setUserCategory"), tax = text("setTaxCategory");
        const excluded = text("markExcluded") === "true";
        const problem = quickValidate(name, value, cat, tax, excluded);
        if (problem) {
          pushToast({ kind: "error", title: "Could not create rule", message: problem });
          return null;
        }
        const action: Record<string, unknown> = {};
        if (cat.trim()) action.set_user_category = cat.trim();
        if (tax.trim()) action.set_tax_category = tax.trim();
        if (excluded) action.mark_excluded = true;
        const input: Record<string, unknown> = {
          name: name.trim(), enabled: text("enabled") === "true",
          condition: { all_of: [{ field: text("field") || "merchant_name", op: text("op") || "contains_ci", value: value.trim() }] }, action,
        };
        if (text("priority").trim() !== "") input.priority = Number(text("priority").trim());
        try {
          const r = await ipc.rules_create({ input });
          pushToast({ kind: "success", title: `Created “${r.name}”`, ttlMs: 3000 });
        } catch (e) {
          reportIpcError(e, "Creating rule");
        }
        return null;
      }
      case "apply_all":
        return outcome(ipc.rules_apply_all_retroactive());
      case "toggle":
        if (!ruleId) return null;
        await ipc.rules_update({ ruleId, input: { enabled: text("enabled") === "true" } }).catch((e) => reportIpcError(e, "Updating rule"));
        return null;
      case "set_priority": {
        const p = Number(text("priority"));
        if (!ruleId || text("priority").trim() === "" || !Number.isFinite(p) || p < 0) return null;
        await ipc.rules_update({ ruleId, input: { priority: Math.floor(p) } }).catch((e) => reportIpcError(e, "Reordering rule"));
        return null;
      }
      case "reorder": {
        const payload = form.get("payload");
        if (typeof payload !== "string") return null;
        let order: { id: string; oldPriority: number }[];
        try {
          order = JSON.parse(payload);
          if (!Array.isArray(order)) throw new Error("not a list");
        } catch {
          pushToast({ kind: "error", title: "Reorder failed", message: "Bad payload." });
          return null;
        }
        let changed = 0;
        for (const u of reorderUpdates(order)) {
          try {
            await ipc.rules_update({ ruleId: u.ruleId, input: { priority: u.priority } });
            changed++;
          } catch (e) {
            reportIpcError(e, "Reordering rules");
            break;
          }
        }
        if (changed > 0) pushToast({ kind: "success", title: reorderedTitle(changed), ttlMs: 2500 });
        return null;
      }
      case "delete":
        if (!ruleId) return null;
        try {
          await ipc.rules_delete({ ruleId });
          pushToast({ kind: "success", title: "Rule deleted", ttlMs: 3000 });
        } catch (e) {
          reportIpcError(e, "Deleting rule");
        }
        return null;
      case "advanced_save": {
        const payload = form.get("payload");
        if (typeof payload !== "string" || payload === "") {
          pushToast({ kind: "error", title: "Could not save rule", message: "Missing payload." });
          return null;
        }
        let f: EditorForm;
        try {
          f = JSON.parse(payload);
        } catch {
          pushToast({ kind: "error", title: "Could not save rule", message: "Form payload is not valid JSON." });
          return null;
        }
        const problem = validateForm(f);
        if (problem) {
          pushToast({ kind: "error", title: "Could not save rule", message: problem });
          return null;
        }
        const input = toInput(f);
        if (f.editingRuleId) {
          try {
            await ipc.rules_update({ ruleId: f.editingRuleId, input });
            pushToast({ kind: "success", title: `Updated “${f.name.trim()}”`, ttlMs: 3000 });
          } catch (e) {
            reportIpcError(e, "Updating rule");
          }
        } else {
          try {
            await ipc.rules_create({ input });
            pushToast({ kind: "success", title: `Created “${f.name.trim()}”`, ttlMs: 3000 });
          } catch (e) {
            reportIpcError(e, "Creating rule");
          }
        }
        return null;
      }
    }
  } catch (e) {
    reportIpcError(e, "Updating rule");
    return null;
  }
  pushToast({ kind: "warning", title: `Unknown action "${intent}"`, ttlMs: 3000 });
  return null;
}

const box = { borderRadius: 10, border: `1px solid ${tb.borderRow}`, padding: 10, background: tb.canvasRaised } as const;
const mono = { fontFamily: tb.mono, fontSize: fs(10), color: tb.ink3 } as const;

function RuleCard({ rule, index, count, stats, now, onEdit, dragging, keyboardLifted, handlers }: {
  rule: Rule; index: number; count: number; stats: { fires30d: number; fires7d: number }; now: number; onEdit: () => void; dragging: boolean; keyboardLifted: boolean;
  handlers: { onDragStart: () => void; onHandleKey: (e: React.KeyboardEvent) => void };
}) {
  const fetcher = useFetcher();
  const pending = fetcher.formData?.get("intent") === "toggle" ? fetcher.formData.get("enabled") === "true" : null;
  const enabled = pending ?? rule.enabled;
  const { joiner, list } = predicatesOf(rule.condition);
  const a = rule.action ?? {};
  const chips: [string, string][] = [];
  if (a.set_user_category) chips.push(["category", a.set_user_category]);
  if (a.set_tax_category) chips.push(["tax cat", a.set_tax_category]);
  if (a.mark_excluded) chips.push(["flag", "EXCLUDED FROM TOTALS"]);
  if (a.add_note) chips.push(["note", a.add_note]);
  return (
    <li data-rule-card={rule.name} data-rule-index={index}
      style={{ listStyle: "none", marginBottom: 12, padding: 14, borderRadius: 12, background: tb.canvasElevated, border: `1px solid ${keyboardLifted ? tb.emerald : tb.border}`, opacity: enabled ? (dragging ? 0.5 : 1) : 0.6 }}>
      <div style={{ display: "flex", alignItems: "center", gap: 10, flexWrap: "wrap" }}>
        <button type="button" aria-label="Drag to reorder" aria-pressed={keyboardLifted} aria-describedby="tb-rules-drag-help" onKeyDown={handlers.onHandleKey}
          onPointerDown={(e) => { if (e.button === 0) { e.preventDefault(); handlers.onDragStart(); } }}
          style={{ border: 0, background: "transparent", color: tb.ink2, cursor: "grab", padding: 2 }}><GripVertical size={16} aria-hidden="true" /></button>
        <span style={{ ...mono, color: tb.ink2 }}>pri {String(rule.priority).padStart(3, "0")}</span>
        <strong style={{ fontSize: fs(14) }}>{rule.name}</strong>
        {!enabled && <span style={{ ...mono, color: tb.amber }}>paused</span>}
        <span style={{ ...mono, color: stats.fires30d > 0 ? tb.emerald : tb.ink3 }}>{stats.fires30d > 0 && <span aria-hidden="true" style={{ display: "inline-block", width: 6, height: 6, borderRadius: "50%", background: tb.emerald, marginRight: 4, animation: "tb-pulse 2.4s infinite" }} />}{stats.fires30d}× 30d</span>
        <span style={{ flex: 1 }} />
        <Btn onClick={() => { const f = new FormData(); f.set("intent", "toggle"); f.set("ruleId", rule.id); f.set("enabled", String(!enabled)); fetcher.submit(f, { method: "post" }); }}>{enabled ? "Pause" : "Resume"}</Btn>
        <Btn onClick={onEdit}>Edit</Btn>
        <Btn tone="rose" onClick={() => { if (window.confirm(`Delete rule “${rule.name}”?`)) { const f = new FormData(); f.set("intent", "delete"); f.set("ruleId", rule.id); fetcher.submit(f, { method: "post" }); } }}>Delete</Btn>
      </div>
      <div style={{ display: "grid", gridTemplateColumns: "minmax(0, 1fr) minmax(0, 1fr)", gap: 10, marginTop: 10 }}>
        <div style={box}>
          <div style={mono}>IF · {joiner === "any_of" ? "any of" : "all of"}</div>
          {list.map((p, i) => (
            <div key={i} data-predicate="" style={{ fontSize: fs(12), marginTop: 4 }}>
              {i > 0 && <span style={{ ...mono, marginRight: 6 }}>{joiner === "any_of" ? "OR" : "AND"}</span>}
              {fieldWord(p.field)} {opWord(p.op)}{kindOf(p.op) === "none" || p.value === undefined ? "" : ` ${valueText(p.field, p.value)}`}
            </div>
          ))}
        </div>
        <div style={{ ...box, borderColor: a.mark_excluded ? tb.rose : tb.emerald }}>
          <div style={mono}>THEN</div>
          {chips.length === 0 ? <div style={{ fontSize: fs(12) }}>— no action</div> : chips.map(([k, v]) => (
            <span key={k} style={{ display: "inline-block", margin: "4px 6px 0 0", padding: "1px 8px", borderRadius: 999, border: `1px solid ${k === "flag" ? tb.rose : tb.amber}`, fontSize: fs(11) }}>{k} → {v}</span>
          ))}
        </div>
      </div>
      <div style={{ ...mono, marginTop: 8, display: "flex", gap: 12, flexWrap: "wrap" }}>
        <span>created {createdText(rule.createdAt, now)}</span>
        <span>{lastFiredText(rule.lastAppliedAt, now)}</span>
        <span>{stats.fires7d}× last 7d</span>
        <span className="tb-sr-only" style={{ position: "absolute", width: 1, height: 1, overflow: "hidden", clip: "rect(0 0 0 0)" }}>Position {index + 1} of {count}</span>
      </div>
    </li>
  );
}

function Editor({ form, setForm, onClose }: { form: EditorForm; setForm: (f: EditorForm) => void; onClose: () => void }) {
  const { taxCategories } = useLoaderData<typeof rulesLoader>();
  const fetcher = useFetcher();
  const [preview, setPreview] = useState<null | { scanned: number; matched: number; samples: { transactionId: string; date: string; merchantName?: string; rawDescription?: string; amountCents: number }[] }>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [scanning, setScanning] = useState(false);
  const setPreds = (predicates: EditorForm["predicates"]) => {
    setPreview(null);
    setProblem(null);
    setForm({ ...form, predicates });
  };
  const canSubmit = form.name.trim() !== "" && form.predicates.some((p) => kindOf(p.op) === "none" || p.value.trim() !== "") && fetcher.state === "idle";
  const runPreview = async () => {
    const p = validateForm(form);
    if (p) return setProblem(p);
    setScanning(true);
    try {
      setPreview(await ipc.rules_preview_matches({ condition: toCondition(form) }));
    } catch (e) {
      setPreview(null);
      reportIpcError(e, "Previewing matches");
    } finally {
      setScanning(false);
    }
  };
  const submit = () => {
    const f = new FormData();
    f.set("intent", "advanced_save");
    f.set("payload", JSON.stringify(form));
    fetcher.submit(f, { method: "post" });
    onClose();
  };
  const label = (text: string, el: React.ReactNode) => <label style={{ display: "flex", flexDirection: "column", gap: 4, fontSize: fs(12), color: tb.ink2 }}>{text}{el}</label>;
  return (
    <section aria-label={form.editingRuleId ? "Edit rule" : "New rule"} style={{ marginTop: 20, padding: 18, borderRadius: 14, border: `1px solid ${tb.emerald}`, background: tb.canvasElevated }}>
      <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
        <h2 style={{ fontFamily: tb.serif, fontWeight: 400, fontSize: fs(20), margin: 0 }}>{form.editingRuleId ? "Edit rule" : "New rule"}</h2>
        <div role="group" aria-label="Joiner" style={{ display: "flex", gap: 4 }}>
          <Btn aria-pressed={form.joiner === "all_of"} onClick={() => setForm({ ...form, joiner: "all_of" })}>Match all</Btn>
          <Btn aria-pressed={form.joiner === "any_of"} onClick={() => setForm({ ...form, joiner: "any_of" })}>Match any</Btn>
        </div>
      </div>
      <div style={{ marginTop: 12 }}>{label("Name", <input value={form.name} placeholder="e.g. All Whole Foods → Groceries" onChange={(e) => setForm({ ...form, name: e.target.value })} style={inputStyle} />)}</div>
      <div style={{ ...mono, margin: "14px 0 6px" }}>Predicates · {form.predicates.length}</div>
      {form.predicates.map((p, i) => {
        const k = kindOf(p.op);
        const set = (q: Partial<typeof p>) => setPreds(form.predicates.map((x, j) => (j === i ? { ...x, ...q } : x)));
        return (
          <div key={i} data-editor-predicate={i + 1} style={{ display: "flex", gap: 8, alignItems: "center", marginBottom: 6 }}>
            <span style={mono}>#{i + 1}</span>
            <select aria-label={`Field ${i + 1}`} value={p.field} onChange={(e) => set({ field: e.target.value })} style={inputStyle}>
              {FIELDS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
              {!FIELDS.some((f) => f[0] === p.field) && <option value={p.field}>{p.field}</option>}
            </select>
            <select aria-label={`Operator ${i + 1}`} value={p.op} onChange={(e) => set({ op: e.target.value })} style={inputStyle}>
              {OPS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
              {!OPS.some((o) => o[0] === p.op) && <option value={p.op}>{p.op}</option>}
            </select>
            {k === "none" ? <span style={{ color: tb.ink3 }}>—</span> : (
              <input aria-label={`Value ${i + 1}`} value={p.value} onChange={(e) => set({ value: e.target.value })}
                placeholder={k === "list" ? "value, value, value" : k === "between" ? "from, to" : k === "scalar_number" ? "0" : "value"} style={{ ...inputStyle, flex: 1 }} />
            )}
            <Btn aria-label="Remove predicate" disabled={form.predicates.length <= 1} onClick={() => setPreds(form.predicates.filter((_, j) => j !== i))}>×</Btn>
          </div>
        );
      })}
      <Btn onClick={() => setPreds([...form.predicates, defaultPredicate()])}>+ Add predicate</Btn>
      <fieldset style={{ marginTop: 14, border: `1px solid ${tb.borderRow}`, borderRadius: 10, padding: 12, display: "grid", gridTemplateColumns: "repeat(3, minmax(0, 1fr))", gap: 10 }}>
        <legend style={{ ...mono, padding: "0 6px" }}>Action — pick at least one</legend>
        {label("Set spending category", <input value={form.setUserCategory} placeholder="e.g. Groceries" onChange={(e) => setForm({ ...form, setUserCategory: e.target.value })} style={inputStyle} />)}
        {label("Set tax category", (
          <select value={form.setTaxCategory} onChange={(e) => setForm({ ...form, setTaxCategory: e.target.value })} style={inputStyle}>
            <option value="">None</option>
            {taxCategories.map((c) => <option key={c.id} value={c.id}>{c.label}</option>)}
            {form.setTaxCategory !== "" && !taxCategories.some((c) => c.id === form.setTaxCategory) && <option value={form.setTaxCategory}>{form.setTaxCategory}</option>}
          </select>
        ))}
        {label("Append note", <input value={form.addNote} placeholder="(optional)" onChange={(e) => setForm({ ...form, addNote: e.target.value })} style={inputStyle} />)}
        <label style={{ display: "flex", gap: 6, alignItems: "center", fontSize: fs(12) }}><input type="checkbox" checked={form.markExcluded} onChange={(e) => setForm({ ...form, markExcluded: e.target.checked })} />Mark matching rows as excluded</label>
      </fieldset>
      <label style={{ display: "flex", gap: 6, alignItems: "center", fontSize: fs(12), marginTop: 10 }}><input type="checkbox" checked={form.enabled} onChange={(e) => setForm({ ...form, enabled: e.target.checked })} />Enabled</label>
      {problem && (
        <div role="alert" style={{ marginTop: 10, padding: 10, borderRadius: 8, border: `1px solid ${tb.rose}`, color: tb.rose, fontSize: fs(12), display: "flex", gap: 10, alignItems: "center" }}>
          <span style={{ flex: 1 }}>{problem}</span><Btn onClick={() => setProblem(null)}>Dismiss</Btn>
        </div>
      )}
      {preview && (
        <div data-preview="" style={{ marginTop: 10, padding: 10, borderRadius: 8, border: `1px solid ${tb.borderRow}`, fontSize: fs(12) }}>
          <div style={mono}>Preview · dry run</div>
          <div>{preview.matched} {preview.matched === 1 ? "match" : "matches"} across {preview.scanned} scanned</div>
          {(preview.samples ?? []).map((s) => (
            <div key={s.transactionId} style={{ display: "flex", gap: 10 }}><span>{s.date}</span><span style={{ flex: 1 }}>{s.merchantName || s.rawDescription || "(unknown)"}</span><span data-preview-amount="">{amountText(s.amountCents)}</span></div>
          ))}
        </div>
      )}
      <div style={{ display: "flex", gap: 8, marginTop: 14 }}>
        <Btn onClick={onClose}>Cancel</Btn>
        <Btn onClick={runPreview} disabled={scanning}>{scanning ? "Scanning…" : "Preview matches"}</Btn>
        <Btn tone="emerald" disabled={!canSubmit} onClick={submit}>{form.editingRuleId ? "Save changes" : "Create rule"}</Btn>
      </div>
    </section>
  );
}

export function RulesPage() {
  const { rules: loaded, recentFirings } = useLoaderData<typeof rulesLoader>();
  const now = useNow();
  const revalidator = useRevalidator();
  const reorder = useFetcher();
  const [order, setOrder] = useState(loaded);
  useEffect(() => setOrder(loaded), [loaded]);
  const [form, setForm] = useState<EditorForm | null>(null);
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  const [lifted, setLifted] = useState<{ id: string; from: number } | null>(null);
  const [running, setRunning] = useState(false);
  const applier = useIntent<Outcome<Replies["rules_apply_all_retroactive"]>>();
  const [announce, setAnnounce] = useState("");
  const s = ruleStats(order, recentFirings, now);
  const post = (next: Rule[]) => {
    const f = new FormData();
    f.set("intent", "reorder");
    f.set("payload", JSON.stringify(next.map((r) => ({ id: r.id, oldPriority: r.priority }))));
    reorder.submit(f, { method: "post" });
  };
  // A pointer drag from a card's handle ends on whichever card is under the pointer;
  // releasing anywhere else changes nothing.
  useEffect(() => {
    if (dragFrom === null) return;
    const up = (e: PointerEvent) => {
      const card = document.elementFromPoint(e.clientX, e.clientY)?.closest("[data-rule-index]");
      const to = card ? Number(card.getAttribute("data-rule-index")) : -1;
      setDragFrom(null);
      if (to < 0 || to === dragFrom) return;
      const next = moveItem(order, dragFrom, to);
      setOrder(next);
      post(next);
    };
    window.addEventListener("pointerup", up);
    return () => window.removeEventListener("pointerup", up);
  });
  const handleKey = (i: number) => (e: React.KeyboardEvent) => {
    const r = order[i];
    if (e.key === " " || e.key === "Enter") {
      e.preventDefault();
      if (!lifted) {
        setLifted({ id: r.id, from: i });
        setAnnounce(`Picked up ${r.name}, position ${i + 1} of ${order.length}. Arrow keys move, Space drops.`);
      } else {
        const moved = lifted.from !== i;
        setLifted(null);
        setAnnounce(`Dropped ${r.name} at position ${i + 1} of ${order.length}.`);
        if (moved) post(order);
      }
    } else if (lifted && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
      e.preventDefault();
      const to = e.key === "ArrowUp" ? i - 1 : i + 1;
      if (to < 0 || to >= order.length) return;
      setOrder(moveItem(order, i, to));
      setAnnounce(`${r.name}, position ${to + 1} of ${order.length}.`);
      // Focus follows the card to its new place.
      requestAnimationFrame(() => document.querySelectorAll<HTMLButtonElement>('[aria-label="Drag to reorder"]')[to]?.focus());
    } else if (lifted && e.key === "Escape") {
      e.preventDefault();
      setOrder(loaded);
      setLifted(null);
      setAnnounce("Reorder cancelled.");
    }
  };
  const runAll = async () => {
    if (running) return;
    if (order.length === 0) return void pushToast({ kind: "info", title: "No rules to run.", message: "Create a rule first.", ttlMs: 3000 });
    setRunning(true);
    try {
      const r = valueOf(await applier.run({ intent: "apply_all" }));
      pushToast({ kind: "success", ...runToast(r, s.active), ttlMs: 4500 });
      revalidator.revalidate();
    } catch (e) {
      reportIpcError(e, "Running rules");
    } finally {
      setRunning(false);
    }
  };
  const byId = new Map(order.map((r) => [r.id, r]));
  const firings = recentFirings.filter((f) => byId.has(f.ruleId)).slice(0, 10);
  const topName = s.top && s.per.get(s.top.id)!.fires30d > 0 ? s.top.name.split(" → ")[0] : "—";
  return (
    <SurfacePage eyebrow="Rules" title={<>Recurring decisions, made <em>once</em>.</>}
      summary={order.length === 0 ? "No rules yet. Add one to auto-categorize merchants you see every month." : `${s.active} of ${countOf(s.total, "rule")} active · ${s.fires30d} firings over the last 30 days. Lower priority numbers run first; the first matching rule wins per axis (spending vs tax).`}>
      <div style={{ display: "flex", gap: 12, alignItems: "center", marginBottom: 16, flexWrap: "wrap" }}>
        <p style={{ flex: 1, margin: 0, color: tb.ink2, fontSize: fs(13) }}>Each rule's editor takes conditions on text (equals, contains, a pattern, a list of values) and on amounts (above, below, between). Drag rule cards to reorder priority; lower numbers run first.</p>
        <Btn onClick={runAll} disabled={order.length === 0 || running} title={order.length ? "Re-apply every enabled rule against historical transactions. User-pinned categories are preserved." : "Create a rule first."}>{running ? "Running…" : "Run rules"}</Btn>
        <Btn tone="emerald" onClick={() => setForm(freshForm())}>New rule</Btn>
      </div>
      <StatTiles tiles={[
        { label: "Auto-categorized · 30d", value: s.fires30d, sub: `${(s.fires30d / 30).toFixed(1)} / day · ${s.fires7d} this week`, tone: "emerald" },
        { label: "Active rules", value: s.active, sub: s.total - s.active > 0 ? `${s.total - s.active} paused` : "all enabled" },
        { label: "Top firing rule", value: topName, sub: topName === "—" ? "no fires yet" : `${s.per.get(s.top!.id)!.fires30d}× last 30d` },
        s.minutesSaved > 0
          ? { label: "Time saved · est.", value: `${(s.minutesSaved / 60).toFixed(1)} hrs`, sub: `~${s.minutesSaved} min over 30d` }
          : { label: "Time saved · est.", value: "—", sub: "≈ 3.5 s per auto-categorization" },
      ]} />
      {form && <Editor key={form.editingRuleId ?? "new"} form={form} setForm={setForm} onClose={() => setForm(null)} />}
      <div role="status" aria-live="polite" style={{ position: "absolute", width: 1, height: 1, overflow: "hidden", clip: "rect(0 0 0 0)" }}>{announce}</div>
      <p id="tb-rules-drag-help" hidden>Press Space to lift the card, the arrow keys to move it, and Space to drop it.</p>
      {order.length === 0 && !form ? (
        <div style={{ marginTop: 24, padding: 28, borderRadius: 12, border: `1px dashed ${tb.border}`, textAlign: "center" }}>
          <h2 style={{ fontSize: fs(16), margin: "0 0 6px" }}>No rules yet</h2>
          <p style={{ color: tb.ink2, fontSize: fs(13) }}>Rules apply automatically to every imported transaction. The common case is "every charge from X is category Y" — set those up here so categorization stops being a chore.</p>
          <Btn tone="emerald" onClick={() => setForm(freshForm())}>New rule</Btn>
        </div>
      ) : (
        <div style={{ display: "grid", gridTemplateColumns: "minmax(0, 2fr) minmax(0, 1fr)", gap: 20, marginTop: 24 }}>
          <div>
            <div style={{ display: "flex", justifyContent: "space-between", ...mono, marginBottom: 8 }}><span>Active rules · drag to reorder priority</span><span>↓ priority order — lower runs first</span></div>
            <ul aria-label="Rules list, drag to reorder by priority" style={{ padding: 0, margin: 0 }}>
              {order.map((r, i) => (
                <RuleCard key={r.id} rule={r} index={i} count={order.length} stats={s.per.get(r.id)!} now={now} dragging={dragFrom === i} keyboardLifted={lifted?.id === r.id}
                  onEdit={() => setForm(toForm(r))}
                  handlers={{ onDragStart: () => setDragFrom(i), onHandleKey: handleKey(i) }} />
              ))}
            </ul>
          </div>
          <aside aria-label="Recent firings" style={{ padding: 14, borderRadius: 12, border: `1px solid ${tb.border}`, background: tb.canvasElevated, alignSelf: "start" }}>
            <div style={{ display: "flex", justifyContent: "space-between" }}><h2 style={{ fontSize: fs(14), margin: 0 }}>Recent firings</h2><span style={mono}>live · last 30d</span></div>
            {firings.length === 0 ? <p style={{ color: tb.ink2, fontSize: fs(12) }}>No rule-driven categorizations in the last 30 days. Once a rule matches an imported transaction, that fire will show up here with a timestamp.</p> : firings.map((t) => {
              const name = t.merchantName || t.rawDescription || "(no name)";
              const rule = byId.get(t.ruleId)!;
              return (
                <div key={t.transactionId} data-firing="" style={{ display: "flex", gap: 8, alignItems: "center", marginTop: 10, fontSize: fs(12) }}>
                  <span aria-hidden="true" style={{ width: 26, height: 26, borderRadius: "50%", border: `1px solid ${avatarColor(name)}`, background: `color-mix(in srgb, ${avatarColor(name)} 30%, transparent)`, color: tb.ink1, display: "grid", placeItems: "center", fontSize: fs(10) }}>{initials(name)}</span>
                  <span style={{ flex: 1, minWidth: 0 }}>{name} → {t.userCategory || "—"} <span title={rule.name} style={{ color: tb.ink2 }}>· {rule.name.slice(0, 32)}</span></span>
                  <span data-firing-amount="">{amountText(t.amountCents)}</span>
                  <span style={{ color: tb.ink2 }}>{firingAge(t.firedAt, now)}</span>
                </div>
              );
            })}
          </aside>
        </div>
      )}
    </SurfacePage>
  );
}
