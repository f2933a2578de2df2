// "/forecast": month-by-month cash projection from the engine, with its settings, planned
// events and what-if scenarios.
import { useEffect, useMemo, useState } from "react";
import { countOf } from "../../format/count";
import { useFetcher, useLoaderData } from "react-router";

import { CountUp } from "../../charts";
import { Card, SectionLabel, SurfaceFooter } from "../../components";
import { formatMonthYear, localDateKey } from "../../format/dates";
import { formatCents, formatMoney, formatSignedCents } from "../../format/money";
import { ipc } from "../../ipc/client";
import { readOr } from "../../ipc/reads";
import type { VariableSpending } from "../../ipc/replies";
import { reportIpcError } from "../../ipc/errors";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { btn, field, input, note, primary } from "../plans/ui";
import { averageMonthlyIncome } from "../plans/logic";
import { ForecastChart } from "./ForecastChart";
import { forecastBills, goalContributions, monthOpeningBalance, monthRow, MONTH_FACTOR, spendingBasis, startingBalance, STORABLE_CADENCES, type FIncome, type ForecastMonth, type IncomeSuggestion } from "./logic";
import type { forecastLoader } from "./route";
import { PlannedEventRow } from "./PlannedEventRow";
import { ScenariosPanel } from "./ScenariosPanel";
import { ThresholdEditor } from "./ThresholdEditor";

const MODE_KEY = "forecast.projection-mode";
type Mode = "static" | "trailing_avg";
const readMode = (): Mode => {
  try {
    // Everyday spending is part of the forecast unless the user chose bills only.
    return localStorage.getItem(MODE_KEY) === "static" ? "static" : "trailing_avg";
  } catch {
    return "trailing_avg";
  }
};
const s = (n: number) => (n === 1 ? "" : "s");

export function ForecastPage() {
  const data = useLoaderData<typeof forecastLoader>();
  const { settings } = data;
  const fetcher = useFetcher();
  const today = localDateKey();
  const [startText, setStartText] = useState("");
  const [startDebounced, setStartDebounced] = useState("");
  const [mode, setMode] = useState<Mode>(readMode);
  const excluded = settings.excludedCategories;
  const excludedKey = excluded.join("\u0000");
  const [variable, setVariable] = useState<VariableSpending[]>([]);
  const [variableLoading, setVariableLoading] = useState(false);
  const [result, setResult] = useState<ForecastMonth[] | null>(null);
  const [computing, setComputing] = useState(false);
  const [paces, setPaces] = useState<Map<string, number | null> | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const [horizon, setHorizon] = useState(settings.horizonMonths);
  const [addingEvent, setAddingEvent] = useState(false);
  // The add form closes once the event exists; a refused one stays open with what was typed.
  const adder = useFetcher<{ created?: boolean } | null>();
  useEffect(() => {
    if (adder.state === "idle" && adder.data?.created) setAddingEvent(false);
  }, [adder.state, adder.data]);
  useEffect(() => setHorizon(settings.horizonMonths), [settings.horizonMonths]);

  useEffect(() => {
    const t = setTimeout(() => setStartDebounced(startText), 350);
    return () => clearTimeout(t);
  }, [startText]);

  useEffect(() => {
    try {
      localStorage.setItem(MODE_KEY, mode);
    } catch {
      // Storage refused: the mode lasts for this visit.
    }
    if (mode !== "trailing_avg") {
      setVariable([]);
      return;
    }
    let live = true;
    const now = new Date();
    const start = new Date(now.getFullYear(), now.getMonth() - 6, 1);
    setVariableLoading(true);
    ipc
      // A move to the user's own savings (a "Transfer" row) is no everyday spending.
      .forecast_variable_spending_for_window({ startDate: localDateKey(start), endDate: today, options: { asOfYear: now.getFullYear(), asOfMonthZero: now.getMonth(), trailingMonths: 6, excludedCategories: excluded } })
      .then(
        (v) => live && setVariable(v ?? []),
        (e) => {
          if (!live) return;
          reportIpcError(e, "Trailing-average projection");
          setVariable([]);
        },
      )
      .finally(() => live && setVariableLoading(false));
    return () => {
      live = false;
    };
  }, [mode, today, excludedKey]);

  // Goal set-asides reach the engine only when the setting asks for them.
  useEffect(() => {
    if (!settings.factorInGoals) {
      setPaces(new Map());
      return;
    }
    let live = true;
    setPaces(null);
    Promise.all(
      data.goals.map((g) =>
        readOr(ipc.savings_goals_compute_status({ goalId: g.id, externalBalanceCents: data.goalBalances[g.id] ?? null }), null, "Reading a goal's pace for the forecast", "optional").then(
          (st) => [g.id, st?.requiredDailyPaceCents ?? null] as const,
        ),
      ),
    ).then((pairs) => live && setPaces(new Map(pairs)));
    return () => {
      live = false;
    };
  }, [settings.factorInGoals, data.goals, data.goalBalances]);

  const threshold = settings.threshold ?? null;
  const absolute = threshold?.kind === "absolute" ? threshold.absoluteCents ?? null : null;
  const inputs = useMemo(
    () =>
      paces === null
        ? null
        : {
            asOf: today,
            horizonMonths: settings.horizonMonths,
            startingBalanceCents: monthOpeningBalance(startingBalance(startDebounced, data.linkedAccountCents), data.currentMonthActuals),
            incomes: data.incomes,
            bills: forecastBills(data.bills, today),
            plannedEvents: data.plannedEvents,
            variableSpending: mode === "trailing_avg" ? variable : [],
            goalContributions: settings.factorInGoals ? goalContributions(data.goals, paces) : [],
            threshold,
            thresholdResolvedCents: absolute,
            colaPercent: settings.colaPercent,
            currentMonthActuals: data.currentMonthActuals,
          },
    [today, settings, startDebounced, data, mode, variable, paces, threshold, absolute],
  );

  useEffect(() => {
    if (!inputs) return;
    let live = true;
    const t = setTimeout(() => live && setComputing(true), 0);
    ipc.forecast_compute({ inputs }).then(
      (months) => live && setResult(months ?? []),
      (e) => {
        if (!live) return;
        reportIpcError(e, "Computing forecast");
        setResult(null);
      },
    ).finally(() => {
      clearTimeout(t);
      if (live) setComputing(false);
    });
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [inputs]);

  const h = settings.horizonMonths;
  const months = result ?? [];
  const last = months[months.length - 1];
  const alerts = months.reduce((n, m) => n + (m.alerts?.length ?? 0), 0);
  const mean = (f: (m: ForecastMonth) => number) => (months.length ? months.reduce((t, m) => t + f(m), 0) / months.length : 0);
  const avgIn = mean((m) => monthRow(m).inflowCents);
  const avgOut = mean((m) => monthRow(m).outflowCents);
  const endDate = new Date();
  endDate.setMonth(endDate.getMonth() + months.length);
  const summary = result === null
    ? "Computing the cash-flow forecast…"
    : months.length === 0
      ? "No months in horizon."
      : `${data.incomes.length === 0 && data.incomeSuggestions.length > 0 ? `No income source added yet: ${data.incomeSuggestions.length} found in your transactions below. ` : ""}${months.length} month${s(months.length)} projected from ${data.incomes.length} income source${s(data.incomes.length)} and ${data.plannedEvents.length} planned event${s(data.plannedEvents.length)}. Ending balance ${formatCents(last.endingBalanceCents)}${alerts > 0 ? ` · ${alerts} threshold alert${s(alerts)} flagged` : ""}${data.scenarios.length > 0 ? ` · ${data.scenarios.length} scenario${s(data.scenarios.length)} saved` : ""}.`;

  const submitHorizon = () => {
    if (horizon === settings.horizonMonths) return;
    fetcher.submit({ intent: "settings_update", horizonMonths: String(horizon), factorInGoals: settings.factorInGoals ? "true" : "" }, { method: "post" });
  };
  // Sent only when the text was changed: passing through the field (its blank stands for
  // a savings-goal alert too) must not clear or re-save the alert.
  const submitThreshold = (text: string) => {
    const n = Number(text);
    const payload = text.trim() === "" || !Number.isFinite(n) || n <= 0 ? "null" : JSON.stringify({ kind: "absolute", absoluteCents: Math.round(n * 100) });
    fetcher.submit({ intent: "threshold_update", payload }, { method: "post" });
  };

  const enabledIncomes = data.incomes.filter((i) => i.enabled);
  // Today's income in an average month, as the plans hub counts it.
  const incomeMonthly = averageMonthlyIncome(data.incomes);
  const billCats = new Map<string, number>();
  for (const b of data.bills.filter((x) => x.enabled)) {
    const k = (b.category ?? "").trim() || "Other";
    billCats.set(k, (billCats.get(k) ?? 0) + Math.round((MONTH_FACTOR[b.cadence] ?? 0) * (b.expectedAmountCents ?? 0)));
  }
  const billsMonthly = [...billCats.values()].reduce((a, b) => a + b, 0);
  const upcoming = data.plannedEvents.filter((e) => new Date(`${e.expectedDate.slice(0, 10)}T00:00:00`).getTime() >= Date.now() - 86_400_000).sort((a, b) => a.expectedDate.localeCompare(b.expectedDate)).slice(0, 5);

  return (
    <div data-v2-surface="" className="tb-num">
      <SectionLabel label="Cash Flow" hint={`${h} months ahead · yearly raise ${settings.colaPercent.toFixed(1)}%`} />
      <h1 style={{ fontFamily: tb.serif, fontSize: fs("clamp(30px, 3.8vw, 46px)"), fontWeight: 400, margin: "12px 0 0" }}>What the next <em>{h}</em> months look like.</h1>
      <p data-v2-opening-summary="" style={{ color: tb.ink2, fontSize: fs(15) }}>{summary}</p>

      <Card accent="corner-glow" tone="emerald" style={{ marginTop: 16 }}>
        <div style={{ display: "grid", gridTemplateColumns: "3fr 1fr", gap: 20 }}>
          <div>
            {/* With its year: "Dec 16" alone reads as today. */}
            <div data-forecast-end="" style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink3 }}>Ending balance · {result ? endDate.toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" }) : `month ${h}`}</div>
            <div data-ending-balance="" style={{ fontFamily: tb.serif, fontSize: fs(40), color: last && last.endingBalanceCents < 0 ? tb.rose : tb.ink1 }}>
              {last ? <CountUp value={last.endingBalanceCents} format={(v) => formatMoney(Math.round(v))} duration={1000} /> : "—"}
            </div>
            <div style={{ display: "flex", gap: 24, fontSize: fs(12), color: tb.ink2 }}>
              <span>Avg inflow <b>{formatMoney(avgIn, { compact: true })}</b></span>
              <span>Avg outflow <b>{formatMoney(avgOut, { compact: true })}</b></span>
              <span>Avg net <b>{formatMoney(avgIn - avgOut, { compact: true, signed: true })}</b></span>
            </div>
            <div style={{ marginTop: 12 }}>
              {months.length ? <ForecastChart months={months} threshold={absolute} /> : <p style={note}>{computing && result === null ? "Computing…" : "Add an income recurrence to compute the projection."}</p>}
            </div>
          </div>
          <div style={{ display: "flex", flexDirection: "column", gap: 14 }}>
            <label style={field}>Starting balance
              <input type="number" value={startText} placeholder={data.linkedAccountCents ? String(Math.round(data.linkedAccountCents / 100)) : "0"} onChange={(e) => setStartText(e.target.value)} style={input} />
              <span style={{ fontSize: fs(11), color: tb.ink3 }}>Pin the starting cash position. Defaults to your linked-account total.</span>
            </label>
            <label style={field}>Horizon
              <input type="range" min={3} max={36} step={1} value={horizon} onChange={(e) => setHorizon(Number(e.target.value))}
                onPointerUp={submitHorizon} onTouchEnd={submitHorizon} onKeyUp={(e) => e.key.startsWith("Arrow") && submitHorizon()} />
              <span style={{ display: "flex", justifyContent: "space-between", fontSize: fs(10), color: tb.ink3 }}><span>3mo</span><span>{horizon} month{s(horizon)}</span><span>36mo</span></span>
              <span style={{ fontSize: fs(11), color: tb.ink3 }}>Forecast projects {h} month{s(h)} forward.</span>
            </label>
            <label style={field}>Low-balance alert
              <input key={String(absolute)} type="number" defaultValue={absolute != null ? String(Math.round(absolute / 100)) : ""} onBlur={(e) => { if (e.target.value !== e.target.defaultValue) submitThreshold(e.target.value); }} style={input} />
              <span style={{ fontSize: fs(11), color: tb.ink3 }}>
                {absolute == null ? "Optional — flag months that drop below a set amount." : "Months below this amount get highlighted."}
                {threshold && threshold.kind !== "absolute" ? " A savings-goal alert is active — clear it here to use a flat dollar amount instead." : ""}
              </span>
            </label>
            <p style={{ fontSize: fs(11), color: tb.ink3 }}>Yearly raise, savings-goal alerts, and projection method are in the sections below.</p>
          </div>
        </div>
      </Card>

      <DetectedIncome suggestions={data.incomeSuggestions} />

      <ScenariosPanel data={data} baseline={inputs} baselineMonths={months} preview={preview} setPreview={setPreview} />

      <div style={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 12, marginTop: 18 }}>
        <Card eyebrow="Income streams · average month" value={`${incomeMonthly > 0 ? "+" : ""}${formatCents(incomeMonthly)}/mo`}>
          {enabledIncomes.length === 0 ? <p style={note}>{data.incomeSuggestions.length > 0 ? "No income sources yet. Add the paychecks found in your transactions below." : "No income sources yet. Paychecks found in your transactions will be offered here."}</p> : enabledIncomes.slice(0, 5).map((i) => <div key={i.id} data-income-stream={i.origin ?? i.sourceType ?? ""} style={{ fontSize: fs(12) }}>{streamLine(i)}</div>)}
          {enabledIncomes.length > 5 && <div style={{ fontSize: fs(12) }}>+ {enabledIncomes.length - 5} more</div>}
        </Card>
        <Card eyebrow="Recurring bills" value={`${billsMonthly > 0 ? "−" : ""}${formatCents(billsMonthly)}/mo`}>
          {billCats.size === 0 ? <p style={note}>No active bills tracked. The bill scan on Budget & bills suggests bills from your transaction history.</p> : [...billCats].sort((a, b) => b[1] - a[1]).slice(0, 6).map(([k, v]) => <div key={k} style={{ fontSize: fs(12) }}>{k} −{formatCents(v)}</div>)}
        </Card>
        <Card eyebrow="Planned events" value={`${data.plannedEvents.length} one-off${s(data.plannedEvents.length)}`}>
          {upcoming.length === 0 ? <p style={note}>No planned events in the window. Add one-off inflows or outflows below to model irregular cash movements.</p> : upcoming.map((e) => <div key={e.id} style={{ fontSize: fs(12) }}>{e.expectedDate.slice(0, 10)} {e.name} {e.kind === "inflow" ? "+" : "−"}{formatCents(e.amountCents)}</div>)}
        </Card>
      </div>

      <Card style={{ marginTop: 18 }}>
        <fetcher.Form method="post" style={{ display: "flex", gap: 12, alignItems: "flex-end", flexWrap: "wrap" }}>
          <input type="hidden" name="intent" value="settings_update" />
          <label style={field}>How many months ahead<input name="horizonMonths" type="number" defaultValue={settings.horizonMonths} style={input} /></label>
          <label style={field}>Yearly raise (%)<input name="colaPercent" type="number" step={0.1} defaultValue={settings.colaPercent} style={input} /></label>
          <label style={{ ...field, flexDirection: "row", alignItems: "center" }}>
            <input name="factorInGoals" type="checkbox" value="true" defaultChecked={settings.factorInGoals} />
            Include money set aside for savings goals (each goal sets aside its required pace; goals without a target date set aside nothing)
          </label>
          <button type="submit" style={primary}>Save</button>
        </fetcher.Form>
      </Card>

      <ThresholdEditor key={JSON.stringify(threshold)} threshold={threshold} goals={data.goals} />

      <Card style={{ marginTop: 18 }}>
        <div style={{ display: "flex", justifyContent: "space-between" }}>
          <h2 style={{ fontFamily: tb.serif, fontWeight: 400, margin: 0, fontSize: fs(20) }}>Planned events</h2>
          <button type="button" style={btn} onClick={() => setAddingEvent(!addingEvent)}>{addingEvent ? "Cancel" : "Add event"}</button>
        </div>
        {addingEvent && (
          <adder.Form method="post" style={{ display: "flex", gap: 10, flexWrap: "wrap", alignItems: "flex-end", marginTop: 10 }}>
            <input type="hidden" name="intent" value="planned_create" />
            <label style={field}>Name<input name="name" required placeholder="e.g. Tax refund" style={input} /></label>
            <label style={field}>Direction<select name="kind" defaultValue="inflow" style={input}><option value="inflow">Inflow (money in)</option><option value="outflow">Outflow (money out)</option></select></label>
            <label style={field}>Amount ($)<input name="amountDollars" placeholder="500" style={input} /></label>
            <label style={field}>Expected date<input name="expectedDate" type="date" style={input} /></label>
            <label style={field}>Category<input name="category" placeholder="optional" style={input} /></label>
            <button type="button" style={btn} onClick={() => setAddingEvent(false)}>Cancel</button>
            <button type="submit" disabled={adder.state !== "idle"} style={primary}>Add event</button>
          </adder.Form>
        )}
        {data.plannedEvents.length === 0 ? <p style={note}>No planned one-off events.</p> : data.plannedEvents.map((e) => (
          <PlannedEventRow key={e.id} e={e} txns={data.realizationTxns ?? []} fetcher={fetcher} />
        ))}
      </Card>

      <section style={{ marginTop: 18 }} aria-label="Forecast">
        <SectionLabel label="Forecast" />
        <div role="group" aria-label="How we project your spending" style={{ display: "flex", gap: 6, marginTop: 10 }}>
          <button type="button" aria-pressed={mode === "static"} onClick={() => setMode("static")} style={{ ...btn, background: mode === "static" ? tb.surfaceHi : tb.surface }}>Bills + planned events only</button>
          <button type="button" aria-pressed={mode === "trailing_avg"} onClick={() => setMode("trailing_avg")} style={{ ...btn, background: mode === "trailing_avg" ? tb.surfaceHi : tb.surface }}>Include your past 6 months of spending</button>
        </div>
        <p style={note} data-mode-status="">
          {mode === "static" ? "Showing only your recurring bills and planned one-off events. Day-to-day spending isn't included."
            : variableLoading ? "Adding up your past 6 months of spending by category…"
            : variable.length > 0 ? spendingBasis(variable)
            : "No spending history yet — going with bills + planned events for now."}
        </p>
        {preview === null && (result === null ? <p style={note}>{computing ? "Computing…" : ""}</p> : months.length === 0 ? (
          <Card><h3 style={{ margin: 0, fontFamily: tb.serif, fontWeight: 400 }}>Add an income source to see a forecast</h3><p style={note}>The compute engine returns nothing meaningful with zero inflows. Once you add an income recurrence the monthly grid lights up.</p></Card>
        ) : <MonthGrid months={months} />)}
      </section>
      <SurfaceFooter version="Tobrink · Cash flow" />
    </div>
  );
}

const CADENCE_WORDS: Record<string, string> = { weekly: "every week", biweekly: "every two weeks", semi_monthly: "twice a month", monthly: "every month", quarterly: "every three months", annual: "every year" };

// Payers found in money coming in, offered as income sources; adding or dismissing one
// goes through the route action, and the reload leaves it out.
function DetectedIncome({ suggestions }: { suggestions: IncomeSuggestion[] }) {
  const fetcher = useFetcher();
  if (suggestions.length === 0) return null;
  return (
    <Card style={{ marginTop: 18 }}>
      <section aria-label="Income found in your transactions" data-income-suggestions="">
        <h2 style={{ fontFamily: tb.serif, fontWeight: 400, margin: 0, fontSize: fs(20) }}>Income found in your transactions</h2>
        <p style={note}>Add a payer to count its paychecks in the forecast, or dismiss it if it isn't regular income.</p>
        {suggestions.map((sg) => {
          const name = sg.displayName || sg.normalizedMerchant;
          const storable = STORABLE_CADENCES.has(sg.cadence);
          return (
            <div key={sg.normalizedMerchant} data-income-suggestion={sg.normalizedMerchant} style={{ display: "flex", justifyContent: "space-between", gap: 12, alignItems: "center", padding: "6px 0", borderTop: `1px solid ${tb.borderRow}`, fontSize: fs(13) }}>
              <span>{name} <span style={{ color: tb.ink3 }}>{formatCents(sg.meanNetCents)} {CADENCE_WORDS[sg.cadence] ?? sg.cadence} · {countOf(sg.occurrenceCount, "payment")} · next {sg.nextExpectedDate}{sg.sourceType === "federal_salary" ? " · federal salary" : ""}</span></span>
              <span style={{ display: "flex", gap: 6 }}>
                <button type="button" style={primary} disabled={!storable || fetcher.state !== "idle"} title={storable ? undefined : "Paid on a schedule an income source can't hold: add it by hand"} aria-label={`Add ${name}`} onClick={() => fetcher.submit({ intent: "income_accept", payload: JSON.stringify(sg) }, { method: "post" })}>Add</button>
                <button type="button" style={btn} disabled={fetcher.state !== "idle"} aria-label={`Dismiss ${name}`} onClick={() => fetcher.submit({ intent: "income_dismiss", normalizedMerchant: sg.normalizedMerchant }, { method: "post" })}>Dismiss</button>
              </span>
            </div>
          );
        })}
      </section>
    </Card>
  );
}

function MonthGrid({ months }: { months: ForecastMonth[] }) {
  const maxAbs = Math.max(1, ...months.map((m) => Math.abs(m.endingBalanceCents)));
  const cols = "90px 1.5fr 1fr 1fr 1fr 1fr 1fr";
  return (
    <div role="table" aria-label="Monthly forecast" style={{ fontSize: fs(12) }}>
      <div role="row" style={{ display: "grid", gridTemplateColumns: cols, gap: 8, color: tb.ink3, fontFamily: tb.mono }}>
        {["Month", "Trend", "Start balance", "Inflow", "Outflow", "Net", "End balance"].map((h) => <span role="columnheader" key={h}>{h}</span>)}
      </div>
      {months.map((m) => { const row = monthRow(m); return (
        <div role="row" key={m.month} data-forecast-month={m.month} style={{ display: "grid", gridTemplateColumns: cols, gap: 8, padding: "4px 0", borderTop: `1px solid ${tb.borderRow}` }}>
          <span role="cell">{formatMonthYear(m.month)}{m.threePaycheckMonth && <span title="Three-paycheck month" style={{ marginLeft: 4, color: tb.teal }}>3×</span>}</span>
          <span role="cell">
            <span style={{ display: "block", height: 6, borderRadius: 3, width: `${Math.min(100, Math.round((Math.abs(m.endingBalanceCents) / maxAbs) * 100))}%`, background: m.endingBalanceCents >= 0 ? tb.emerald : tb.rose }} />
            {m.alerts?.length > 0 && <span style={{ color: tb.amber }}>{m.alerts.map((a) => a.reason).join("; ")}</span>}
          </span>
          <span role="cell" data-cell="start">{formatCents(row.startCents)}</span>
          <span role="cell" data-cell="inflow">{formatCents(row.inflowCents)}</span>
          <span role="cell" data-cell="outflow">{formatCents(row.outflowCents)}</span>
          <span role="cell" data-cell="net">{row.netCents >= 0 ? "+" : ""}{formatCents(row.netCents)}</span>
          <span role="cell" data-cell="end">{formatCents(row.endCents)}</span>
        </div>
      ); })}
    </div>
  );
}

export { formatSignedCents };

const CADENCE_NAME: Record<string, string> = { biweekly: "every two weeks", semi_monthly: "twice a month", monthly: "monthly", quarterly: "quarterly", annual: "yearly" };
// A stream as the tile lists it, with the day a salary stops and the months an annuity or
// the supplement is paid.
function streamLine(i: FIncome): string {
  const base = `${i.name} · ${formatCents(i.expectedNetCents)} ${CADENCE_NAME[i.cadence] ?? i.cadence}`;
  // The annuity's first amount is in the dollars of its first year; the law raises it after.
  const raised = i.annuityCola ? `, raised each January${i.annuityCola.from && i.annuityCola.from > i.nextExpectedDate ? " once you are 62" : ""} by the law's cost-of-living rule` : "";
  if (i.origin) return `${base} from ${formatMonthYear(i.nextExpectedDate.slice(0, 7))}${i.paidThrough ? ` through ${formatMonthYear(i.paidThrough.slice(0, 7))}` : ""}${raised}`;
  if (i.paidThrough) return `${base} until you retire on ${i.paidThrough}`;
  return base;
}
