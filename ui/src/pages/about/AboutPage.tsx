// "/about": what Tobrink is, which version runs, and how the user's data moves.
import { AlertTriangle, Briefcase, FileText, Lock } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";

import { NOT_CONFIGURED, SETTINGS } from "../../app/settings";
import { ipc } from "../../ipc/client";
import { readOr } from "../../ipc/reads";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";

export const INSIDE: [string, string][] = [
  ["Federal payroll calc", "FERS · CSRS · FERS-FRAE · Title-10 · 2026 OPM tables"],
  ["TSP projections", "L-funds + 5-fund custom · forward return assumptions"],
  ["PSLF tracker", "120 qualifying payments · employer cert windows"],
  ["FEHB plan filter", "OPM 2026 plan corpus · self / self+1 / family premiums"],
  ["Important dates", "Time-sensitive federal decisions · Open Season · step increases"],
];

const relay = () => `→ ${SETTINGS.relayHost || NOT_CONFIGURED}`;

// What this build does, not what the Windows program does: the master key is sealed
// by a per-user key file, not DPAPI, and the relays are whatever the build names.
export function dataFlows(): [string, string, string][] {
  return [
    ["On-device", "SQLCipher 4.x · AES-256 · master key sealed by a per-user key file in ~/.config/tobrink (weaker than Windows DPAPI)", tb.emerald],
    ["Plaid sync", `${relay()} · token exchange only`, tb.teal],
    ["Anthropic Claude", `${relay()} · 7-day prompt retention`, tb.teal],
    ["OPM reference", "Bundled at build time · refreshed on releases", tb.ink3],
    ["Crash reports", "Only when a reporting service is configured and you allow it: errors of the core, of the pages and native crashes (minidumps), with API keys scrubbed and the IP address, user agent and paths stripped by the relay · no personal data, no balances", tb.teal],
    ["Usage analytics", "None. No pixels, no events, no session recording.", tb.emerald],
    ["Source of truth", "Your machine. We hold zero account balances.", tb.emerald],
  ];
}

// What the program is built from (Debian bookworm and npm): the RE2 and Argon2
// releases go by their dates.
export const DEPENDENCIES: [string, string, string][] = [
  ["SQLCipher", "4.x", "Zlib-ish"], ["PDFium", "stable", "BSD-3"], ["OpenSSL", "3.x", "Apache-2.0"],
  ["libcurl", "7.x", "curl"], ["WebKitGTK", "2.x", "LGPL-2.1"], ["GTK", "3.x", "LGPL-2.1"],
  ["nlohmann/json", "3.x", "MIT"], ["spdlog", "1.x", "MIT"], ["fmt", "9.x", "MIT"], ["RE2", "2022", "BSD-3"],
  ["ICU", "72", "Unicode"], ["libsodium", "1.0", "ISC"], ["Argon2", "2017", "CC0 / Apache-2.0"],
  ["Asio", "1.x", "BSL-1.0"], ["Brotli", "1.x", "MIT"], ["zlib", "1.2", "Zlib"], ["Gumbo", "0.10", "Apache-2.0"],
  ["cpp-httplib", "0.11", "MIT"], ["date", "3.x", "MIT"], ["React", "19.x", "MIT"], ["React Router", "7.x", "MIT"],
  ["Lucide", "1.x", "ISC"], ["Tailwind CSS", "4.x", "MIT"], ["IBM Plex", "6.x", "OFL"], ["Public Sans", "2.x", "OFL"],
];

export const BUILD_TEXT = "own webview framework (GTK 3 + WebKitGTK 4.1) · C++23 (GCC 12) · React 19";

export function platformOf(ua: string, platform: string): string {
  const u = ua.toLowerCase();
  if (u.includes("windows")) return "Windows · x64";
  if (u.includes("mac")) return "macOS · Apple Silicon";
  if (u.includes("linux")) return "Linux · x64";
  return platform || "unknown";
}

function localeText(): string {
  try {
    return `${navigator.language || "en-US"} · ${Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC"}`;
  } catch {
    return "en-US · UTC";
  }
}

function Row({ label, mono, children }: { label: string; mono?: boolean; children: ReactNode }) {
  return (
    <>
      <dt style={{ color: tb.ink2, fontSize: fs(12) }}>{label}</dt>
      <dd style={{ margin: 0, fontFamily: mono ? tb.mono : undefined, fontSize: fs(13) }}>{children}</dd>
    </>
  );
}

const card = { padding: 22, borderRadius: 16, background: tb.canvasElevated, border: `1px solid ${tb.border}` } as const;
const cardTitle = { display: "flex", alignItems: "center", gap: 8, fontFamily: tb.serif, fontWeight: 400, fontSize: fs(20), margin: "0 0 12px" } as const;

export function AboutPage() {
  const [version, setVersion] = useState("loading…");
  useEffect(() => {
    void readOr(ipc.tobrink_version(), "unknown", "Reading the version", "optional").then((v) => setVersion(String(v)));
  }, []);
  return (
    <div data-v2-surface="" style={{ padding: "40px 52px 96px", maxWidth: 1100, margin: "0 auto" }}>
      <div style={{ display: "flex", alignItems: "center", gap: 8, fontSize: fs(12) }}>
        <span aria-hidden="true" style={{ width: 8, height: 8, borderRadius: 4, background: tb.emerald }} />
        About <span style={{ color: tb.ink3 }}>local-first · single-user · no cloud</span>
      </div>
      <h1 style={{ fontFamily: tb.serif, fontSize: fs("clamp(38px, 4.6vw, 60px)"), fontWeight: 400, margin: "12px 0" }}>Tobrink.</h1>
      <p style={{ color: tb.ink2, fontSize: fs(17), lineHeight: 1.6, maxWidth: 760 }}>Personal finance + federal retirement analysis for the 2.2 million people who work for the United States government. Your data lives on your machine, encrypted at rest. Bank sync, AI, and anonymized crash reports route through dedicated workers we operate; no usage analytics, no tracking.</p>
      <section aria-label="Identity" style={{ ...card, display: "grid", gridTemplateColumns: "200px 1fr", gap: 24, marginTop: 28 }}>
        <img src="/Big%20Logo.png" alt="Tobrink logo" width={140} />
        <dl style={{ display: "grid", gridTemplateColumns: "120px 1fr", gap: "8px 16px", margin: 0 }}>
          <Row label="App">Tobrink — personal finance and retirement planning for federal employees</Row>
          <Row label="Version" mono><span data-about-version="">{version}</span></Row>
          <Row label="Build" mono>{BUILD_TEXT}</Row>
          <Row label="Platform" mono>{platformOf(navigator.userAgent, navigator.platform)}</Row>
          <Row label="Locale" mono>{localeText()}</Row>
        </dl>
      </section>
      <div style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 18, marginTop: 18 }}>
        <section style={card} aria-labelledby="about-inside">
          <h2 id="about-inside" style={cardTitle}><Briefcase size={16} aria-hidden="true" />What's inside</h2>
          {INSIDE.map(([name, detail]) => (
            <div key={name} style={{ display: "flex", gap: 10, padding: "6px 0" }}>
              <span aria-hidden="true" style={{ width: 6, height: 6, borderRadius: 3, marginTop: 7, background: tb.emerald, flexShrink: 0 }} />
              <div><div style={{ fontSize: fs(14) }}>{name}</div><div style={{ color: tb.ink2, fontSize: fs(12) }}>{detail}</div></div>
            </div>
          ))}
        </section>
        <section style={card} aria-labelledby="about-flows">
          <h2 id="about-flows" style={cardTitle}><Lock size={16} aria-hidden="true" />How your data flows</h2>
          {dataFlows().map(([name, detail, color]) => (
            <div key={name} data-flow={name} style={{ display: "flex", gap: 10, padding: "6px 0" }}>
              <span aria-hidden="true" style={{ width: 6, height: 6, borderRadius: 3, marginTop: 7, background: color, boxShadow: `0 0 8px ${color}`, flexShrink: 0 }} />
              <div><div style={{ fontSize: fs(14) }}>{name}</div><div style={{ color: tb.ink2, fontSize: fs(12) }}>{detail}</div></div>
            </div>
          ))}
        </section>
      </div>
      <section style={{ ...card, marginTop: 18 }} aria-labelledby="about-deps">
        <div style={{ display: "flex", justifyContent: "space-between", alignItems: "baseline" }}>
          <h2 id="about-deps" style={cardTitle}><FileText size={16} aria-hidden="true" />Open-source dependencies</h2>
          <span style={{ color: tb.ink2, fontSize: fs(11) }}>MIT / Apache-2.0 / BSD-3 except where noted</span>
        </div>
        <div style={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 10 }}>
          {DEPENDENCIES.map(([name, range, licence]) => (
            <div key={name} style={{ padding: 10, borderRadius: 8, border: `1px solid ${tb.borderRow}`, fontSize: fs(12) }}>
              <div>{name}</div>
              <div style={{ fontFamily: tb.mono, color: tb.ink2 }}>{range}</div>
              <div style={{ color: tb.ink2 }}>{licence}</div>
            </div>
          ))}
        </div>
      </section>
      <section style={{ ...card, marginTop: 18, borderColor: `color-mix(in srgb, ${tb.amber} 35%, transparent)` }} aria-labelledby="about-disclaimer">
        <h2 id="about-disclaimer" style={{ ...cardTitle, color: tb.amber }}><AlertTriangle size={16} aria-hidden="true" />Disclaimer</h2>
        <p style={{ color: tb.ink2, fontSize: fs(14), lineHeight: 1.6, margin: 0 }}>Tobrink provides educational analysis only. It is not tax, legal, or investment advice, and is not affiliated with the U.S. Office of Personnel Management, the Thrift Savings Plan, the IRS, or any federal agency. Always verify retirement projections with OPM and a qualified professional before making decisions that affect your pay, your benefits, or your service computation date.</p>
      </section>
      <p style={{ textAlign: "center", fontFamily: tb.mono, fontSize: fs(10.5), color: tb.ink3, marginTop: 28 }}>{SETTINGS.ownerNotice} · For the people who keep the lights on.</p>
    </div>
  );
}
