// "/pslf": Public Service Loan Forgiveness toward 120 payments, the direct-payoff
// comparison, the eligibility checklist and the agency SLRP.
import { useEffect, useRef, useState } from "react";
import { Link, useLoaderData, type ActionFunctionArgs } from "react-router";

import { Card, StatTiles, SurfacePage } from "../../components";
import { formatMonthYear, localDateKey } from "../../format/dates";
import { formatDollars } from "../../format/money";
import { useIntent } from "../../app/intent";
import { ipc } from "../../ipc/client";
import { reportIpcError } from "../../ipc/errors";
import { readOr } from "../../ipc/reads";
import { pushToast } from "../../ipc/toasts";
import { openExternalLink } from "../../reporting/links";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { useQuietRequest, useQuietSave } from "../common/quiet";
import { buttonStyle, CardHeader, Field, grid2, inputStyle, Note, Row } from "../common/fields";
import { addMonths, compactDollars, derived, hasLoan, directPayoff, entryProblems, figures, PAYMENTS, slrp, trajectory, versusPayoff, type Projection } from "./logic";
import type { PslfLoan as Loan, PslfInfo as Info } from "../../ipc/replies";

const STUDENT_AID = "https://studentaid.gov";

const money = (d: number) => formatDollars(d);
const text = (v: number | null | undefined) => (typeof v === "number" && Number.isFinite(v) ? String(Math.round(v)) : "");
const today = () => localDateKey();

function Trajectory({ points, P, R, F }: { points: { n: number; pslf: number; payoff: number }[]; P: number; R: number; F: string }) {
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(900);
  useEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver((e) => setWidth(Math.max(540, e[0].contentRect.width)));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  const H = 220, m = { t: 16, r: 16, b: 32, l: 70 };
  if (points.length < 2) return <div ref={box} style={{ height: H }} />;
  const top = Math.max(...points.map((p) => Math.max(p.pslf, p.payoff)));
  const yMax = top > 0 ? top * 1.08 : 1;
  const last = points[points.length - 1].n;
  const x = (n: number) => m.l + (n / last) * (width - m.l - m.r);
  const y = (v: number) => m.t + (1 - v / yMax) * (H - m.t - m.b);
  const line = (k: "pslf" | "payoff") => points.map((p, i) => `${i ? "L" : "M"}${x(p.n).toFixed(1)} ${y(p[k]).toFixed(1)}`).join(" ");
  const marks = [
    // With no payment made yet the start is now: one mark, not two on top of each other.
    ...(P > 0 ? [{ n: 0, label: "First payment", date: F, color: tb.ink2, bold: false }] : []),
    // With every payment made forgiveness is now: the forgiveness mark stands alone.
    // F is the first payment's month: the Pth is this month's, the 120th the forgiveness month's.
    ...(R > 0 ? [{ n: P, label: "Now", date: addMonths(F, P - 1), color: tb.amber, bold: false }] : []),
    { n: P + R, label: "Forgiven", date: addMonths(F, P + R - 1), color: tb.emerald, bold: true },
  ];
  return (
    <div ref={box} style={{ width: "100%", overflowX: "auto" }}>
      <svg width={width} height={H} role="img" aria-label={`Balance trajectory: PSLF forgives at month ${P + R}`}>
        {[0, 0.25, 0.5, 0.75, 1].map((q) => (
          <g key={q}>
            <line x1={m.l} x2={width - m.r} y1={y(yMax * q)} y2={y(yMax * q)} stroke={tb.borderRow} strokeDasharray="2 4" />
            <text x={m.l - 8} y={y(yMax * q) + 3} textAnchor="end" fontSize={10} fill={tb.ink2}>{compactDollars(yMax * q)}</text>
          </g>
        ))}
        <path d={`${line("pslf")} L${x(last)} ${y(0)} L${x(0)} ${y(0)} Z`} fill={tb.emerald} opacity={0.12} />
        <path d={line("pslf")} fill="none" stroke={tb.emerald} strokeWidth={2} />
        <path d={line("payoff")} fill="none" stroke={tb.amber} strokeWidth={2} strokeDasharray="6 4" />
        {marks.map((k) => (
          <g key={k.label}>
            <line x1={x(k.n)} x2={x(k.n)} y1={m.t} y2={H - m.b} stroke={k.color} strokeDasharray="3 3" />
            <text x={x(k.n)} y={H - 10} textAnchor={k.n === last && k.n > 0 ? "end" : "middle"} fontSize={10} fontWeight={k.bold ? 700 : 400} fill={tb.ink1}>{k.label} · {formatMonthYear(k.date)}</text>
          </g>
        ))}
        {points[P + R] && (
          <>
            <circle cx={x(P + R)} cy={y(points[P + R].pslf)} r={4} fill={tb.emerald} />
            <circle cx={x(P + R)} cy={y(points[P + R].payoff)} r={4} fill={tb.amber} />
          </>
        )}
      </svg>
    </div>
  );
}

const EntryProblem = ({ text }: { text: string | null }) =>
  text ? <p role="alert" data-pslf-entry-problem="" style={{ fontSize: fs(12), color: tb.rose, margin: "4px 0 0" }}>{text} It isn't saved until it is corrected.</p> : null;

// The reads are handed over unawaited: the page shows at once and its inputs wait for
// the stored profile. A profile that could not be read is null; then nothing is saved.
export function pslfLoader() {
  return {
    info: readOr(ipc.pslf_info_get(), null, "Loading PSLF profile"),
    loans: readOr(ipc.pslf_load_plaid_prefill(), { loans: [] }, "Loading student loans to prefill", "optional").then((r) => r.loans ?? []),
  };
}

export async function pslfAction({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  if (form.get("intent") === "save_info") await ipc.pslf_info_save(JSON.parse(String(form.get("infoJson"))) as object).catch((e) => reportIpcError(e, "Saving PSLF profile"));
  return null;
}

export function PslfPage() {
  const data = useLoaderData<typeof pslfLoader>();
  const saver = useIntent<null>();
  const [inputs, setInputs] = useState({ payments: "", monthly: "", balance: "" });
  const [slrpYears, setSlrpYears] = useState<number[]>([]);
  const [kept, setKept] = useState<Partial<Info>>({});
  const [fersStart, setFersStart] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [readDone, setReadDone] = useState(false);
  const [loans, setLoans] = useState<Loan[]>([]);
  const [dismissed, setDismissed] = useState(false);
  const [hover, setHover] = useState<number | null>(null);

  // Only the visit's first reads fill the inputs: a later reload would overwrite what is typed.
  useEffect(() => {
    let live = true;
    void data.loans.then((l) => live && setLoans(l));
    void data.info.then((info) => {
      if (!live) return;
      setReadDone(true);
      if (info === null) return;
      setInputs({ payments: text(info.qualifyingPayments), monthly: text(info.monthlyPayment), balance: text(info.loanBalance) });
      setSlrpYears(Array.isArray(info.slrpYears) ? info.slrpYears : []);
      setKept({ servicer: info.servicer ?? null, idrPlan: info.idrPlan ?? null, employmentStart: info.employmentStart ?? null, certifications: info.certifications ?? null, notes: info.notes ?? null });
      setFersStart(info.fersStartDate ?? null);
      setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, []);

  const problems = entryProblems(inputs);
  const refused = !!(problems.payments || problems.monthly || problems.balance);
  // Saved 600 ms after the read and after every later change; never after a failed read,
  // nor while an entry is refused.
  useQuietSave([loaded, inputs.payments, inputs.monthly, inputs.balance, slrpYears], 600, () => {
    const d = derived(inputs, {}, today());
    const info = {
      qualifyingPayments: inputs.payments.trim() === "" ? null : Math.floor(d.P),
      monthlyPayment: inputs.monthly.trim() === "" ? null : d.M,
      loanBalance: inputs.balance.trim() === "" ? null : d.B,
      slrpYears,
      servicer: kept.servicer ?? null, idrPlan: kept.idrPlan ?? null, employmentStart: kept.employmentStart ?? null, certifications: kept.certifications ?? null, notes: kept.notes ?? null,
    };
    void saver.run({ intent: "save_info", infoJson: JSON.stringify(info) });
  }, loaded && !refused);

  const loan = hasLoan(inputs);
  const d = derived(inputs, { fersStartDate: fersStart, employmentStart: kept.employmentStart }, today());
  const args = d.computable ? { qualifyingPayments: Math.floor(d.P), monthlyPayment: d.M, loanBalance: d.B } : null;
  const proj = useQuietRequest<Projection>(args, 200, () => (args ? ipc.pslf_compute(args) : null), (e) => reportIpcError(e, "Computing PSLF projection"));
  const projection = args ? proj.value : null;
  const f = figures(d.P, d.M, today(), projection);
  const dp = directPayoff(d.P, d.M, d.B);
  const vs = versusPayoff(f.R, f.totalPaid, dp);
  const points = trajectory(d.P, f.R, d.M, d.B);
  const s = slrp(slrpYears, today());
  const thisYear = new Date().getFullYear();
  const label = formatMonthYear(f.forgivenessDate);
  const interest = (d.B * 0.055) / 12;

  const useLoan = (l: Loan) => {
    setInputs((x) => ({ payments: typeof l.qualifyingPayments === "number" ? String(l.qualifyingPayments) : x.payments, monthly: String(Math.round(l.minimumPaymentDollars)), balance: String(Math.round(l.loanBalanceDollars)) }));
    pushToast({ kind: "success", title: `Prefilled from ${l.accountName}`, ttlMs: 5000, message: typeof l.qualifyingPayments === "number" ? undefined : "Enter your qualifying payments made by hand — studentaid.gov shows the count on your dashboard." });
  };

  return (
    <SurfacePage eyebrow="PSLF" title={<><em>120</em> qualifying payments to forgiveness.</>}
      openingSummary={!loan ? "Enter your student loan to see how many qualifying payments are left." : f.eligible ? "You've hit 120. The next payment is the last one before forgiveness applies." : vs.paidOffFirst ? `At ${money(d.M)} a month the loan is paid off in ${vs.payoffMonths} ${vs.payoffMonths === 1 ? "month" : "months"}, before the ${f.R} qualifying ${f.R === 1 ? "payment" : "payments"} still needed: nothing would be left to forgive.` : `${f.R} qualifying payments remain — about ${f.years.toFixed(1)} years at your current cadence. Forgiveness lands ${label} · ${vs.savings === null ? "at this payment the loan could never be paid off directly." : `${money(vs.savings)} saved versus paying it down directly.`}`}>
      {!loan ? (
        <Card>
          <div data-pslf-no-loan=""><CardHeader title="No student loans entered" /></div>
          <p style={{ fontSize: fs(13), color: tb.ink2 }}>Enter your qualifying payments made, your monthly payment and your loan balance below to see how many payments are left and when forgiveness lands. If you have no federal student loans, there is nothing to track here.</p>
        </Card>
      ) : (<>
      <Card>
        <CardHeader title="Qualifying payments" />
        <div style={{ fontFamily: tb.serif, fontSize: fs(40) }}><span data-pslf-count="">{d.P}</span> <span style={{ color: tb.ink2, fontSize: fs(20) }}>/ 120</span></div>
        <div role="progressbar" aria-label="Qualifying payments" aria-valuemin={0} aria-valuemax={120} aria-valuenow={d.P} style={{ height: 8, background: tb.borderRow, borderRadius: 4, margin: "8px 0" }}>
          <div style={{ width: `${(Math.min(d.P, 120) / 120) * 100}%`, height: 8, background: tb.emerald, borderRadius: 4 }} />
        </div>
        <div style={{ display: "flex", justifyContent: "space-between", fontSize: fs(12), color: tb.ink2 }}>
          <span data-pslf-start="">{d.F ? `Started ${formatMonthYear(d.F)}` : "Start date not given"}</span><span>{Math.round((d.P / 120) * 100)}% complete</span><span data-pslf-forgiven="">Forgiven {label}</span>
        </div>
        {d.F === null && <p style={{ fontSize: fs(12), color: tb.ink2, margin: "6px 0 0" }}>Your employment start date isn't known yet, so the dates below count back from this month. Enter your years of service under <Link to="/financial-profile">Your info</Link> to date them.</p>}
        <div style={{ fontSize: fs(11), color: tb.ink2, margin: "8px 0" }}>{d.P} paid · next · {f.R} to go</div>
        <div role="img" aria-label={`${d.P} of 120 payments made, ${f.R} to go`} style={{ display: "grid", gridTemplateColumns: "repeat(12, 1fr)", gap: 3, maxWidth: 420 }} onPointerLeave={() => setHover(null)}>
          {Array.from({ length: PAYMENTS }, (_, i) => (
            <div key={i} onPointerEnter={() => setHover(i)} style={{ height: 14, borderRadius: 3, background: i < d.P ? tb.emerald : "transparent", border: `1px solid ${i === d.P ? tb.amber : tb.border}`, animation: i === d.P ? "tb-pulse 2.4s infinite" : undefined }} />
          ))}
        </div>
        <p style={{ fontSize: fs(12), color: tb.ink2, minHeight: 18 }}>{hover !== null ? `Payment #${hover + 1} · ${addMonths(d.anchor, hover)} · ${hover < d.P ? "Paid" : hover === d.P ? "Next" : "Upcoming"}` : ""}</p>
      </Card>

      <StatTiles style={{ marginTop: 16 }} columns="repeat(auto-fit, minmax(200px, 1fr))" tiles={[
        { label: "Payments remaining", value: String(f.R), sub: `${f.years.toFixed(1)} years at ${money(d.M)}/mo` },
        { label: "Forgiveness date", value: label, sub: f.forgivenessDate },
        { label: "Still to pay through PSLF", value: money(vs.stillToPay), sub: vs.paidOffFirst ? `paid off in ${vs.payoffMonths} of the ${f.R} payments left` : `${f.totalPaidPayments} × ${money(d.M)} left` },
        { label: "Forgiven amount · est.", value: money(dp.forgiven), sub: dp.total === null ? "direct payoff impossible at this payment" : `vs ${money(dp.total)} to pay off directly`, tone: "emerald" },
      ]} />
      </>)}

      {loans.length > 0 && !dismissed && (
        <Card style={{ marginTop: 16 }}>
          <CardHeader title={`Plaid · prefill ${loans.length === 1 ? "candidate" : "candidates"}`} right={<button type="button" style={buttonStyle} onClick={() => setDismissed(true)}>Dismiss</button>} />
          <p style={{ fontSize: fs(13) }}>{loans.length === 1 ? "One student-loan account found. Use it to prefill the calculator." : `${loans.length} student-loan accounts linked. Pick the one to use.`}</p>
          {loans.map((l) => (
            <div key={l.accountId} style={{ display: "flex", gap: 12, flexWrap: "wrap", alignItems: "center", fontSize: fs(12), padding: "6px 0" }}>
              <strong>{l.accountName} · {l.loanName}</strong><span>Balance {money(l.loanBalanceDollars)}</span><span>Min payment {money(l.minimumPaymentDollars)}/mo</span>
              <span>Qualifying {typeof l.qualifyingPayments === "number" ? `${l.qualifyingPayments} / 120` : "—"}</span><span>synced {String(l.lastSyncedAt ?? "").slice(0, 10)}</span>
              <button type="button" style={buttonStyle} disabled={!readDone} onClick={() => useLoan(l)}>Use this loan</button>
            </div>
          ))}
        </Card>
      )}

      <div style={grid2}>
        <Card>
          <CardHeader title="Calculator inputs" right="updates as you type" />
          <Field label="Qualifying payments made" help="0 – 120">
            {(id) => (
              <div style={{ display: "flex", gap: 8, alignItems: "center" }}>
                <input id={id} type="number" min={0} max={120} disabled={!readDone} value={inputs.payments} aria-invalid={!!problems.payments} onChange={(e) => setInputs({ ...inputs, payments: e.target.value })} style={{ ...inputStyle, width: 100 }} />
                <span style={{ fontSize: fs(12), color: tb.ink2 }}>of 120</span>
                <input type="range" aria-label="Qualifying payments made (slider)" min={0} max={120} step={1} disabled={!readDone} value={d.P} onChange={(e) => setInputs({ ...inputs, payments: String(Math.round(Number(e.target.value))) })} style={{ flex: 1 }} />
              </div>
            )}
          </Field>
          <EntryProblem text={problems.payments} />
          <Field label="Current monthly payment ($)" help="Income-driven repayment plan" style={{ marginTop: 12 }}>
            {(id) => <input id={id} type="number" min={0} disabled={!readDone} value={inputs.monthly} aria-invalid={!!problems.monthly} onChange={(e) => setInputs({ ...inputs, monthly: e.target.value })} style={inputStyle} />}
          </Field>
          <EntryProblem text={problems.monthly} />
          <Field label="Current loan balance ($)" help="Federal Direct Loans only — private loans don't qualify" style={{ marginTop: 12 }}>
            {(id) => <input id={id} type="number" min={0} disabled={!readDone} value={inputs.balance} aria-invalid={!!problems.balance} onChange={(e) => setInputs({ ...inputs, balance: e.target.value })} style={inputStyle} />}
          </Field>
          <EntryProblem text={problems.balance} />
          <p style={{ fontSize: fs(11), color: tb.ink2, marginTop: 12 }}>These figures come from your loan servicer. Your qualifying-payment count is on your studentaid.gov dashboard.</p>
        </Card>
        {loan && (
        <Card>
          <CardHeader title="Projection" right={proj.running ? "computing…" : f.eligible ? "ready to file" : "on track"} />
          {f.eligible ? (
            <>
              <p data-pslf-eligible="" style={{ fontFamily: tb.serif, fontSize: fs(22), color: tb.emerald }}>120 / 120 — eligible now.</p>
              <p style={{ fontSize: fs(13), color: tb.ink2 }}>Submit the PSLF form through studentaid.gov. The Department of Education will discharge the remaining balance once your servicer verifies the final payment.</p>
            </>
          ) : (
            <StatTiles columns="repeat(2, minmax(0, 1fr))" tiles={[
              { label: "Payments remaining", value: String(f.R), sub: `${f.years.toFixed(1)} years` },
              { label: "Forgiveness date", value: label },
              { label: "Forgiven amount", value: money(dp.forgiven), sub: "balance at month 120" },
              { label: "Savings vs payoff", value: vs.savings === null ? "—" : money(vs.savings), sub: vs.savings === null ? "direct payoff impossible" : vs.paidOffFirst ? "paid off before forgiveness" : `vs ${money(dp.total ?? 0)} paid off directly`, tone: "emerald" },
            ]} />
          )}
        </Card>
        )}
      </div>

      {loan && (<>
      <Card style={{ marginTop: 16 }}>
        <CardHeader title="Balance trajectory" right="PSLF vs direct payoff · 5.50% APR" />
        <Trajectory points={points} P={d.P} R={f.R} F={d.anchor} />
        <div style={{ display: "flex", gap: 16, fontSize: fs(11), color: tb.ink2 }}>
          <span><span aria-hidden="true" style={{ color: tb.emerald }}>━</span> PSLF — grows with interest, then discharged at month 120</span>
          <span><span aria-hidden="true" style={{ color: tb.amber }}>┅</span> {dp.never ? "Direct payoff — balance grows at this payment" : "Direct payoff — same $/mo until $0"}</span>
        </div>
      </Card>

      <Card style={{ marginTop: 16 }}>
        <CardHeader title="PSLF vs direct payoff" right={vs.savings === null ? "direct payoff impossible" : `delta: ${money(vs.savings)}`} />
        <div style={{ display: "grid", gridTemplateColumns: "1fr auto 1fr", gap: 16, alignItems: "start" }}>
          <div>
            <h3 style={{ fontSize: fs(14), margin: "0 0 6px" }}>Pay it off directly</h3>
            <div data-payoff-total="" style={{ fontFamily: tb.serif, fontSize: fs(24) }}>{dp.total === null ? "Never" : money(dp.total)}</div>
            <div style={{ fontSize: fs(11), color: tb.ink2 }}>{dp.total === null ? "pays off at this payment" : "total out-of-pocket"}</div>
            <Row label="Months remaining" value={dp.months ?? "—"} />
            <Row label="Monthly" value={money(d.M)} />
            <Row label="Interest paid" value={dp.interest === null ? "—" : money(dp.interest)} />
            <p style={{ fontSize: fs(11), color: tb.ink2 }}>{dp.never ? `At ${money(d.M)}/mo you're below the ${money(interest)}/mo interest, so the balance grows instead of shrinking — it can never be paid off directly at this payment.` : "Same monthly payment, but you keep paying interest until the balance hits $0."}</p>
          </div>
          <div style={{ alignSelf: "center", color: tb.ink2 }}>vs</div>
          <div>
            <h3 style={{ fontSize: fs(14), margin: "0 0 6px" }}>Stay the PSLF course <span style={{ color: tb.emerald, fontSize: fs(10) }}>recommended</span></h3>
            <div style={{ fontFamily: tb.serif, fontSize: fs(24) }}>{money(vs.stillToPay)}</div>
            <Row label="Months remaining" value={vs.paidOffFirst ? vs.payoffMonths : f.R} />
            <Row label="Monthly" value={money(d.M)} />
            <Row label="Interest paid" value={money(dp.interestPaid)} />
            <p style={{ fontSize: fs(11), color: tb.ink2 }}>{vs.paidOffFirst ? `At this payment the loan is paid off before the 120th qualifying payment, so there is no balance left to forgive.` : `${f.R} more qualifying ${f.R === 1 ? "payment" : "payments"} (120 in all), then the remaining balance is discharged tax-free under IRC § 108(f).`}</p>
          </div>
        </div>
      </Card>

      </>)}

      <Card style={{ marginTop: 16 }}>
        <CardHeader title="Eligibility checklist" right="verify each item on studentaid.gov" />
        <ol style={{ fontSize: fs(13), lineHeight: 1.6, paddingLeft: 20 }}>
          <li><strong>Employed by a qualifying public-service employer</strong><div style={{ color: tb.ink2 }}>Federal, state, local, tribal government, or a qualifying 501(c)(3). Most federal employment qualifies — confirm each employer with the PSLF Help Tool. · 34 CFR § 685.219(c)(1)</div></li>
          <li><strong>Working full-time (≥ 30 hr/wk)</strong><div style={{ color: tb.ink2 }}>Full-time status is certified by your employer on the PSLF form — Tobrink can't verify your duty status, so confirm it there. · 34 CFR § 685.219(b)</div></li>
          <li><strong>Direct Loans only (or consolidated to a Direct Consolidation Loan)</strong><div style={{ color: tb.ink2 }}>FFEL and Perkins balances qualify only after consolidation — check your loan types on studentaid.gov. · 34 CFR § 685.219(c)(2)</div>
            {loans.length > 0 && <div style={{ color: tb.amber }}>{loans.length} student-loan {loans.length === 1 ? "account" : "accounts"} linked — confirm the loan type is Direct.</div>}</li>
          <li><strong>Repayment under a qualifying plan (IBR / PAYE / ICR / RAP / 10-yr standard)</strong><div style={{ color: tb.ink2 }}>IBR, PAYE, ICR, the Repayment Assistance Plan (RAP, from July 2026) and the 10-year standard plan qualify. Months in the SAVE plan's forbearance count only if you buy them back. Verify your current plan with your loan servicer. · 34 CFR § 685.219(c)(3)</div></li>
          <li><strong>Certify employment annually via the PSLF form</strong><div style={{ color: tb.ink2 }}>Re-certify at least once a year and after any employer change, through studentaid.gov, so your count stays current. · DCL GEN-22-12</div></li>
        </ol>
        <button type="button" style={buttonStyle} onClick={() => void openExternalLink(`${STUDENT_AID}/manage-loans/forgiveness-cancellation/public-service`)}>PSLF on studentaid.gov ↗</button>
      </Card>

      <Card style={{ marginTop: 16 }}>
        <CardHeader title="SLRP · Student Loan Repayment Program" right={<span data-slrp-status="">{s.status}</span>} />
        <h3 style={{ fontFamily: tb.serif, fontWeight: 400, fontSize: fs(18) }}>Agency-paid loan reduction, <em>parallel to PSLF</em>.</h3>
        <p style={{ fontSize: fs(13), color: tb.ink2 }}>Your agency can pay up to $10,000/yr (cap $60,000 lifetime) toward federally-insured student loans in exchange for a 3-year service obligation. SLRP payments are taxable income — federal income tax, Social Security and Medicare are withheld from them (5 CFR 537.106) — and they pay down your loans, so they reduce the balance PSLF still has to forgive.</p>
        <div role="group" aria-label="Years received — toggle the calendar years your agency disbursed SLRP" style={{ display: "flex", gap: 6, flexWrap: "wrap" }}>
          <span style={{ fontSize: fs(12), color: tb.ink2, width: "100%" }}>Years received — toggle the calendar years your agency disbursed SLRP</span>
          {Array.from({ length: 6 }, (_, k) => thisYear - 5 + k).map((y) => (
            <button key={y} type="button" disabled={!readDone} aria-pressed={slrpYears.includes(y)} style={{ ...buttonStyle, background: slrpYears.includes(y) ? tb.surfaceHi : tb.surface }}
              onClick={() => setSlrpYears((ys) => (ys.includes(y) ? ys.filter((v) => v !== y) : [...ys, y].sort()))}>{y}</button>
          ))}
        </div>
        <StatTiles style={{ marginTop: 12 }} columns="repeat(auto-fit, minmax(180px, 1fr))" tiles={[
          { label: `FY ${thisYear} received · YTD`, value: formatDollars(s.ytd / 100), sub: "of $10,000 cap" },
          { label: "Lifetime received", value: formatDollars(s.lifetime / 100), sub: "of $60,000 cap" },
          { label: "Service obligation", value: <span data-slrp-obligation="">{s.obligationEnds ?? "—"}</span>, sub: s.obligationEnds ? "locked through this date" : "no receipt yet" },
        ]} />
        <h3 style={{ fontSize: fs(13), marginTop: 12 }}>Fiscal-year history</h3>
        {s.history.length === 0 ? (
          <p style={{ fontSize: fs(12), color: tb.ink2 }}>No receipt years recorded yet. Toggle a year above to start tracking.</p>
        ) : (
          s.history.map((h) => <Row key={h.year} label={`FY ${h.year}`} value={`${formatDollars(h.paid / 100)}${h.ytd ? " YTD" : ""}`} />)
        )}
        <h3 style={{ fontSize: fs(13), marginTop: 12 }}>PSLF interaction</h3>
        <ul style={{ listStyle: "none", padding: 0, fontSize: fs(12), lineHeight: 1.7, color: tb.ink2 }}>
          <li>· Both can run simultaneously — SLRP pays principal, PSLF forgives what's left at month 120.</li>
          <li>· SLRP payments don't count as PSLF qualifying payments (the borrower didn't make them).</li>
          <li data-slrp-tax="">· SLRP payments are taxable income, subject to federal income tax as well as Social Security and Medicare (5 CFR 537.106).</li>
          <li>· Social Security and Medicare on this year's payments: {formatDollars(s.fica / 100)}</li>
        </ul>
        <div style={{ fontSize: fs(10), color: tb.ink2, fontFamily: tb.mono }}>5 USC § 5379 / 5 CFR § 537</div>
      </Card>

      <Note style={{ marginTop: 16 }}>
        <strong>Public Service Loan Forgiveness · 34 CFR § 685.219</strong>
        <p>PSLF discharges the remaining balance on Direct Loans after 120 qualifying monthly payments while working full-time for a qualifying public-service employer. The savings comparison assumes your current monthly payment continues for the full 120 months; switching plans, refinancing into private loans, or paying down faster than required all change the math.</p>
        <p>Tobrink provides educational analysis only — confirm eligibility and projected forgiveness date with your loan servicer before making decisions. Forgiven amount is excluded from gross income under IRC § 108(f)(1).</p>
      </Note>
    </SurfacePage>
  );
}
