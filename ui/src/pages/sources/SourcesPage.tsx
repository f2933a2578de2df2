// "/sources": every official figure behind the math, searchable.
import { Info } from "lucide-react";
import { useState } from "react";

import { SurfacePage } from "../../components";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { ENTRY_COUNT, KINDS, searchSources } from "./data";

export function SourcesPage() {
  const [query, setQuery] = useState("");
  const groups = searchSources(query);
  const label = { fontSize: fs(10), color: tb.ink2, fontFamily: tb.mono, letterSpacing: "0.08em" };
  return (
    <SurfacePage eyebrow={`Sources · ${ENTRY_COUNT}`} title={<>Where every number <em>comes from.</em></>}
      summary="Tobrink does a lot of math for you — your pension estimate, your take-home pay, the cost of a health plan. Every number behind that math comes from an official source: the IRS, Social Security, OPM, the TSP board, or the law itself. This page lists each one in plain language so you can always trace what you're seeing back to where it started.">
      <div style={{ position: "sticky", top: 64, zIndex: 5, padding: "10px 0", background: "color-mix(in srgb, var(--tb-canvas) 94%, transparent)", backdropFilter: "blur(8px)" }}>
        <input type="search" value={query} onChange={(e) => setQuery(e.target.value)} aria-label="Search sources"
          placeholder="Search sources — try 'GS pay', 'TSP', 'open season'…"
          style={{ width: "100%", boxSizing: "border-box", padding: "10px 14px", borderRadius: 10, border: `1px solid ${tb.border}`, background: tb.surface, color: tb.ink1, fontSize: fs(14) }} />
      </div>
      <div style={{ display: "grid", gridTemplateColumns: "200px 1fr", gap: 32, marginTop: 16 }}>
        <nav aria-label="Source categories" style={{ position: "sticky", top: 128, alignSelf: "start" }}>
          <ul style={{ listStyle: "none", padding: 0, margin: 0 }}>
            {groups.map((g) => (
              <li key={g.id}>
                <a href={`#src-${g.id}`} style={{ display: "flex", justifyContent: "space-between", padding: "6px 8px", color: tb.ink2, textDecoration: "none", fontSize: fs(13) }}>
                  <span>{g.title}</span>
                  <span style={{ fontFamily: tb.mono }}>{g.entries.length}</span>
                </a>
              </li>
            ))}
          </ul>
        </nav>
        <div>
          {groups.length === 0 ? (
            <div role="status" style={{ padding: 24, textAlign: "center" }}>
              <Info size={20} aria-hidden="true" />
              <h2 style={{ fontFamily: tb.serif, fontWeight: 400 }}>No sources match "{query}"</h2>
              <p style={{ color: tb.ink2 }}>Try a broader term like "tax", "pension", or the agency name — every entry on this page can be searched by title, body, or source.</p>
            </div>
          ) : (
            groups.map((g) => (
              <section key={g.id} id={`src-${g.id}`} aria-labelledby={`src-h-${g.id}`} style={{ scrollMarginTop: 132, marginBottom: 40 }}>
                <h2 id={`src-h-${g.id}`} style={{ fontFamily: tb.serif, fontWeight: 400, fontSize: fs(28), margin: 0 }}>{g.title}</h2>
                <p style={{ color: tb.ink2, fontSize: fs(14) }}>{g.blurb}</p>
                <div style={{ display: "grid", gridTemplateColumns: "repeat(auto-fill, minmax(320px, 1fr))", gap: 14 }}>
                  {g.entries.map((x) => {
                    const k = KINDS[x.kind];
                    return (
                      <article key={x.title} data-source-entry="" style={{ padding: 18, borderRadius: 12, background: tb.canvasElevated, border: `1px solid ${tb.border}` }}>
                        <span style={{ fontFamily: tb.mono, fontSize: fs(10), color: k.color, background: `${k.color}1a`, border: `1px solid ${k.color}40`, borderRadius: 999, padding: "2px 8px" }}>{k.label}</span>
                        <h3 style={{ fontSize: fs(16), margin: "10px 0 6px" }}>{x.title}</h3>
                        <p style={{ color: tb.ink2, fontSize: fs(13), lineHeight: 1.55 }}>{x.plain}</p>
                        <dl style={{ margin: 0, display: "grid", gridTemplateColumns: "auto 1fr", gap: "4px 10px", fontSize: fs(12) }}>
                          <dt style={label}>Source</dt>
                          <dd style={{ margin: 0, fontFamily: tb.mono }}>{x.source}</dd>
                          <dt style={label}>Used in</dt>
                          <dd style={{ margin: 0 }}>{x.usedIn.join(" · ")}</dd>
                          <dt style={label}>Last verified</dt>
                          <dd style={{ margin: 0, fontFamily: tb.mono }}>{x.verified}</dd>
                        </dl>
                      </article>
                    );
                  })}
                </div>
              </section>
            ))
          )}
        </div>
      </div>
    </SurfacePage>
  );
}
