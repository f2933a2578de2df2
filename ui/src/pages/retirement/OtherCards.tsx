// Twin drift banner and what-if sliders; GS position, anticipated promotions and the
// military retired-pay estimate.
import { useEffect, useState } from "react";
import { Link } from "react-router";

import { Card } from "../../components";
import { formatMonthYear, localDateKey } from "../../format/dates";
import { formatCents, formatSignedCents } from "../../format/money";
import { colaWords, systemWords } from "../../format/systems";
import { useIntent, valueOf, type Outcome } from "../../app/intent";
import { ipc } from "../../ipc/client";
import { readOr } from "../../ipc/reads";
import { reportIpcError } from "../../ipc/errors";
import { pushToast } from "../../ipc/toasts";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { useQuietRequest } from "../common/quiet";
import { buttonStyle, CardHeader, Field, formGrid, inputStyle, Note, Row } from "../common/fields";
import { assumptionErrors, movement, overrides, periodWords, whatIfBaseline, whatIfTspNote, type Assumptions, type Finding, type TwinSnapshot } from "./logic";
import type { GsProfile, MilitaryPay, PlannedPromotion as Promotion, TwinScenarioReply as ScenarioReply } from "../../ipc/replies";

const DISMISS_KEY = "tb.retirement.driftDismissed";
const SEVERITY: Record<string, string> = { critical: tb.rose, high: tb.rose, medium: tb.amber, low: tb.emerald };

function readDismissed(): unknown {
  try {
    return JSON.parse(localStorage.getItem(DISMISS_KEY) ?? "null");
  } catch {
    return null;
  }
}

// Dismissed for the snapshot the page opened with, it stays dismissed for those its saves make.
export function DriftBanner({ latest, prior, findings, openedId = null }: { latest: TwinSnapshot | null; prior: TwinSnapshot | null; findings: Finding[] | null; openedId?: TwinSnapshot["id"] | null }) {
  const [dismissed, setDismissed] = useState(readDismissed);
  const [narr, setNarr] = useState<Record<number, { text: string; fell: boolean }>>({});
  const [busy, setBusy] = useState<Set<number>>(new Set());
  if (!latest || !prior || !findings?.length || dismissed === latest.id || (openedId !== null && dismissed === openedId)) return null;
  const explain = (i: number) => {
    if (busy.has(i)) return;
    setBusy((b) => new Set(b).add(i));
    ipc.twin_drift_narrate({ priorSnapshotId: prior.id, currentSnapshotId: latest.id, findingIndex: i })
      .then((r) => {
        setNarr((n) => ({ ...n, [i]: { text: r.narration, fell: r.fellBackToDeterministic } }));
        pushToast(r.fellBackToDeterministic ? { kind: "warning", title: "Explanation ready (simpler estimate)" } : { kind: "success", title: "Explanation ready" });
      }, (e) => reportIpcError(e, "Generating explanation"))
      .finally(() => setBusy((b) => { const n = new Set(b); n.delete(i); return n; }));
  };
  return (
    <section aria-label="Recent changes in your retirement plan" style={{ marginTop: 16 }}>
      <Card>
        <CardHeader title={`Heads up — ${findings.length} change${findings.length === 1 ? "" : "s"} ${periodWords(prior.snapshotAt, latest.snapshotAt)}`}
          right={<button type="button" style={buttonStyle} title="Dismiss until your next snapshot" onClick={() => { try { localStorage.setItem(DISMISS_KEY, JSON.stringify(latest.id)); } catch { /* presentation only */ } setDismissed(latest.id); }}>Dismiss</button>} />
        {findings.map((f, i) => (
          <div key={i} data-finding={f.detectorId} style={{ display: "flex", gap: 10, padding: "8px 0", borderTop: `1px solid ${tb.borderRow}` }}>
            <span aria-hidden="true" style={{ width: 8, height: 8, borderRadius: 4, marginTop: 6, background: SEVERITY[f.severity] ?? tb.ink3 }} />
            <div style={{ flex: 1 }}>
              <div style={{ fontSize: fs(13) }}>{f.headline}</div>
              <div style={{ fontSize: fs(12), color: tb.ink2 }}>{narr[i]?.text ?? f.detail}</div>
              <button type="button" style={{ ...buttonStyle, marginTop: 4 }} onClick={() => explain(i)}>{busy.has(i) ? "Explaining…" : narr[i] ? "Re-explain" : "Explain"}</button>
              {narr[i]?.fell && <span style={{ fontSize: fs(11), color: tb.ink2 }}> (simpler estimate)</span>}
            </div>
            <span data-movement="" className="tb-num" style={{ fontSize: fs(13) }}>{movement(f)}</span>
          </div>
        ))}
      </Card>
    </section>
  );
}

// The pension row names the user's own system (the calculator's), FERS until it has one.
const components = (system: string | null): [string, string][] => [["tsp", "TSP balance at retirement (today's dollars)"], ["pension", `${systemWords(system)} pension (lifetime)`], ["socialSecurity", "Social Security (lifetime)"], ["fehbInRetirement", "FEHB in retirement (lifetime)"]];

export function TwinWhatIf({ latest, system = null, pageTspCents = null }: { latest: TwinSnapshot | null; system?: string | null; pageTspCents?: number | null }) {
  const base = whatIfBaseline(latest);
  const [a, setA] = useState<Assumptions>({ plannedRetirementAge: null, ssClaimAge: null, discountRateRealAnnual: null });
  const errors = assumptionErrors(a);
  const ov = overrides(a);
  const req = latest && ov && !errors.length ? { baselineSnapshotId: latest.id, overrides: ov } : null;
  const run = useQuietRequest<ScenarioReply>(req, 500, () => (req ? ipc.twin_scenario_run(req) : null), (e) => reportIpcError(e, "Running what-if"));
  if (!latest) {
    return (<Card><CardHeader title="What if I retired earlier?" /><p style={{ fontSize: fs(13), color: tb.ink2 }}>Add your retirement inputs above so we have a baseline to compare against.</p></Card>);
  }
  const set = (k: keyof Assumptions, v: number) => setA((x) => ({ ...x, [k]: v === base[k] ? null : v }));
  const slider = (k: keyof Assumptions, label: string, min: number, max: number, step: number, disabled = false) => {
    const v = a[k] ?? base[k];
    return (
      <div style={{ marginTop: 10 }}>
        <div style={{ display: "flex", justifyContent: "space-between", fontSize: fs(12) }}><span>{label}</span><span>{k === "discountRateRealAnnual" ? `${(v * 100).toFixed(2)}%` : Math.round(v)}{a[k] === null ? " (current)" : ""}</span></div>
        <input type="range" aria-label={label} min={min} max={max} step={step} value={v} disabled={disabled} onChange={(e) => set(k, Number(e.target.value))} style={{ width: "100%" }} />
      </div>
    );
  };
  const r = req ? run.value : null;
  const total = r?.delta.totalPvCents;
  const twinTsp = (r?.baselineOutputs ?? latest.outputs)?.components?.tsp;
  return (
    <Card>
      <CardHeader title="What if I retired earlier?" />
      <p style={{ fontSize: fs(12), color: tb.ink2 }}>Move a slider to test a change. We recompute your total retirement value with that one tweak and show the impact below.</p>
      {slider("plannedRetirementAge", "Retire at age", 50, 75, 1)}
      {slider("ssClaimAge", "Start Social Security at age", 62, 70, 1, !base.ssEntered)}
      {!base.ssEntered && <p style={{ fontSize: fs(11), color: tb.ink2 }}>Enter your Social Security benefit in the Social Security card to enable this — without a benefit amount there's nothing for the claim age to scale.</p>}
      {slider("discountRateRealAnnual", "Yearly growth (after inflation)", 0, 0.06, 0.0025)}
      {errors.length > 0 && <ul style={{ color: tb.rose, fontSize: fs(12) }}>{errors.map((e) => <li key={e}>{e}</li>)}</ul>}
      {run.error && req ? <Note tone="rose">Couldn't run the what-if. Try again in a moment.</Note> : null}
      <div style={{ marginTop: 12, padding: 12, border: `1px solid ${tb.borderRow}`, borderRadius: 10 }}>
        <div style={{ fontSize: fs(11), color: tb.ink2 }}>Impact on total retirement value</div>
        <div style={{ fontFamily: tb.serif, fontSize: fs(24), color: total === undefined ? tb.ink1 : total > 0 ? tb.emerald : total < 0 ? tb.rose : tb.ink1 }}>{run.running ? "…" : total === undefined ? "—" : formatSignedCents(total)}</div>
        {r && <div style={{ fontSize: fs(12) }}>{formatCents(r.baselineOutputs.totalPvCents ?? 0)} → {formatCents(r.scenarioOutputs.totalPvCents ?? 0)}</div>}
        {ov && <button type="button" style={{ ...buttonStyle, marginTop: 6 }} onClick={() => setA({ plannedRetirementAge: null, ssClaimAge: null, discountRateRealAnnual: null })}>Reset</button>}
      </div>
      {r ? (
        components(system).map(([k, label]) => {
          const b = r.baselineOutputs.components?.[k];
          const s = r.scenarioOutputs.components?.[k];
          const dl = r.delta.components?.[k] ?? 0;
          return <Row key={k} label={label} value={<>{b?.available && s?.available && typeof b.valueCents === "number" && typeof s.valueCents === "number" ? `${formatCents(b.valueCents)} → ${formatCents(s.valueCents)} ` : ""}<span style={{ color: dl > 0 ? tb.emerald : dl < 0 ? tb.rose : tb.ink2 }}>{formatSignedCents(dl)}</span></>} />;
        })
      ) : (
        <p style={{ fontSize: fs(12), color: tb.ink2 }}>Move a slider to see how the number moves.</p>
      )}
      <p style={{ fontSize: fs(11), color: tb.ink2 }}>Each row shows your baseline → this scenario; the changes add up to the number above. Note: <span data-whatif-tsp-note="">{whatIfTspNote(twinTsp?.available ? twinTsp.valueCents : null, pageTspCents)}</span>; pension, Social Security, and FEHB are lifetime values discounted back to today, while the TSP balance is not discounted from your retirement day, so the total weighs the TSP more than a present value of it would.</p>
    </Card>
  );
}

export function GsCard({ refresh }: { refresh: number }) {
  const [gs, setGs] = useState<GsProfile | null>(null);
  const [locs, setLocs] = useState<{ code: string; label: string }[]>([]);
  const [salary, setSalary] = useState<number | null>(null);
  useEffect(() => {
    let live = true;
    ipc.settings_get_gs_profile().then((g) => live && setGs(g ?? { gsGrade: null, gsStep: null, localityPay: null, gsStepAnchorDate: null }), (e) => {
      reportIpcError(e, "loading GS profile");
      if (live) setGs({ gsGrade: null, gsStep: null, localityPay: null, gsStepAnchorDate: null });
    });
    void readOr(ipc.settings_list_localities(), [], "Loading locality names", "optional").then((l) => live && setLocs(l));
    return () => { live = false; };
  }, [refresh]);
  useEffect(() => {
    setSalary(null);
    if (!gs?.gsGrade || !gs.gsStep || !gs.localityPay) return;
    let live = true;
    void readOr(ipc.settings_gs_salary_lookup({ grade: gs.gsGrade, step: gs.gsStep, locality: gs.localityPay }), null, "Looking up the GS salary", "optional")
      .then((r) => live && setSalary(typeof r === "number" ? r : typeof r?.annualSalaryDollars === "number" ? r.annualSalaryDollars : null));
    return () => { live = false; };
  }, [gs?.gsGrade, gs?.gsStep, gs?.localityPay]);
  return (
    <Card>
      <CardHeader title="Your GS position" right={<Link to="/financial-profile" style={{ color: tb.ink1 }}>Edit in Your Info</Link>} />
      {!gs ? <p>Loading…</p> : (
        <>
          <p style={{ fontSize: fs(12), color: tb.ink2 }}>Drives the retirement salary projection — walking the OPM table with automatic within-grade increases instead of a flat-growth assumption.</p>
          {gs.gsGrade && gs.gsStep && gs.localityPay ? (
            <>
              <Row label="Grade" value={gs.gsGrade} />
              <Row label="Step" value={`Step ${gs.gsStep}`} />
              <Row label="Locality" value={locs.find((l) => l.code === gs.localityPay)?.label ?? gs.localityPay ?? "—"} />
              <Row label="Step entered" value={gs.gsStepAnchorDate ?? "not set — your next step increase is counted a full waiting period from today"} />
              {salary !== null && <Row label="2026 salary" value={formatCents(Math.round(salary * 100))} />}
            </>
          ) : (
            <Link to="/financial-profile" style={{ color: tb.ink1 }}>Add your GS position in Your Info →</Link>
          )}
        </>
      )}
    </Card>
  );
}

interface Edit { id: number | null; effectiveDate: string; targetGrade: string; targetStep: number; notes: string; override: boolean; dollars: string }
const GRADES = Array.from({ length: 15 }, (_, i) => `GS-${i + 1}`);
const decimalOnly = (t: string) => {
  let out = "";
  let dot = false;
  for (const [i, ch] of [...t].entries()) {
    if (ch >= "0" && ch <= "9") out += ch;
    else if (ch === "." && !dot) { dot = true; out += ch; } else if (ch === "-" && i === 0) out += ch;
  }
  return out;
};

export function PromotionsCard({ onChanged }: { onChanged: () => void }) {
  const [list, setList] = useState<Promotion[] | null>(null);
  const [edit, setEdit] = useState<Edit | null>(null);
  const [busy, setBusy] = useState(false);
  const saver = useIntent<Outcome<unknown>>();
  const load = () => ipc.planned_promotions_list().then((l) => setList(l ?? []), (e) => { reportIpcError(e, "loading planned promotions"); setList([]); });
  useEffect(() => { void load(); }, []);
  const save = async () => {
    if (!edit) return;
    if (!edit.effectiveDate) return void reportIpcError("invalid_input:effectiveDate required", "saving promotion");
    const dollars = Number(edit.dollars);
    if (edit.override && !(edit.dollars.trim() !== "" && Number.isFinite(dollars) && dollars > 0)) return void reportIpcError("invalid_input:enter a positive salary or turn off the override", "saving promotion");
    const input = { effectiveDate: edit.effectiveDate, targetGrade: edit.targetGrade, targetStep: edit.targetStep, notes: edit.notes.trim() || null, annualSalaryOverrideCents: edit.override ? Math.round(dollars * 100) : null };
    setBusy(true);
    try {
      valueOf(await saver.run({ intent: "save_promotion", id: edit.id === null ? "" : String(edit.id), inputJson: JSON.stringify(input) }));
      setEdit(null);
      await load();
      onChanged();
    } catch (e) {
      reportIpcError(e, "saving promotion");
    } finally {
      setBusy(false);
    }
  };
  const remove = async (id: number) => {
    setBusy(true);
    try {
      valueOf(await saver.run({ intent: "delete_promotion", id: String(id) }));
      await load();
      onChanged();
    } catch (e) {
      reportIpcError(e, "deleting promotion");
    } finally {
      setBusy(false);
    }
  };
  return (
    <Card>
      <CardHeader title="Anticipated promotions" />
      <p style={{ fontSize: fs(12), color: tb.ink2 }}>Tell the projector when you expect to step up to a higher grade. Each promotion resets your step to the value you choose (step 1 is the OPM default), and within-grade increases continue automatically from there. Leave empty if you'd rather model your career at your current grade.</p>
      {list === null ? <p>Loading…</p> : list.length === 0 ? <p style={{ fontSize: fs(13) }}>No promotions on file yet.</p> : list.map((p) => (
        <div key={p.id} data-promotion="" style={{ display: "flex", gap: 10, alignItems: "center", padding: "6px 0", borderTop: `1px solid ${tb.borderRow}`, fontSize: fs(13) }}>
          <span style={{ flex: 1 }}>{p.targetGrade} step {p.targetStep}{typeof p.annualSalaryOverrideCents === "number" ? ` · ${formatCents(p.annualSalaryOverrideCents)}/yr custom` : ""} · effective {p.effectiveDate}{p.notes ? ` · ${p.notes}` : ""}</span>
          <button type="button" disabled={busy} style={buttonStyle} onClick={() => setEdit({ id: p.id, effectiveDate: p.effectiveDate, targetGrade: p.targetGrade, targetStep: p.targetStep, notes: p.notes ?? "", override: typeof p.annualSalaryOverrideCents === "number", dollars: typeof p.annualSalaryOverrideCents === "number" ? String(p.annualSalaryOverrideCents / 100) : "" })}>Edit</button>
          <button type="button" disabled={busy} style={buttonStyle} onClick={() => void remove(p.id)}>Remove</button>
        </div>
      ))}
      {!edit ? (
        <button type="button" style={{ ...buttonStyle, marginTop: 8 }} onClick={() => setEdit({ id: null, effectiveDate: "", targetGrade: "GS-13", targetStep: 1, notes: "", override: false, dollars: "" })}>Add a promotion</button>
      ) : (
        <div style={{ ...formGrid, marginTop: 10 }}>
          <Field label="Effective date">{(id) => <input id={id} type="date" value={edit.effectiveDate} onChange={(e) => setEdit({ ...edit, effectiveDate: e.target.value })} style={inputStyle} />}</Field>
          <Field label="Target grade">{(id) => <select id={id} value={edit.targetGrade} onChange={(e) => setEdit({ ...edit, targetGrade: e.target.value })} style={inputStyle}>{GRADES.map((g) => <option key={g}>{g}</option>)}</select>}</Field>
          <Field label="Step on arrival">{(id) => <select id={id} value={edit.targetStep} onChange={(e) => setEdit({ ...edit, targetStep: Number(e.target.value) })} style={inputStyle}>{Array.from({ length: 10 }, (_, i) => <option key={i} value={i + 1}>Step {i + 1}</option>)}</select>}</Field>
          <label style={{ fontSize: fs(12), display: "flex", gap: 6, alignItems: "center" }}><input type="checkbox" checked={edit.override} onChange={(e) => setEdit({ ...edit, override: e.target.checked })} />Override projected salary (bonuses / non-GS pay)</label>
          {edit.override && <Field label="Custom annual salary" help="Total annual salary for this role. Grows with the GS scale each year until your next promotion.">{(id) => <input id={id} inputMode="decimal" placeholder="e.g. 185000" value={edit.dollars} onChange={(e) => setEdit({ ...edit, dollars: decimalOnly(e.target.value) })} style={inputStyle} />}</Field>}
          <Field label="Notes (optional)">{(id) => <input id={id} placeholder="e.g. SES candidate slot" value={edit.notes} onChange={(e) => setEdit({ ...edit, notes: e.target.value })} style={inputStyle} />}</Field>
          <div style={{ display: "flex", gap: 8, alignItems: "end" }}>
            <button type="button" disabled={busy} style={buttonStyle} onClick={() => setEdit(null)}>Cancel</button>
            <button type="button" disabled={busy} style={buttonStyle} onClick={() => void save()}>{edit.id === null ? "Add" : "Save"}</button>
          </div>
        </div>
      )}
    </Card>
  );
}

export function high36Months(payCents: number) {
  return Array.from({ length: 36 }, (_, k) => {
    const d = new Date(Date.UTC(2024, -k, 1));
    return { month: d.toISOString().slice(0, 10), monthlyBasicPay: payCents };
  });
}

const MILITARY_GRADES = [
  ...Array.from({ length: 9 }, (_, i) => `E-${i + 1}`), ...Array.from({ length: 5 }, (_, i) => `W-${i + 1}`),
  ...Array.from({ length: 10 }, (_, i) => `O-${i + 1}`), "O-1E", "O-2E", "O-3E",
];

// "e7", "E 7" and "o-1e" as the pay table writes them ("E-7", "O-1E"); null for no grade.
export function militaryGrade(text: string): string | null {
  const m = /^([EWO])\s*-?\s*(\d{1,2})(E?)$/.exec(text.trim().toUpperCase());
  const grade = m ? `${m[1]}-${Number(m[2])}${m[3]}` : "";
  return MILITARY_GRADES.includes(grade) ? grade : null;
}

export interface MilitaryEntries { diems: string; component: string; grade: string; years: string; pay: string; points: string; qualifying: string; activeDays: string; redux: boolean; brs: boolean }

// The engines' arguments, or the entry to correct: a wrong grade or a count that is not
// a whole number would otherwise come back as an unreadable argument error, and years
// that are not a number as a pension of $0.
export function militaryArgs(m: MilitaryEntries): { args: Record<string, unknown> } | { error: string } {
  const payN = Number(m.pay);
  const pay = Number.isFinite(payN) && m.pay.trim() !== "" ? Math.round(payN * 100) : 0;
  if (!m.diems || !m.grade.trim() || pay <= 0) return { error: "invalid_input:Enter DIEMS, grade, and average basic pay." };
  const grade = militaryGrade(m.grade);
  if (!grade) return { error: "invalid_input:Pay grade must be one of E-1 to E-9, W-1 to W-5, O-1 to O-10, or O-1E to O-3E." };
  const number = (t: string) => (t.trim() !== "" && Number.isFinite(Number(t)) ? Number(t) : null);
  const whole = (t: string) => { const v = number(t); return v !== null && Number.isInteger(v) && v >= 0 ? v : null; };
  const reserve = m.component !== "active";
  const years = number(m.years);
  if (!reserve && (years === null || years < 0)) return { error: "invalid_input:Enter your years of service as a number of 0 or more." };
  const points = whole(m.points), qualifying = whole(m.qualifying), days = m.activeDays.trim() === "" ? 0 : whole(m.activeDays);
  if (reserve && points === null) return { error: "invalid_input:Total retirement points must be a whole number of 0 or more." };
  if (reserve && qualifying === null) return { error: "invalid_input:Qualifying years must be a whole number of 0 or more." };
  if (reserve && days === null) return { error: "invalid_input:Active-duty days after Jan 28, 2008 must be a whole number of 0 or more." };
  const months = high36Months(pay);
  const y = years !== null && years >= 0 ? years : 0;
  const common = { diems: m.diems, grade, yearsOfService: y, high36Months: months };
  const args: Record<string, unknown> = {
    diemsInput: { diems: m.diems, component: m.component, reduxCbsElected: m.redux, brsOptInElected: m.brs },
    finalPayInput: { diems: m.diems, grade, yearsOfService: y, finalMonthBasicPay: pay },
    // The continuation-pay offer is judged on today's service, counted from the DIEMS.
    high36Input: common, reduxInput: common, brsInput: { ...common, component: m.component, asOfDate: localDateKey() },
  };
  // The BRS election sets the reserve multiplier too, and a member who entered before
  // September 1980 is paid from final pay: the pay entered, not the table's.
  if (reserve) args.reserveInput = {
    diems: m.diems, grade, totalRetirementPoints: points, qualifyingYears: qualifying, high36Months: months,
    brsOptInElected: m.brs, finalMonthBasicPay: pay, ...(days ? { activeDutyDaysPost2008: days } : {}),
  };
  return { args };
}

// The continuation-pay row: from when it may be offered, until when, or that the window
// closed at 12 years of service (no amount then).
export function continuationPayRow(offer: NonNullable<MilitaryPay["continuationPayOffer"]>, cents: number | undefined): { label: string; value: string } {
  if (offer.window === "closed" || typeof cents !== "number")
    return { label: "Continuation pay (one-time)", value: `Offer window closed at 12 years of service${offer.until ? ` (${formatMonthYear(offer.until)})` : ""}` };
  const when = offer.window === "not_yet"
    ? (offer.from ? `may be offered from ${formatMonthYear(offer.from)}` : "may be offered from 8 years of service")
    : (offer.until ? `may be offered until ${formatMonthYear(offer.until)}` : "offered at 8 to 12 years");
  return { label: `Continuation pay, ${when} (one-time)`, value: formatCents(cents) };
}

// 59.75 as "59 years 9 months"; a whole age as its number.
export function eligibilityAge(age: number): string {
  const months = Math.round(age * 12);
  return months % 12 === 0 ? String(months / 12) : `${Math.floor(months / 12)} years ${months % 12} month${months % 12 === 1 ? "" : "s"}`;
}

export function MilitaryCard() {
  const [open, setOpen] = useState(false);
  const [m, setM] = useState<MilitaryEntries>({ diems: "", component: "active", grade: "", years: "", pay: "", points: "", qualifying: "", activeDays: "", redux: false, brs: false });
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<MilitaryPay | null>(null);
  const compute = () => {
    if (running) return;
    const built = militaryArgs(m);
    if ("error" in built) return void reportIpcError(built.error, "Military pension");
    setRunning(true);
    ipc.military_retirement_compute(built.args).then((r) => setResult(r.result), (e) => { setResult(null); reportIpcError(e, "Computing military pension"); }).finally(() => setRunning(false));
  };
  const continuation = result?.continuationPayOffer ? continuationPayRow(result.continuationPayOffer, result.continuationPayAvailableAt12Yos) : null;
  const text = (k: keyof typeof m, label: string, placeholder?: string, type = "text") => (
    <Field label={label}>{(id) => <input id={id} type={type} placeholder={placeholder} value={m[k] as string} onChange={(e) => setM({ ...m, [k]: e.target.value })} style={inputStyle} />}</Field>
  );
  return (
    <Card style={{ marginTop: 16 }}>
      <CardHeader title="Military service pension" />
      <p style={{ fontSize: fs(12), color: tb.ink2 }}>A DoD Title-10 retired-pay estimate — separate from your FERS civilian pension and from any military-service buyback that feeds it. The retirement system (Final Pay / High-36 / REDUX / BRS / Reserve) is resolved from your DIEMS date and elections.</p>
      {!open ? <button type="button" style={buttonStyle} onClick={() => setOpen(true)}>Estimate military retired pay →</button> : (
        <>
          <div style={formGrid}>
            {text("diems", "DIEMS date", undefined, "date")}
            <Field label="Component">{(id) => <select id={id} value={m.component} onChange={(e) => setM({ ...m, component: e.target.value })} style={inputStyle}><option value="active">Active duty</option><option value="reserve">Reserve</option><option value="guard">National Guard</option></select>}</Field>
            {text("grade", "Pay grade", "e.g. E-7, O-4")}
            {text("years", "Years of service", "20")}
            {text("pay", "Avg monthly basic pay (high-36)", "6500")}
            {m.component !== "active" && text("points", "Total retirement points", "3600")}
            {m.component !== "active" && text("qualifying", "Qualifying years", "20")}
            {m.component !== "active" && text("activeDays", "Active-duty days after Jan 28, 2008", "0")}
            <label style={{ fontSize: fs(12) }}><input type="checkbox" checked={m.redux} onChange={(e) => setM({ ...m, redux: e.target.checked })} /> Elected REDUX / CSB</label>
            <label style={{ fontSize: fs(12) }}><input type="checkbox" checked={m.brs} onChange={(e) => setM({ ...m, brs: e.target.checked })} /> Opted into BRS</label>
          </div>
          <button type="button" style={{ ...buttonStyle, marginTop: 10 }} onClick={compute}>{running ? "Computing…" : "Compute retired pay"}</button>
          {result && (
            <div style={{ marginTop: 12 }}>
              {/* Short of 20 qualifying years there is no retired pay to show, only why. */}
              {result.retiredPayIneligible !== undefined ? <>
                <Row label="MONTHLY RETIRED PAY" value={<span data-military-ineligible="">{result.retiredPayIneligible}</span>} />
                <Row label="Resolved system" value={result.systemId ? systemWords(result.systemId) : "—"} />
              </> : <>
                <Row label="MONTHLY RETIRED PAY" value={<span style={{ color: tb.emerald }}>{formatCents(result.monthlyGrossRetiredPay ?? 0)}</span>} />
                <Row label="ANNUAL RETIRED PAY" value={formatCents(result.annualGrossRetiredPay ?? 0)} />
                {/* The estimator knows no retirement date: its figure is in the entered pay's dollars. */}
                <p data-military-dollars="" style={{ fontSize: fs(11), color: tb.ink2, margin: "2px 0 6px" }}>In the dollars of the monthly basic pay you entered, before any cost-of-living raise since; the page's choice of today's or future dollars does not apply to it.</p>
                <Row label="Resolved system" value={result.systemId ? systemWords(result.systemId) : "—"} />
                <Row label="Pay base" value={formatCents(result.payBase ?? 0)} />
                <Row label="Multiplier" value={`${((result.multiplier ?? 0) * 100).toFixed(1)}%`} />
                <Row label="COLA treatment" value={colaWords(result.colaTreatment)} />
              </>}
              {typeof result.postAge62MonthlyGross === "number" && <Row label="Monthly from age 62 (recomputed)" value={formatCents(result.postAge62MonthlyGross)} />}
              {typeof result.tspAutoContributionAnnual === "number" && <Row label="TSP automatic 1% a year (BRS)" value={formatCents(result.tspAutoContributionAnnual)} />}
              {continuation && <Row label={continuation.label} value={continuation.value} />}
              {typeof result.retiredPayEligibilityAge === "number" && <Row label="Retired pay begins at age" value={<span data-military-age="">{eligibilityAge(result.retiredPayEligibilityAge)}</span>} />}
              {(result.warnings ?? []).map((w, i) => <Note key={i} tone="amber" style={{ marginTop: 6 }}>{w.message ?? "See methodology notes."}</Note>)}
              <p style={{ fontSize: fs(11), color: tb.ink2 }}>Estimate only — confirm against your DFAS retirement calculator and a retirement-services counselor before relying on it.</p>
            </div>
          )}
        </>
      )}
    </Card>
  );
}
