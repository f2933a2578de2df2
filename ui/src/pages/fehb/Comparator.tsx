// The one-service cost comparator over the listed premium rows.
import { useMemo, useState } from "react";

import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { inputStyle } from "../settings/ui";
import { evaluate, matcher, money, type Premium } from "./comparator";
import { PLAN_DATA } from "./plandata";
import { SERVICES } from "./services";

export function Comparator({ premiums, areas, selectedArea, onArea }: { premiums: Premium[]; areas: { code: string; displayName: string }[]; selectedArea: string; onArea: (code: string) => void }) {
  const [service, setService] = useState<string>("");
  const [charge, setCharge] = useState("");
  const match = useMemo(() => matcher(PLAN_DATA.records, PLAN_DATA.brochures, premiums), [premiums]);
  const svc = SERVICES.find((s) => s.id === service);
  const cents = (() => {
    const n = Number(charge.replace(/[^\d.]/g, ""));
    return charge.trim() !== "" && Number.isFinite(n) ? Math.max(0, Math.round(n * 100)) : svc?.defaultSampleChargeCents ?? 0;
  })();
  const rows = svc ? premiums.map((p) => evaluate(PLAN_DATA.records, match.premiumToBrochureCode, { ...p, serviceId: svc.id, chargeCents: cents, enrollmentTier: p.enrollment })) : [];
  const ok = rows.flatMap((r) => (r.status === "ok" ? [r] : [])).sort((a, b) => a.notMet.totalCents - b.notMet.totalCents || a.planName.localeCompare(b.planName));
  const areaName = areas.find((a) => a.code === selectedArea)?.displayName ?? "All states (nationwide)";
  return (
    <section aria-label="Cost comparator" style={{ marginTop: 24, padding: 18, borderRadius: 14, border: `1px solid ${tb.border}`, background: tb.canvasElevated }}>
      <div style={{ fontFamily: tb.mono, fontSize: fs(11), color: tb.emerald }}>Cost comparator · One service · two scenarios · every plan</div>
      <h2 style={{ fontFamily: tb.serif, fontWeight: 400, fontSize: fs(24), margin: "8px 0" }}>We show plan costs. <em>You bring your usage.</em></h2>
      {PLAN_DATA.records.length === 0 ? (
        <div data-comparator-empty="" style={{ padding: 16, border: `1px dashed ${tb.border}`, borderRadius: 10, color: tb.ink2, fontSize: fs(13) }}>
          Tobrink doesn't have the plans' benefit details yet, so the cost of a service can't be compared. Premiums below are the OPM 2026 dataset.
        </div>
      ) : (
        <>
          <p style={{ fontSize: fs(13), color: tb.ink2 }}>Pick a single service and a sample charge. We show what each FEHB plan in <button type="button" onClick={() => onArea("nationwide")} style={{ border: `1px solid ${tb.border}`, background: "transparent", color: tb.ink1, borderRadius: 6 }}>Area {areaName}</button> would charge — broken into deductible-not-met and deductible-met scenarios.</p>
          <div style={{ display: "flex", gap: 10 }}>
            <label style={{ display: "flex", flexDirection: "column", fontSize: fs(12) }}>Service
              <select value={service} onChange={(e) => { setService(e.target.value); setCharge(""); }} style={inputStyle}>
                <option value="">Pick a service</option>
                {SERVICES.map((s) => <option key={s.id} value={s.id}>{s.displayName}</option>)}
              </select>
            </label>
            {svc && <label style={{ display: "flex", flexDirection: "column", fontSize: fs(12) }}>Sample charge override<input value={charge} placeholder={(svc.defaultSampleChargeCents / 100).toFixed(2)} onChange={(e) => setCharge(e.target.value)} style={inputStyle} /></label>}
          </div>
          {svc && (ok.length === 0 ? <p>No plans match the selected service in your enrollment area.</p> : (
            <table style={{ width: "100%", fontSize: fs(12), marginTop: 12 }}>
              <thead><tr style={{ textAlign: "left" }}><th>Plan</th><th>Annual prem.</th><th>Deductible</th><th>OOP max</th><th>Deductible NOT met</th><th>Deductible MET</th></tr></thead>
              <tbody>{ok.map((r) => (
                <tr key={r.planCode}><td>{r.planName} <span style={{ fontFamily: tb.mono }}>{r.planCode}</span></td><td>{money(r.premiumAnnualCents)}</td><td>{r.deductibleCents ? money(r.deductibleCents) : "—"}</td><td>{money(r.oopMaxCents)}</td>
                  {[r.notMet, r.met].map((c, i) => <td key={i}>{money(c.totalCents)} <div style={{ color: tb.ink2 }}>{c.description}{c.deductiblePortionCents > 0 ? ` + ${money(c.deductiblePortionCents)} deductible portion` : ""}</div></td>)}
                </tr>
              ))}</tbody>
            </table>
          ))}
        </>
      )}
    </section>
  );
}
