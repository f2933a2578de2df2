// "/tax-export": the year's tax-tagged rows by schedule, the TSP estimate, a summary to copy or
// print, and the rows as a CSV download.
import { ChevronDown, ChevronRight } from "lucide-react";
import { useEffect, useState } from "react";
import { useLoaderData, useSearchParams, type LoaderFunctionArgs } from "react-router";

import { whenDatabaseOpen } from "../../app/boot";
import { Card, SectionLabel, SurfacePage } from "../../components";
import { ipc } from "../../ipc/client";
import { reportIpcError } from "../../ipc/errors";
import { pushToast } from "../../ipc/toasts";
import { saveFile } from "../../platform/download";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import "./print.css";
import { csvFileName, plural, readYear, taxMoney, unknownCategories, yearChoices } from "./logic";
import type { TaxRow, TaxCategory as Category, TaxCategoryGroups as Groups } from "../../ipc/replies";

const SALT_CAPPED = "salt_state_local_income";

const YEARS = yearChoices();

export async function taxExportLoader({ request }: LoaderFunctionArgs) {
  await whenDatabaseOpen();
  const year = readYear(new URL(request.url).searchParams.get("year"));
  const [payload, groups, disclaimer, salt] = await Promise.all([
    ipc.tax_export_payload({ inputs: { year } }),
    ipc.tax_categories_by_schedule(),
    ipc.tax_disclaimer(),
    ipc.tax_salt_cap_for_year({ year }),
  ]);
  // The SALT cap is the law of the year shown, so its chip comes with the year.
  const a = groups.a.map((c) => (c.id === SALT_CAPPED ? { ...c, cap: salt?.cap ?? null } : c));
  return { year, payload, groups: { ...groups, a }, disclaimer: String(disclaimer ?? ""), salt: salt ?? null };
}

const GROUPS: [keyof Groups, string][] = [["a", "Schedule A — Itemized deductions"], ["Schedule_1", "Schedule 1 — Adjustments"], ["informational", "Informational"]];

function generatedText(at: string) {
  const d = new Date(at);
  return Number.isNaN(d.getTime()) ? at : d.toLocaleString("en-US");
}

function CategoryRow({ c, total, count, rows }: { c: Category; total: number; count: number; rows: TaxRow[] }) {
  const [open, setOpen] = useState(false);
  // A tag a rule set may hold any text; the element id may not.
  const drill = `drill-${c.id.replace(/[^A-Za-z0-9_-]/g, "_")}`;
  const over = c.cap != null && total / 100 > c.cap;
  const color = over ? tb.amber : tb.ink1;
  return (
    <div data-tax-category={c.id} style={{ borderTop: `1px solid ${tb.borderRow}` }}>
      <button type="button" aria-expanded={rows.length ? open : undefined} aria-controls={rows.length ? drill : undefined} disabled={!rows.length} onClick={() => setOpen(!open)}
        style={{ width: "100%", display: "grid", gridTemplateColumns: "20px 1fr auto auto", gap: 10, alignItems: "center", background: "transparent", border: "none", color: tb.ink1, padding: "10px 0", textAlign: "left", cursor: rows.length ? "pointer" : "default" }}>
        {open ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
        <span>
          <span style={{ fontSize: fs(14) }}>{c.label}</span>
          {c.cap != null && <span data-cap-chip="" style={{ marginLeft: 8, fontFamily: tb.mono, fontSize: fs(10), color: over ? tb.amber : tb.ink2, border: `1px solid ${tb.border}`, borderRadius: 999, padding: "1px 6px" }}>cap ${c.cap.toLocaleString("en-US")}</span>}
          <span style={{ display: "block", color: tb.ink2, fontSize: fs(12) }}>{c.description}{c.citation ? ` · ${c.citation}` : ""}</span>
        </span>
        <span style={{ color: tb.ink2, fontSize: fs(12) }}>{plural(count, "entry", "entries")}</span>
        <span className="tb-num" data-total="" style={{ color }}>{taxMoney(total)}</span>
      </button>
      {open && (
        <div id={drill} style={{ maxHeight: 320, overflowY: "auto", fontSize: fs(12) }}>
          <div style={{ display: "grid", gridTemplateColumns: "100px 1fr 160px 100px", gap: 8, color: tb.ink2, fontFamily: tb.mono }}>
            <span>Date</span><span>Merchant / notes</span><span>Account</span><span style={{ textAlign: "right" }}>Amount</span>
          </div>
          {rows.map((r, i) => (
            <div key={i} style={{ display: "grid", gridTemplateColumns: "100px 1fr 160px 100px", gap: 8, padding: "3px 0" }}>
              <span>{r.date}</span>
              <span title={r.notes ? `${r.merchant} · ${r.notes}` : r.merchant}>
                {r.merchant}
                {r.pending && <span title="Still pending — amount may change before it settles" style={{ marginLeft: 6, color: tb.amber, fontFamily: tb.mono, fontSize: fs(10) }}>pending</span>}
                {r.notes && <em style={{ color: tb.ink2 }}> · {r.notes}</em>}
              </span>
              <span>{r.account}</span>
              <span className="tb-num" style={{ textAlign: "right", color: r.amountCents < 0 ? tb.emerald : tb.ink1 }}>{taxMoney(r.amountCents)}</span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

export function TaxExportPage() {
  const { year, payload, groups, disclaimer, salt } = useLoaderData<typeof taxExportLoader>();
  const [, setParams] = useSearchParams();
  const [lines, setLines] = useState<string[] | null>(null);
  const [building, setBuilding] = useState(false);

  useEffect(() => {
    let live = true;
    setLines(null);
    ipc.tax_export_summary_lines({ payload }).then(
      (l) => live && setLines(l ?? []),
      (e) => live && reportIpcError(e, "Loading summary"),
    );
    return () => {
      live = false;
    };
  }, [payload]);

  const totals = payload.totalsByTaxCategory ?? {};
  const counts = payload.countsByTaxCategory ?? {};
  const kept: { key: string; title: string; note?: string; cats: Category[] }[] = GROUPS.map(([key, title]) => ({ key, title, cats: (groups[key] ?? []).filter((c) => c.id in totals) }));
  kept.push({
    key: "unknown", title: "Tags that are not tax categories",
    note: "No schedule knows these tags, so the printable summary leaves them out. Tag these transactions with one of the categories above on the Transactions page, or correct the rule that set them.",
    cats: unknownCategories(totals, GROUPS.flatMap(([key]) => groups[key] ?? [])),
  });
  const grand = Object.values(totals).reduce((s, v) => s + v, 0);
  const nCats = Object.keys(totals).length;
  const n = payload.rows.length;
  const tsp = payload.tspContributions;

  const download = async () => {
    setBuilding(true);
    try {
      const csv = await ipc.tax_export_csv({ payload });
      const name = csvFileName(year);
      const saved = await saveFile(name, new Blob([csv], { type: "text/csv;charset=utf-8" }));
      if (saved.kind === "saved") {
        const cut = saved.path.lastIndexOf("/");
        pushToast({ kind: "success", title: `Saved ${saved.path.slice(cut + 1)}`, message: `In the folder ${saved.path.slice(0, cut) || "/"}`, ttlMs: 8000 });
      }
      else if (saved.kind === "browser") pushToast({ kind: "success", title: `Downloaded ${name}`, ttlMs: 3000 });
      else pushToast({ kind: "error", title: `Couldn't save ${name}`, message: saved.error });
    } catch (e) {
      reportIpcError(e, "Building CSV");
    } finally {
      setBuilding(false);
    }
  };
  const copy = async () => {
    try {
      await navigator.clipboard.writeText((lines ?? []).join("\n"));
      pushToast({ kind: "success", title: "Copied summary to clipboard", ttlMs: 3000 });
    } catch {
      pushToast({ kind: "error", title: "Couldn't access the clipboard" });
    }
  };
  const button = (disabled: boolean) => ({ padding: "7px 12px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.surface, color: tb.ink1, fontSize: fs(12), cursor: disabled ? "default" : "pointer", opacity: disabled ? 0.5 : 1 });

  return (
    <SurfacePage eyebrow="Tax Export" title={<>Year-end <em>summary</em>, ready for the preparer</>}
      summary={`${plural(n, "entry", "entries")} for ${year}, totaling ${taxMoney(grand)} across ${nCats} ${nCats === 1 ? "category" : "categories"}. Generated ${generatedText(payload.generatedAt)}.`}>
      <div style={{ display: "flex", gap: 12, flexWrap: "wrap", alignItems: "center" }}>
        <div role="group" aria-label="Tax year" style={{ display: "flex", gap: 4 }}>
          {YEARS.map((y) => (
            <button key={y} type="button" aria-pressed={y === year} onClick={() => setParams({ year: String(y) }, { replace: true })}
              style={{ ...button(false), background: y === year ? tb.surfaceHi : tb.surface }}>{y}</button>
          ))}
        </div>
        <button type="button" disabled={lines === null} onClick={copy} style={button(lines === null)}>Copy summary</button>
        <button type="button" disabled={n === 0} title="Open the print dialog — save as PDF from there" onClick={() => window.print()} style={button(n === 0)}>Print / Save as PDF</button>
        <button type="button" disabled={building || n === 0} onClick={download} style={button(building || n === 0)}>{building ? "Building…" : "Download CSV"}</button>
      </div>

      <section style={{ marginTop: 28 }} aria-label={`Categories with activity in ${year}`}>
        <SectionLabel label={`Categories with activity in ${year}`} />
        {salt && <p data-salt-cap="" style={{ color: tb.ink2, fontSize: fs(12), margin: "8px 0 0" }}>{salt.sentence}</p>}
        {grand === 0 && nCats === 0 ? (
          <Card style={{ marginTop: 12 }}>
            <h2 style={{ fontFamily: tb.serif, fontWeight: 400, margin: 0, fontSize: fs(20) }}>No tax-tagged transactions for this year</h2>
            <p style={{ color: tb.ink2, fontSize: fs(13) }}>Tag transactions on the Transactions page (per-row tax dropdown or bulk action) to populate this report.</p>
          </Card>
        ) : (
          kept.filter((g) => g.cats.length).map((g) => (
            <Card key={g.key} style={{ marginTop: 12 }}>
              <h2 style={{ fontFamily: tb.serif, fontWeight: 400, margin: "0 0 8px", fontSize: fs(18) }}>{g.title}</h2>
              {g.note && <p data-unknown-tags="" style={{ color: tb.amber, fontSize: fs(12), margin: "0 0 8px" }}>{g.note}</p>}
              {g.cats.map((c) => <CategoryRow key={c.id} c={c} total={totals[c.id]} count={counts[c.id] ?? 0} rows={payload.rows.filter((r) => r.taxCategory === c.id)} />)}
            </Card>
          ))
        )}
      </section>

      <section style={{ marginTop: 28 }} aria-label="TSP contributions">
        <SectionLabel label="TSP contributions" />
        {tsp?.salaryAvailable ? (
          <>
            <div style={{ display: "flex", gap: 24, marginTop: 12, fontSize: fs(13) }}>
              <div>Total contributions<div className="tb-num">{taxMoney(tsp.totalCents)}</div></div>
              <div>Traditional<div className="tb-num">{taxMoney(tsp.traditionalCents)}</div></div>
              <div>Roth<div className="tb-num">{taxMoney(tsp.rothCents)}</div></div>
              <div>Effective rate<div className="tb-num">{(tsp.contributionRate * 100).toFixed(1)}%</div></div>
              <div>Roth fraction<div className="tb-num">{(tsp.rothFraction * 100).toFixed(0)}%</div></div>
            </div>
            <p style={{ color: tb.ink2, fontSize: fs(12) }}>Estimate based on day-weighted salary of {taxMoney(tsp.salaryCents)} and stored profile rates. The authoritative record is W-2 Box 12 Code D (Traditional) + Code AA (Roth) — verify against your W-2 before filing.</p>
          </>
        ) : (
          <p style={{ color: tb.amber, fontSize: fs(13) }}>No salary history overlapped {year} — TSP contribution estimates are zero. Add salary history on the Retirement page to populate this section.</p>
        )}
      </section>

      <section style={{ marginTop: 28 }} aria-label="Printable summary">
        <SectionLabel label="Printable summary" />
        <pre data-summary-lines="" style={{ fontFamily: tb.mono, fontSize: fs(12), whiteSpace: "pre-wrap", color: tb.ink1 }}>{lines ? lines.join("\n") : "Building the summary…"}</pre>
      </section>

      <section style={{ marginTop: 28 }} aria-label="Disclaimer">
        <SectionLabel label="Disclaimer" />
        <p style={{ color: tb.ink2, fontSize: fs(12) }}>{disclaimer}</p>
      </section>

      <div className="tb-print-block" aria-hidden="true" style={{ position: "absolute", left: -10000, top: 0, width: 1, height: 1, overflow: "hidden", clip: "rect(0 0 0 0)", fontFamily: "serif", maxWidth: 720 }}>
        <h1>Tax export — {year}</h1>
        <p>Generated {generatedText(payload.generatedAt)} · {plural(n, "entry", "entries")} · {taxMoney(grand)} total</p>
        <h2>Summary</h2>
        <pre>{lines ? lines.join("\n") : "(Summary still loading.)"}</pre>
        {kept.filter((g) => g.cats.length).map((g) => (
          <div key={g.key}>
            <h2>{g.title}</h2>
            {g.cats.map((c) => (
              <div key={c.id}>
                <h3>{c.label} — ${(totals[c.id] / 100).toLocaleString("en-US")} · {plural(counts[c.id] ?? 0, "entry", "entries")}</h3>
                <table>
                  <thead><tr><th>Date</th><th>Merchant</th><th>Amount</th></tr></thead>
                  <tbody>{payload.rows.filter((r) => r.taxCategory === c.id).map((r, i) => <tr key={i}><td>{r.date}</td><td>{r.merchant}{r.pending ? " (pending)" : ""}</td><td>{taxMoney(r.amountCents)}</td></tr>)}</tbody>
                </table>
              </div>
            ))}
          </div>
        ))}
        {tsp && tsp.totalCents > 0 && (
          <>
            <h2>TSP contributions ({year})</h2>
            <table><tbody>
              <tr><td>Traditional</td><td>{taxMoney(tsp.traditionalCents)}</td></tr>
              <tr><td>Roth</td><td>{taxMoney(tsp.rothCents)}</td></tr>
              <tr><td><b>Total</b></td><td><b>{taxMoney(tsp.totalCents)}</b></td></tr>
            </tbody></table>
          </>
        )}
        <h2>Disclaimer</h2>
        <p>{disclaimer}</p>
      </div>
    </SurfacePage>
  );
}
