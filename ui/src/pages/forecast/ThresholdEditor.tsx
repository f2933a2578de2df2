// The low-balance alert in all its kinds: none, a flat amount, a goal's target, months of bills.
import { useState } from "react";
import { useFetcher } from "react-router";

import { Card } from "../../components";
import { pushToast } from "../../ipc/toasts";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { field, input, note, primary } from "../plans/ui";
import type { FGoal, Settings } from "./logic";

const KINDS: [string, string][] = [
  ["none", "No alert (don't flag low balances)"],
  ["absolute", "Flat dollar amount"],
  ["emergency_fund_floor", "Emergency fund — alert when below a savings-goal target"],
  ["months_expenses", "Months of expenses — based on your recurring bills"],
];

export function ThresholdEditor({ threshold, goals }: { threshold: Settings["threshold"]; goals: FGoal[] }) {
  const fetcher = useFetcher();
  const [kind, setKind] = useState(threshold?.kind ?? "none");
  const [amount, setAmount] = useState(threshold?.absoluteCents != null ? String(threshold.absoluteCents / 100) : "");
  const [goalId, setGoalId] = useState(threshold?.emergencyGoalId ?? goals[0]?.id ?? "");
  const [months, setMonths] = useState(String(threshold?.monthsExpenses ?? 3));
  const saving = fetcher.state !== "idle" && fetcher.formData?.get("intent") === "threshold_update";
  const goal = goals.find((g) => g.id === goalId);
  const save = () => {
    let payload = "";
    if (kind === "absolute") {
      const n = Number(amount);
      if (amount.trim() === "" || !Number.isFinite(n) || n <= 0) return void pushToast({ kind: "error", title: "Threshold needs a positive dollar amount" });
      payload = JSON.stringify({ kind, absoluteCents: Math.round(n * 100) });
    } else if (kind === "emergency_fund_floor") {
      if (!goalId) return void pushToast({ kind: "error", title: "Pick a savings goal to track" });
      payload = JSON.stringify({ kind, emergencyGoalId: goalId });
    } else if (kind === "months_expenses") {
      const n = Number(months);
      if (!Number.isFinite(n) || n <= 0) return void pushToast({ kind: "error", title: "Months of expenses needs a positive number" });
      payload = JSON.stringify({ kind, monthsExpenses: n });
    }
    fetcher.submit({ intent: "threshold_update", payload }, { method: "post" });
  };
  return (
    <Card style={{ marginTop: 18 }}>
      <div style={{ display: "flex", gap: 12, flexWrap: "wrap", alignItems: "flex-end" }}>
        <label style={field}>Alert type<select value={kind} onChange={(e) => setKind(e.target.value)} style={input}>{KINDS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}</select></label>
        {kind === "absolute" && <label style={field}>Absolute floor ($)<input value={amount} placeholder="2500" onChange={(e) => setAmount(e.target.value)} style={input} /></label>}
        {kind === "emergency_fund_floor" && (goals.length ? (
          <label style={field}>Tracked savings goal<select value={goalId} onChange={(e) => setGoalId(e.target.value)} style={input}>{goals.map((g) => <option key={g.id} value={g.id}>{g.name}</option>)}</select></label>
        ) : <span style={{ color: tb.amber, fontSize: fs(12) }}>No active savings goals — create one on Savings goals first.</span>)}
        {kind === "months_expenses" && <label style={field}>Months of expenses<input value={months} onChange={(e) => setMonths(e.target.value)} style={input} /></label>}
        <button type="button" disabled={saving} style={primary} onClick={save}>{saving ? "Saving…" : kind === "none" ? "Clear threshold" : "Save threshold"}</button>
      </div>
      {kind === "emergency_fund_floor" && goal && <p style={note}>Target {Math.round(goal.targetAmountCents / 100).toLocaleString("en-US")} — flagged when projected balance dips below this.</p>}
      <p style={note}>Tobrink flags each month whose projected ending balance falls below this in a bad case (one path in four does worse), and flags it more strongly when it falls below on the middle path.</p>
    </Card>
  );
}
