// "/financial-profile" ("Your info"): the numbers every calculator reads. Each form posts
// to the action and the router reads the stored values again afterwards.
import { Fragment, useEffect, useState } from "react";
import { Form, Link, useLoaderData, useNavigation, useSubmit, type ActionFunctionArgs } from "react-router";

import { Card, StatTiles, SurfacePage } from "../../components";
import { formatDollars } from "../../format/money";
import { DEFAULT_EMP_PCT, DEFAULT_L_FUND_LABEL, formRates, L_FUNDS, lFundLabel, sharesOffHundred, weightsAsPercent } from "../../format/tspUnits";
import { ipc } from "../../ipc/client";
import { readOr } from "../../ipc/reads";
import { reportIpcError } from "../../ipc/errors";
import { normalizeLFundName } from "../../ipc/lfund";
import { pushToast } from "../../ipc/toasts";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { buttonStyle, CardHeader, Field, formGrid, grid2, inputStyle, Note } from "../common/fields";
import type { HouseholdFacts, LFundMix, TspProfile } from "../../ipc/replies";
import { systemWords } from "../../format/systems";
import { fallbackProfile } from "../retirement/logic";
import { allocationShares, FUNDS, gsFromForm, profileFromForm, ringSegments, salaryFromForm } from "./logic";

interface Salary { id: number; startDate: string; endDate?: string | null; annualSalaryCents: number; source?: string; notes?: string | null }
interface Loaded {
  profile: TspProfile;
  salary: Salary[];
  gaps: { from: string; to: string }[];
  gsProfile: { gsGrade: string | null; gsStep: number | null; localityPay: string | null; gsStepAnchorDate: string | null };
  localities: { code: string; label: string }[];
  facts: HouseholdFacts | null;
}

export async function financialProfileLoader(): Promise<Loaded> {
  const [profile, salary, gaps, gsProfile, localities, facts] = await Promise.all([
    ipc.tsp_profile_get(),
    ipc.tsp_profile_salary_list(),
    ipc.tsp_profile_salary_detect_gaps(),
    readOr(ipc.settings_get_gs_profile(), { gsGrade: null, gsStep: null, localityPay: null, gsStepAnchorDate: null }, "settings_get_gs_profile", "optional"),
    readOr(ipc.settings_list_localities(), [], "settings_list_localities", "optional"),
    readOr(ipc.household_facts_get(), null, "household_facts_get", "optional"),
  ]);
  return { profile: profile ?? fallbackProfile(), salary: salary ?? [], gaps: gaps ?? [], gsProfile: gsProfile ?? { gsGrade: null, gsStep: null, localityPay: null, gsStepAnchorDate: null }, localities: localities ?? [], facts };
}

const ok = (title: string) => pushToast({ kind: "success", title, ttlMs: 3000 });
const bad = (title: string) => pushToast({ kind: "error", title });

export async function financialProfileAction({ request }: ActionFunctionArgs) {
  const f = await request.formData();
  const intent = String(f.get("intent") ?? "");
  switch (intent) {
    case "save_profile": {
      const dto = profileFromForm(f);
      // The projections use the shares as they stand: a mix of 90 % leaves a tenth of the
      // balance earning nothing, so it is not saved.
      const shares = [dto.allocG, dto.allocF, dto.allocC, dto.allocS, dto.allocI];
      if (dto.allocationMode === "custom" && sharesOffHundred(shares)) {
        const sum = Math.round(shares.reduce((a, b) => a + b, 0) * 100) / 100;
        return bad(`Your fund shares add up to ${sum}%, not 100%. Change them to add up to 100 and save again.`), null;
      }
      try {
        await Promise.all([ipc.tsp_profile_upsert({ dto }), ipc.settings_set_gs_profile({ profile: gsFromForm(f) })]);
        ok("Profile saved");
      } catch (e) {
        reportIpcError(e, "Saving profile");
      }
      return null;
    }
    case "salary_insert": {
      const input = salaryFromForm(f, true);
      if (!input) return bad("Salary entry needs start, end, and a positive amount"), null;
      try {
        await ipc.tsp_profile_salary_insert({ input });
        ok("Salary entry added");
      } catch (e) {
        reportIpcError(e, "Adding salary entry");
      }
      return null;
    }
    case "salary_upsert_current": {
      const input = salaryFromForm(f, false);
      if (!input) return bad("New current salary needs start date + positive amount"), null;
      try {
        const r = await ipc.tsp_profile_salary_upsert_current({ input });
        ok(r?.closedId !== null && r?.closedId !== undefined ? "Closed prior open row, opened new current" : "Recorded new current salary");
      } catch (e) {
        reportIpcError(e, "Upserting current salary");
      }
      return null;
    }
    case "salary_delete": {
      const id = Number(f.get("id"));
      if (String(f.get("id") ?? "").trim() === "" || !Number.isFinite(id)) return null;
      try {
        await ipc.tsp_profile_salary_delete({ id });
        ok("Salary entry removed");
      } catch (e) {
        reportIpcError(e, "Removing salary entry");
      }
      return null;
    }
    case "salary_update": {
      const id = Number(f.get("id"));
      const input = salaryFromForm(f, true);
      if (!input || String(f.get("id") ?? "").trim() === "" || !Number.isFinite(id)) return bad("Salary entry needs start, end, and a positive amount"), null;
      try {
        await ipc.tsp_profile_salary_update({ id, input });
        ok("Salary entry updated");
      } catch (e) {
        reportIpcError(e, "Updating salary entry");
      }
      return null;
    }
    default:
      pushToast({ kind: "warning", title: `Unknown action "${intent}"` });
      return null;
  }
}

const whole = (d: unknown) => (typeof d === "number" && d > 0 ? formatDollars(d) : "—");
const GRADES = Array.from({ length: 15 }, (_, i) => `GS-${i + 1}`);
const FUND_COLOR: Record<string, string> = { G: tb.navy, F: tb.teal, C: tb.emerald, S: tb.amber, I: tb.rose };

function AllocationCard({ profile }: { profile: TspProfile }) {
  const target = profile.allocationMode === "lfund" && typeof profile.selectedLFund === "string" ? normalizeLFundName(profile.selectedLFund) : null;
  const [reply, setReply] = useState<LFundMix | null>(null);
  useEffect(() => {
    let live = true;
    setReply(null);
    if (!target) return;
    // Without the mix the card shows the stored custom shares.
    void readOr(ipc.tsp_lfund_allocation({ target }), null, "Loading the L fund mix", "optional").then((r) => live && setReply(r));
    return () => {
      live = false;
    };
  }, [target]);
  const shares = allocationShares(profile, reply);
  const caption = reply ? `${profile.selectedLFund} · FRTIB ${reply.asOfQuarter}` : profile.allocationMode === "lfund" ? `L Fund · ${profile.selectedLFund || "—"}` : "Custom 5-fund";
  const total = FUNDS.reduce((a, f) => a + shares[f.key], 0);
  return (
    <Card>
      <CardHeader title="TSP allocation" right={caption} />
      {total <= 0 ? (
        <p style={{ color: tb.ink2, fontSize: fs(13) }}>No allocation set yet. Adjust G/F/C/S/I percentages in the form below.</p>
      ) : (
        <div style={{ display: "flex", gap: 20, alignItems: "center" }}>
          <svg width={140} height={140} viewBox="0 0 140 140" role="img" aria-label={`TSP allocation, ${Math.round(shares.equity)}% equity`}>
            {ringSegments(shares).map((s) => <path key={s.key} d={s.d} fill={FUND_COLOR[s.key]} />)}
            <text x={70} y={64} textAnchor="middle" fontSize={10} fill={tb.ink2} fontFamily="var(--tb-font-mono)">EQUITY</text>
            <text x={70} y={84} textAnchor="middle" fontSize={18} fill={tb.ink1} fontFamily="var(--tb-font-serif)">{Math.round(shares.equity)}%</text>
          </svg>
          <ul style={{ listStyle: "none", padding: 0, margin: 0, flex: 1 }}>
            {FUNDS.map((f) => (
              <li key={f.key} data-fund={f.key} style={{ display: "flex", justifyContent: "space-between", padding: "3px 0", opacity: shares[f.key] ? 1 : 0.55, fontSize: fs(13) }}>
                <span><span aria-hidden="true" style={{ display: "inline-block", width: 8, height: 8, borderRadius: 2, background: FUND_COLOR[f.key], marginRight: 8 }} />{f.key} {f.name}</span>
                <span className="tb-num">{(Math.round(shares[f.key] * 100) / 100).toFixed(2)}%</span>
              </li>
            ))}
          </ul>
        </div>
      )}
    </Card>
  );
}

function SalaryForm({ intent, row, onDone }: { intent: "salary_upsert_current" | "salary_insert" | "salary_update"; row?: Salary; onDone: () => void }) {
  const open = row && (!row.endDate || row.endDate === "current");
  return (
    <Form method="post" onSubmit={() => setTimeout(onDone, 0)} style={{ ...formGrid, margin: "12px 0", padding: 12, border: `1px solid ${tb.borderRow}`, borderRadius: 10 }}>
      <input type="hidden" name="intent" value={intent} />
      {row && <input type="hidden" name="id" value={row.id} />}
      {row && <input type="hidden" name="source" value={row.source ?? "user_entered"} />}
      <Field label={intent === "salary_upsert_current" ? "New start date" : "Start date"}>{(id) => <input id={id} name="startDate" type="date" required={intent === "salary_upsert_current"} defaultValue={row?.startDate} style={inputStyle} />}</Field>
      {intent !== "salary_upsert_current" &&
        (open ? (
          <div style={{ fontSize: fs(12), color: tb.ink2 }}>End date (open)<input type="hidden" name="endDate" value="current" /><div style={{ color: tb.ink1, marginTop: 8 }}>current (open period)</div></div>
        ) : (
          <Field label="End date">{(id) => <input id={id} name="endDate" type="date" defaultValue={row?.endDate ?? ""} style={inputStyle} />}</Field>
        ))}
      <Field label={intent === "salary_upsert_current" ? "New annual salary ($)" : "Annual salary ($)"}>
        {(id) => <input id={id} name="annualDollars" type="number" step="any" required={intent === "salary_upsert_current"} placeholder={intent === "salary_upsert_current" ? "125000" : "100000"} defaultValue={row ? row.annualSalaryCents / 100 : undefined} style={inputStyle} />}
      </Field>
      <Field label="Notes">{(id) => <input id={id} name="notes" placeholder="(optional)" defaultValue={row?.notes ?? ""} style={inputStyle} />}</Field>
      <div style={{ display: "flex", gap: 8, alignItems: "end" }}>
        <button type="submit" style={buttonStyle}>{intent === "salary_upsert_current" ? "Open new period" : intent === "salary_insert" ? "Add entry" : "Save changes"}</button>
        <button type="button" onClick={onDone} style={buttonStyle}>Cancel</button>
      </div>
    </Form>
  );
}

export function FinancialProfilePage() {
  const { profile, salary, gaps, gsProfile, localities, facts } = useLoaderData<typeof financialProfileLoader>();
  const nav = useNavigation();
  const submit = useSubmit();
  const busy = nav.state !== "idle";
  const [source, setSource] = useState<string>(profile.salarySource ?? "gs_derived");
  const [mode, setMode] = useState<string>(profile.allocationMode === "custom" ? "custom" : "lfund");
  const [openForm, setOpenForm] = useState<"current" | "insert" | null>(null);
  const [editing, setEditing] = useState<number | null>(null);
  const shareValues = () => [profile.allocG, profile.allocF, profile.allocC, profile.allocS, profile.allocI].map((v) => (typeof v === "number" ? v : 0));
  const [entered, setEntered] = useState<number[]>(shareValues);
  useEffect(() => {
    setSource(profile.salarySource ?? "gs_derived");
    setMode(profile.allocationMode === "custom" ? "custom" : "lfund");
    setEntered(shareValues());
  }, [profile]);
  const enteredPercents = weightsAsPercent(entered);
  const sumOff = mode === "custom" && sharesOffHundred(enteredPercents);

  const sortedLoc = [...localities].sort((a, b) => a.label.localeCompare(b.label));
  const locLabel = localities.find((l) => l.code === gsProfile.localityPay)?.label ?? gsProfile.localityPay;
  const pay = typeof profile.annualBasicPayDollars === "number" ? profile.annualBasicPayDollars : 0;
  const balance = typeof profile.currentBalanceDollars === "number" ? profile.currentBalanceDollars : 0;
  const rates = formRates(typeof profile.empPct === "number" ? profile.empPct : DEFAULT_EMP_PCT, profile.rothPct ?? 0);
  const yos = typeof profile.currentYos === "number" ? profile.currentYos : 0;
  // The system as the retirement page resolves it (hire date, override), so a CSRS Offset
  // member reads "CSRS Offset" here too.
  const system = systemWords(facts?.retirementSystem ?? profile.system ?? null);
  const lede = [`${system}, ${yos} years of service`, pay > 0 ? `base pay ${formatDollars(pay)}` : null, balance > 0 ? `TSP ${formatDollars(balance)}` : null, `${salary.length} salary record${salary.length === 1 ? "" : "s"}`].filter(Boolean).join(" · ");
  const fundLabel = lFundLabel(profile.selectedLFund) ?? DEFAULT_L_FUND_LABEL;

  return (
    <SurfacePage eyebrow="Financial profile" title={<>Your federal <em>numbers</em></>} openingSummary={`Pay, GS step, TSP allocation, retirement system, salary history. ${lede}.`}>
      <StatTiles
        columns="repeat(auto-fit, minmax(200px, 1fr))"
        tiles={[
          { label: "Basic + locality pay", value: whole(pay), sub: <span data-retirement-system="">{system}</span>, tone: "emerald" },
          { label: "TSP balance", value: whole(balance), sub: profile.allocationMode === "lfund" ? `L Fund ${profile.selectedLFund ?? "—"}` : "Custom mix", tone: "teal" },
          { label: "Years of service", value: yos.toFixed(1), sub: profile.retirementDate ? `Planned retirement ${profile.retirementDate}` : "set retirement date below" },
          { label: "Salary history entries", value: String(salary.length), sub: gaps.length ? <span style={{ color: tb.amber }}>{gaps.length} gap{gaps.length === 1 ? "" : "s"} flagged</span> : salary.length ? <span style={{ color: tb.emerald }}>complete</span> : "none yet: your basic pay stands in" },
        ]}
      />
      <div style={grid2}>
        <AllocationCard profile={profile} />
        <Card>
          <CardHeader title="Where these numbers show up" right="5 pages use this profile" />
          <p style={{ fontSize: fs(13), color: tb.ink2, lineHeight: 1.6 }}>Every calculator and AI summary reads from these inputs. Keeping them accurate is the difference between "ballpark" and "actionable" across the rest of the app.</p>
          <ul style={{ fontSize: fs(12), lineHeight: 1.9, paddingLeft: 18 }}>
            <li>Tax estimate: your filing status, state and basic pay</li>
            <li>FERS pension: your service computation date, retirement system and pay history</li>
            <li>TSP projection: your balance, how it is invested and the growth you assume</li>
            <li>Important dates: your date of birth, retirement date and service computation date</li>
            <li>Health plans: your enrollment area and dependents</li>
          </ul>
        </Card>
      </div>

      <Card style={{ marginTop: 16 }}>
        <CardHeader title="Pay + retirement basics" />
        <Form method="post" key={JSON.stringify(profile) + JSON.stringify(gsProfile)} style={formGrid}
          onInput={(e) => {
            const form = e.currentTarget;
            setEntered(["allocG", "allocF", "allocC", "allocS", "allocI"].map((k) => Number((form.elements.namedItem(k) as HTMLInputElement | null)?.value) || 0));
          }}>
          <input type="hidden" name="intent" value="save_profile" />
          <Field label="Date of birth">{(id) => <input id={id} name="birthDate" type="date" defaultValue={profile.birthDate ?? ""} style={inputStyle} />}</Field>
          <Field label="Planned retirement date">{(id) => <input id={id} name="retirementDate" type="date" defaultValue={profile.retirementDate ?? ""} style={inputStyle} />}</Field>
          {/* Only whose TSP rules apply; the retirement system itself is the retirement page's,
              shown in the summary above. */}
          <Field label="TSP as a">
            {(id) => (
              <select id={id} name="system" defaultValue={profile.system ?? "FERS"} style={inputStyle}>
                <option value="FERS">Civilian employee</option>
                <option value="BRS">Uniformed-services member (BRS)</option>
              </select>
            )}
          </Field>
          <Field label="GS grade">
            {(id) => (
              <select id={id} name="gsGrade" defaultValue={gsProfile.gsGrade ?? ""} style={inputStyle}>
                <option value="">— Not GS —</option>
                {GRADES.map((g) => <option key={g} value={g}>{g}</option>)}
              </select>
            )}
          </Field>
          <Field label="GS step">
            {(id) => (
              <select id={id} name="gsStep" defaultValue={gsProfile.gsStep ?? ""} style={inputStyle}>
                <option value="">—</option>
                {Array.from({ length: 10 }, (_, i) => <option key={i} value={i + 1}>Step {i + 1}</option>)}
              </select>
            )}
          </Field>
          <Field label="Locality pay area">
            {(id) => (
              <select id={id} name="localityPay" defaultValue={gsProfile.localityPay ?? ""} style={inputStyle}>
                <option value="">—</option>
                {sortedLoc.map((l) => <option key={l.code} value={l.code}>{l.code} — {l.label}</option>)}
              </select>
            )}
          </Field>
          <Field label="Date entered current step" help="The step you pick is your step today. Leave the date empty and your next step increase is counted from the day you save (a full waiting period; we don't guess a shorter one).">{(id) => <input id={id} name="gsStepAnchorDate" type="date" placeholder="YYYY-MM-DD" defaultValue={gsProfile.gsStepAnchorDate ?? ""} style={inputStyle} />}</Field>
          <Field label="Years of service">{(id) => <input id={id} name="currentYos" type="number" step="0.01" defaultValue={yos} style={inputStyle} />}</Field>
          <Field label="Salary source">
            {(id) => (
              <select id={id} name="salarySource" value={source} onChange={(e) => setSource(e.target.value)} style={inputStyle}>
                <option value="gs_derived">Use GS scale (recommended)</option>
                <option value="manual">Override with manual amount</option>
                <option value="non_gs_employee">Not on the GS scale</option>
              </select>
            )}
          </Field>
          {source === "gs_derived" ? (
            <div style={{ fontSize: fs(12), color: tb.ink2 }}>
              Annual basic pay (from GS scale)
              <div style={{ color: tb.ink1, fontSize: fs(15), marginTop: 6 }}>{whole(pay)}</div>
              <div style={{ fontSize: fs(11) }}>{gsProfile.gsGrade && gsProfile.gsStep && gsProfile.localityPay ? `from ${gsProfile.gsGrade} · step ${gsProfile.gsStep} · ${locLabel} (2026 OPM table)` : "Fill in the GS grade, step, and locality above to derive this number."}</div>
              <input type="hidden" name="manualSalaryDollars" value={profile.manualSalaryDollars ?? 0} />
            </div>
          ) : (
            <Field label="Annual basic pay ($)">{(id) => <input id={id} name="manualSalaryDollars" type="number" step="any" defaultValue={profile.manualSalaryDollars > 0 ? profile.manualSalaryDollars : pay} style={inputStyle} />}</Field>
          )}
          <Field label="Prior-year Social-Security wages ($)">{(id) => <input id={id} name="priorYearFicaDollars" type="number" step="any" defaultValue={profile.priorYearFicaDollars ?? 0} style={inputStyle} />}</Field>
          <Field label="Current TSP balance ($)">{(id) => <input id={id} name="currentBalanceDollars" type="number" step="any" defaultValue={balance} style={inputStyle} />}</Field>
          <Field label="Traditional contribution (% of pay)">{(id) => <input id={id} name="traditionalPct" type="number" step="any" min={0} max={100} defaultValue={rates.traditionalPct} style={inputStyle} />}</Field>
          <Field label="Roth contribution (% of pay)">{(id) => <input id={id} name="rothPayPct" type="number" step="any" min={0} max={100} defaultValue={rates.rothPct} style={inputStyle} />}</Field>
          <Field label="How fast we assume your TSP grows">
            {(id) => (
              <select id={id} name="forwardReturnAssumption" defaultValue={profile.forwardReturnAssumption ?? "historical_long_term"} style={inputStyle}>
                <option value="historical_long_term">Historical long-term average</option>
                <option value="conservative">Cautious (lower than history)</option>
              </select>
            )}
          </Field>
          <Field label="How your TSP money is invested">
            {(id) => (
              <select id={id} name="allocationMode" value={mode} onChange={(e) => setMode(e.target.value)} style={inputStyle}>
                <option value="lfund">L Fund (auto-adjusting for your retirement year)</option>
                <option value="custom">Custom mix (G / F / C / S / I)</option>
              </select>
            )}
          </Field>
          {mode === "lfund" ? (
            <Field label="Which L Fund">
              {(id) => (
                <select id={id} name="selectedLFund" defaultValue={fundLabel} style={inputStyle}>
                  {L_FUNDS.map((f) => <option key={f.name} value={f.label}>{f.label}</option>)}
                </select>
              )}
            </Field>
          ) : (
            <>
              <input type="hidden" name="selectedLFund" value={profile.selectedLFund ?? ""} />
              {(["G", "F", "C", "S", "I"] as const).map((k) => (
                <Field key={k} label={`${k} %`}>{(id) => <input id={id} name={`alloc${k}`} type="number" step="0.01" defaultValue={profile[`alloc${k}`] ?? 0} style={inputStyle} />}</Field>
              ))}
              <div style={{ gridColumn: "1 / -1" }}>
                <p data-alloc-note="" style={{ fontSize: fs(12), color: tb.ink2 }}>Enter the five shares as percentages that add up to 100. Shares that add up to about 1 are read as fractions and saved as percentages (0.2 becomes 20%).</p>
                {sumOff && <Note tone="amber">These shares add up to {Math.round(enteredPercents.reduce((a, b) => a + b, 0) * 100) / 100}%, not 100%.</Note>}
              </div>
            </>
          )}
          <div style={{ gridColumn: "1 / -1" }}>
            <button type="submit" disabled={busy} style={buttonStyle}>{busy ? "Saving…" : "Save profile"}</button>
          </div>
        </Form>
      </Card>

      <Card style={{ marginTop: 16 }}>
        <CardHeader title="Salary history" />
        {gaps.length > 0 && (
          <Note tone="amber">{gaps.length} salary {gaps.length === 1 ? "gap" : "gaps"} detected. {gaps.map((g) => `${g.from} → ${g.to}`).join(", ")}. Day-weighted salary computations skip these windows; fill them in to make tax + retirement projections more accurate.</Note>
        )}
        <div style={{ display: "flex", gap: 8, marginTop: 12 }}>
          <button type="button" style={buttonStyle} onClick={() => setOpenForm(openForm === "current" ? null : "current")}>{openForm === "current" ? "Cancel" : "Salary changed today"}</button>
          <button type="button" style={buttonStyle} onClick={() => setOpenForm(openForm === "insert" ? null : "insert")}>{openForm === "insert" ? "Cancel" : "Add historical entry"}</button>
        </div>
        {openForm === "current" && <SalaryForm intent="salary_upsert_current" onDone={() => setOpenForm(null)} />}
        {openForm === "insert" && <SalaryForm intent="salary_insert" onDone={() => setOpenForm(null)} />}
        {salary.length === 0 ? (
          <p style={{ fontSize: fs(13), color: tb.ink2 }}>No salary history yet. Add a historical entry or pin today's salary above.</p>
        ) : (
          <table style={{ width: "100%", borderCollapse: "collapse", marginTop: 12, fontSize: fs(13) }}>
            <thead>
              <tr style={{ textAlign: "left", color: tb.ink2 }}><th>Start</th><th>End</th><th>Annual</th><th><span style={{ position: "absolute", left: -10000 }}>Actions</span></th></tr>
            </thead>
            <tbody>
              {salary.map((r) => (
                <Fragment key={r.id}>
                  <tr data-salary-id={r.id} style={{ borderTop: `1px solid ${tb.borderRow}` }}>
                    <td>{r.startDate}</td>
                    <td>{r.endDate || "current"}</td>
                    <td className="tb-num">{formatDollars(r.annualSalaryCents / 100)}</td>
                    <td style={{ textAlign: "right" }}>
                      <button type="button" aria-label="Edit entry" style={buttonStyle} onClick={() => setEditing(editing === r.id ? null : r.id)}>Edit</button>{" "}
                      <button type="button" aria-label="Delete entry" style={buttonStyle}
                        onClick={() => {
                          if (window.confirm(`Delete salary entry ${r.startDate} → ${r.endDate || "current"}?`)) submit({ intent: "salary_delete", id: String(r.id) }, { method: "post" });
                        }}>Delete</button>
                    </td>
                  </tr>
                  {editing === r.id && (
                    <tr><td colSpan={4}><SalaryForm intent="salary_update" row={r} onDone={() => setEditing(null)} /></td></tr>
                  )}
                </Fragment>
              ))}
            </tbody>
          </table>
        )}
      </Card>

      <Card style={{ marginTop: 16 }}>
        <CardHeader title="More inputs on other pages" />
        <p style={{ fontSize: fs(13), color: tb.ink2 }}>These inputs live on the retirement workspace. This page stays focused on the TSP + salary inputs that feed every calculator.</p>
        <ul style={{ fontSize: fs(13), lineHeight: 1.7 }}>
          <li><Link to="/retirement" style={{ color: tb.ink1, textDecoration: "underline" }}>Per-system retirement inputs</Link> — FERS, FERS Special, FSPS, CSRS, CSRS Special, CSRS Offset, FSRDS, FSRDS Offset — High-3, MRA, survivor election, sick-leave conversion.</li>
          <li><Link to="/retirement" style={{ color: tb.ink1, textDecoration: "underline" }}>Military service buyback (MSB)</Link> — Months of creditable military service and whether the MSB deposit has been completed — flows into pension computation.</li>
          <li><Link to="/retirement" style={{ color: tb.ink1, textDecoration: "underline" }}>Retirement snapshot + change alerts</Link> — Save a snapshot of where you stand, run what-ifs, get alerts when things change, and see 1,000 possible TSP outcomes.</li>
        </ul>
      </Card>
    </SurfacePage>
  );
}
