// "/fehb-plans": the user's current plan, the 2026 premiums for one enrollment type, the
// cheapest plan, a side-by-side compare of up to three, the Open Season countdown and the
// cost comparator.
import { useEffect, useMemo, useState } from "react";
import { countOf } from "../../format/count";
import { useFetcher, useLoaderData, useNavigate, type ActionFunctionArgs, type LoaderFunctionArgs } from "react-router";

import { whenDatabaseOpen } from "../../app/boot";
import { SurfacePage } from "../../components";
import { ipc } from "../../ipc/client";
import { readOr } from "../../ipc/reads";
import { reportIpcError } from "../../ipc/errors";
import { pushToast } from "../../ipc/toasts";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { Btn, inputStyle } from "../settings/ui";
import { matcher, money, type Premium } from "./comparator";
import { ENROLLMENTS, checkCurrentPlan, compactMoney, countdown, enrollmentLabel, listedRows, readEnrollment, summaryLine, toggleSelection } from "./logic";
import { PLAN_DATA } from "./plandata";
import { Comparator } from "./Comparator";
import type { EnrollmentArea as Resolved, FehbCurrentPlan as CurrentPlan } from "../../ipc/replies";

interface Data { premiums: Premium[]; areas: { code: string; displayName: string }[]; resolved: Resolved; selectedArea: string; selectedEnrollment: Premium["enrollment"]; currentPlan: CurrentPlan | null }

export async function plansLoader({ request }: LoaderFunctionArgs): Promise<Data> {
  await whenDatabaseOpen();
  const q = new URL(request.url).searchParams;
  const saved = await ipc.settings_get_fehb_area_override();
  const area = q.get("area") || saved || null;
  const selectedEnrollment = readEnrollment(q.get("enrollment"));
  const [premiums, areas, resolved, currentPlan] = await Promise.all([
    ipc.calendar_fehb_premiums_2026(),
    ipc.calendar_fehb_list_selectable_areas(),
    ipc.calendar_fehb_resolve_enrollment_area(area ? { userOverride: area } : {}),
    readOr(ipc.settings_get_fehb_current_plan(), null, "settings_get_fehb_current_plan", "optional"),
  ]);
  return { premiums: premiums ?? [], areas: areas ?? [], resolved, selectedArea: area ?? "nationwide", selectedEnrollment, currentPlan: currentPlan ?? null };
}

export async function plansAction({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  const intent = String(form.get("intent") ?? "");
  try {
    if (intent === "clear_current_plan") {
      await ipc.settings_set_fehb_current_plan({ plan: null });
      pushToast({ kind: "success", title: "Current plan cleared", ttlMs: 3000 });
      return null;
    }
    const checked = checkCurrentPlan(String(form.get("planCode") ?? ""), String(form.get("enrollment") ?? ""), String(form.get("enrollmentStart") ?? ""));
    if (!checked.ok) {
      pushToast({ kind: "error", title: "Could not save your current plan", message: checked.message });
      return null;
    }
    await ipc.settings_set_fehb_current_plan({ plan: checked.value });
    pushToast({ kind: "success", title: "Current plan saved", message: "Your retirement values now count FEHB in retirement.", ttlMs: 3500 });
  } catch (e) {
    reportIpcError(e, "Saving your current plan");
  }
  return null;
}

function CurrentPlanCard({ saved, premiums }: { saved: CurrentPlan | null; premiums: Premium[] }) {
  const fetcher = useFetcher();
  const busy = fetcher.state !== "idle";
  const plans = useMemo(() => [...new Map(premiums.map((p) => [p.planCode, p.planName])).entries()].sort((a, b) => a[1].localeCompare(b[1]) || a[0].localeCompare(b[0])), [premiums]);
  const [code, setCode] = useState(saved?.planCode ?? "");
  const [enrollment, setEnrollment] = useState<Premium["enrollment"]>(saved?.enrollment ?? "self");
  const premium = premiums.find((p) => p.planCode === code && p.enrollment === enrollment);
  return (
    <section aria-label="Your current plan" style={{ marginTop: 20, padding: 18, borderRadius: 14, border: `1px solid ${tb.border}`, background: tb.canvasElevated }}>
      <h2 style={{ fontFamily: tb.serif, fontWeight: 400, fontSize: fs(20), margin: "0 0 6px" }}>Your current plan</h2>
      <p data-current-plan="" style={{ color: tb.ink2, fontSize: fs(13), margin: "0 0 12px" }}>
        {saved
          ? <>{saved.planName ?? saved.planCode} ({saved.planCode}) · {enrollmentLabel(saved.enrollment)} · enrolled since {saved.enrollmentStart}{saved.biweeklyPremiumCents !== null && <> · your share {money(saved.biweeklyPremiumCents)} every two weeks</>}</>
          : "Not set. Your retirement values leave out FEHB in retirement and the 5-year rule until you pick the plan you are enrolled in."}
      </p>
      <fetcher.Form method="post" style={{ display: "flex", gap: 12, alignItems: "flex-end", flexWrap: "wrap" }}>
        <label style={{ display: "flex", flexDirection: "column", fontSize: fs(12), color: tb.ink2 }}>Plan
          <select name="planCode" aria-label="Plan" value={code} onChange={(e) => setCode(e.target.value)} style={{ ...inputStyle, maxWidth: 320 }}>
            <option value="">Choose your plan…</option>
            {plans.map(([c, n]) => <option key={c} value={c}>{n} ({c})</option>)}
          </select>
        </label>
        <label style={{ display: "flex", flexDirection: "column", fontSize: fs(12), color: tb.ink2 }}>Enrollment type
          <select name="enrollment" aria-label="Enrollment type" value={enrollment} onChange={(e) => setEnrollment(e.target.value as Premium["enrollment"])} style={inputStyle}>
            {ENROLLMENTS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
          </select>
        </label>
        <label style={{ display: "flex", flexDirection: "column", fontSize: fs(12), color: tb.ink2 }}>Enrolled in FEHB since
          <input name="enrollmentStart" type="date" aria-label="Enrolled in FEHB since" defaultValue={saved?.enrollmentStart ?? ""} style={inputStyle} />
        </label>
        <span style={{ fontFamily: tb.mono, fontSize: fs(11), color: tb.ink2, alignSelf: "center" }}>{premium ? `${money(premium.biweeklyEmployeeCents)} biweekly` : ""}</span>
        <Btn type="submit" name="intent" value="set_current_plan" disabled={busy}>{busy ? "Saving…" : "Save current plan"}</Btn>
        {saved && <Btn type="submit" name="intent" value="clear_current_plan" disabled={busy}>Clear</Btn>}
      </fetcher.Form>
    </section>
  );
}

const HAS_BROCHURES = PLAN_DATA.brochures.length > 0;

export function PlansPage() {
  const d = useLoaderData<typeof plansLoader>();
  const navigate = useNavigate();
  const [stateCodes, setStateCodes] = useState<Set<string> | null>(null);
  const [sort, setSort] = useState<"premium" | "name" | "code">("premium");
  const [selected, setSelected] = useState<string[]>([]);
  const match = useMemo(() => matcher(PLAN_DATA.records, PLAN_DATA.brochures, d.premiums), [d.premiums]);
  const filterable = d.selectedArea !== "nationwide" && HAS_BROCHURES;
  useEffect(() => {
    setStateCodes(null);
    if (!filterable) return;
    let live = true;
    ipc.calendar_fehb_find_plans_by_state({ stateCode: d.selectedArea }).then(
      (codes) => { if (live) setStateCodes(new Set((codes ?? []).map((c) => match.brochureToPremiumCode(c)).filter((c): c is string => c !== null))); },
      (e) => { if (live) reportIpcError(e, "Looking up state plans"); },
    );
    return () => { live = false; };
  }, [d.selectedArea, d.premiums, filterable, match]);
  const go = (area: string, enrollment: string) => navigate(`/fehb-plans?area=${encodeURIComponent(area)}&enrollment=${enrollment}`, { replace: true });
  const rows = listedRows(d.premiums, d.selectedEnrollment, stateCodes, sort);
  const cheapest = d.premiums.filter((p) => rows.some((r) => r.planCode === p.planCode && r.enrollment === p.enrollment)).reduce<Premium | null>((b, p) => (!b || p.biweeklyEmployeeCents < b.biweeklyEmployeeCents ? p : b), null);
  const cd = countdown(Date.now());
  const compare = rows.filter((r) => selected.includes(r.planCode));
  const today = new Date().toLocaleDateString("en-US", { month: "short", day: "numeric" });
  return (
    <SurfacePage eyebrow="FEHB Plans" title={<>The right <em>plan</em> for the area you serve.</>} summary={summaryLine(rows.length, d.selectedEnrollment, d.resolved, cheapest?.biweeklyEmployeeCents ?? null, money)}>
      <section aria-label="Open Season" style={{ padding: 18, borderRadius: 14, border: `1px solid ${tb.border}`, background: tb.canvasElevated }}>
        <div style={{ fontFamily: tb.mono, fontSize: fs(11), color: tb.ink2 }}>Open Season 2026 · {cd.windowDays}-day window</div>
        <div data-open-season="" style={{ fontSize: fs(15), margin: "8px 0" }}>
          {cd.phase === "closed" ? (
            <span>The 2026 Open Season has closed · it ran Nov 9 → Dec 14, 2026</span>
          ) : (
            <><span style={{ fontFamily: tb.serif, fontSize: fs(30) }}>{cd.days} {cd.days === 1 ? "day" : "days"}</span> {cd.phase === "open" ? "until enrollment closes" : "until enrollment opens"} · runs Nov 9 → Dec 14, 2026</>
          )}
        </div>
        <svg role="img" aria-label={`Open Season progress ${Math.round(cd.progressPct)}%`} width="100%" height="8" viewBox="0 0 100 8" preserveAspectRatio="none">
          <rect x="0" y="0" width="100" height="8" rx="4" fill={tb.borderRow} />
          <rect x="0" y="0" width={cd.progressPct} height="8" rx="4" fill={tb.emerald} />
        </svg>
        <div style={{ display: "flex", justifyContent: "space-between", fontFamily: tb.mono, fontSize: fs(10), color: tb.ink2, marginTop: 4 }}><span>Today · {today}</span><span>Opens Nov 9</span><span>Closes Dec 14</span></div>
      </section>
      {/* A stored change (a save, a clear) starts the form again from what is stored. */}
      <CurrentPlanCard key={JSON.stringify(d.currentPlan)} saved={d.currentPlan} premiums={d.premiums} />
      {d.resolved?.fallbackReason && <p data-fallback="" style={{ marginTop: 14, padding: 12, borderRadius: 10, border: `1px solid ${tb.amber}`, fontSize: fs(13) }}><strong>Heads up:</strong> {d.resolved.fallbackReason}</p>}
      {d.selectedArea !== "nationwide" && !HAS_BROCHURES && (
        <p data-state-notice="" style={{ marginTop: 14, padding: 12, borderRadius: 10, border: `1px solid ${tb.border}`, fontSize: fs(13), color: tb.ink2 }}>
          Showing every {enrollmentLabel(d.selectedEnrollment)} plan: filtering by state needs the list of plans offered in each state, which Tobrink doesn't have yet.
        </p>
      )}
      <Comparator premiums={rows} areas={d.areas} selectedArea={d.selectedArea} onArea={(a) => go(a, d.selectedEnrollment)} />
      <div style={{ display: "flex", gap: 16, alignItems: "flex-end", flexWrap: "wrap", margin: "24px 0 12px" }}>
        <div role="group" aria-label="Enrollment" style={{ display: "flex", gap: 4 }}>
          {ENROLLMENTS.map(([v, l]) => <Btn key={v} aria-pressed={v === d.selectedEnrollment} onClick={() => go(d.selectedArea, v)}>{l}</Btn>)}
        </div>
        <label style={{ display: "flex", flexDirection: "column", fontSize: fs(12), color: tb.ink2 }}>Enrollment area
          <select value={d.selectedArea} onChange={(e) => go(e.target.value, d.selectedEnrollment)} style={inputStyle}>
            {!d.areas.some((a) => a.code === d.selectedArea) && <option value={d.selectedArea}>{d.selectedArea}</option>}
            {d.areas.map((a) => <option key={a.code} value={a.code}>{a.displayName}</option>)}
          </select>
        </label>
        <label style={{ display: "flex", flexDirection: "column", fontSize: fs(12), color: tb.ink2 }}>Sort
          <select value={sort} onChange={(e) => setSort(e.target.value as typeof sort)} style={inputStyle}>
            <option value="premium">Biweekly premium (low → high)</option><option value="name">Plan name</option><option value="code">Plan code</option>
          </select>
        </label>
        <span style={{ flex: 1 }} />
        <span style={{ fontFamily: tb.mono, fontSize: fs(11) }}>{countOf(rows.length, "plan")}{selected.length > 0 ? ` · ${selected.length} of 3 selected` : ""}</span>
      </div>
      {rows.length === 0 ? (
        <div style={{ padding: 24, border: `1px dashed ${tb.border}`, borderRadius: 12, textAlign: "center" }}>
          <h2 style={{ fontSize: fs(16) }}>No plans match this filter</h2>
          <p style={{ color: tb.ink2, fontSize: fs(13) }}>Try a different enrollment area or relax the enrollment-type filter. Premium data is the OPM 2026 dataset.</p>
        </div>
      ) : (
        <div style={{ maxHeight: 560, overflowY: "auto" }} tabIndex={0} aria-label="Premium list">
          <table style={{ width: "100%", borderCollapse: "collapse", fontSize: fs(13) }}>
            <thead><tr style={{ textAlign: "left", color: tb.ink2, fontSize: fs(11) }}><th><span style={{ position: "absolute", width: 1, height: 1, overflow: "hidden", clip: "rect(0 0 0 0)" }}>Compare</span></th><th>Code</th><th>Plan</th><th>Biweekly</th><th>Annual</th><th>vs cheapest</th></tr></thead>
            <tbody>
              {rows.map((r) => {
                const isCheapest = cheapest?.planCode === r.planCode;
                const sel = selected.includes(r.planCode);
                return (
                  <tr key={r.planCode} data-plan-row={r.planCode} style={{ borderTop: `1px solid ${tb.borderRow}`, borderLeft: isCheapest ? `3px solid ${tb.emerald}` : undefined, background: sel ? `color-mix(in srgb, ${tb.emerald} 8%, transparent)` : undefined }}>
                    <td><input type="checkbox" checked={sel} aria-label={sel ? "Deselect" : "Select for compare"} onChange={() => setSelected((s) => toggleSelection(s, r.planCode))} /></td>
                    <td style={{ fontFamily: tb.mono }}>{r.planCode}</td>
                    <td>{r.carrierBadge && <span data-carrier-color={r.carrierColor} style={{ padding: "1px 6px", borderRadius: 4, border: `1px solid ${r.carrierColor}`, background: `color-mix(in srgb, ${r.carrierColor} 22%, transparent)`, color: tb.ink1, fontSize: fs(10), marginRight: 6 }}>{r.carrierBadge}</span>}{r.planName}{isCheapest && <span style={{ marginLeft: 6, color: tb.emerald, fontFamily: tb.mono, fontSize: fs(10) }}>CHEAPEST</span>}{r.carrier && !r.planName.startsWith(r.carrier) && <div data-carrier="" style={{ fontSize: fs(11), color: tb.ink2 }}>{r.carrier}</div>}</td>
                    <td>{money(r.biweeklyEmployeeCents)}</td>
                    <td>{compactMoney(r.annualPremiumCents)}</td>
                    <td>{isCheapest ? "cheapest" : `+${money(r.biweeklyEmployeeCents - (cheapest?.biweeklyEmployeeCents ?? 0))}`}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      {compare.length >= 2 && (
        <section aria-label="Side-by-side compare" style={{ marginTop: 20, padding: 16, borderRadius: 14, border: `1px solid ${tb.border}` }}>
          <div style={{ display: "flex", justifyContent: "space-between" }}><h2 style={{ fontSize: fs(15), margin: 0 }}>Side-by-side compare · {compare.length} of 3 plans</h2><Btn onClick={() => setSelected([])}>Clear all</Btn></div>
          <table style={{ width: "100%", fontSize: fs(12), marginTop: 10 }}>
            <thead><tr><th /> {compare.map((r) => <th key={r.planCode} style={{ textAlign: "left" }}>{r.planName} <span style={{ fontFamily: tb.mono }}>{r.planCode}</span> <Btn aria-label="Remove from comparison" onClick={() => setSelected((s) => s.filter((c) => c !== r.planCode))}>×</Btn></th>)}</tr></thead>
            <tbody>
              {([["Carrier", (r) => r.carrier ?? "—"], ["Code", (r) => r.planCode], ["Biweekly premium", (r) => money(r.biweeklyEmployeeCents)], ["Annual premium", (r) => money(r.annualPremiumCents)],
                ["Type", (r) => (match.premiumToBrochureCode(r.planCode) && PLAN_DATA.records.find((x) => x.planCode === match.premiumToBrochureCode(r.planCode))?.planType) || "—"]] as [string, (r: (typeof compare)[number]) => string][]).map(([label, f]) => (
                <tr key={label}><th style={{ textAlign: "left", color: tb.ink2, fontWeight: 400 }}>{label}</th>{compare.map((r) => <td key={r.planCode}>{f(r)}</td>)}</tr>
              ))}
            </tbody>
          </table>
        </section>
      )}
      <section aria-label="Federal Employees Health Benefits" style={{ marginTop: 24, padding: 16, borderRadius: 14, border: `1px solid ${tb.borderRow}`, fontSize: fs(12), color: tb.ink2 }}>
        <h2 style={{ fontSize: fs(13), margin: "0 0 6px", color: tb.ink1 }}>Federal Employees Health Benefits · 5 USC Ch. 89</h2>
        <p>Premium data is the OPM 2026 dataset (employee biweekly share). Estimates of your total cost at your own usage (deductibles, out-of-pocket maximum, copays) need the plans' benefit details, which Tobrink doesn't have yet; the cheapest sticker price is not the same as the lowest cost at your own usage.</p>
        <p>Final enrollment happens on the federal benefits enrollment portal during the Open Season window. Verify your providers are in-network before switching — some plans (Kaiser Mid-Atlantic, BCBS FEP Blue Focus) have narrow networks.</p>
      </section>
    </SurfacePage>
  );
}
