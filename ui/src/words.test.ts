// Page texts are read by people, not developers: no storage units, transport names, vendor
// internals, identifiers, route paths or "(s)" plurals. The scan reads every .ts and .tsx under src and
// checks the texts a user can see: JSX text, string attributes and string literals that read as prose.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const root = join(__dirname);

function tsxFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) return tsxFiles(p);
    return /\.tsx?$/.test(e.name) && !e.name.includes(".test.") && !e.name.endsWith(".d.ts") ? [p] : [];
  });
}

// Attributes whose string values are never shown.
const HIDDEN_ATTRS = new Set(["className", "style", "key", "to", "href", "id", "type", "name", "role", "method", "src", "rel", "target", "htmlFor", "autoComplete", "inputMode", "pattern", "data-testid", "surface", "stroke", "fill", "d", "viewBox", "value", "accept", "form", "lang", "dir", "intent"]);
// Calls whose string arguments are keys, selectors or log lines, not page text.
const HIDDEN_CALLS = /^(localStorage\.|sessionStorage\.|window\.localStorage|window\.sessionStorage|console\.|ipc\.|new URLSearchParams|params\.|searchParams\.|url\.searchParams|set(Search)?Params|navigate|useSearchParams|import|require|addEventListener|removeEventListener|querySelector|getElementById|matchMedia|fetch|JSON\.)/;

interface Text { file: string; line: number; text: string; after?: string; jsx?: boolean }

function textsOf(file: string): Text[] {
  const src = ts.createSourceFile(file, readFileSync(file, "utf8"), ts.ScriptTarget.Latest, true, ts.ScriptKind.TSX);
  const out: Text[] = [];
  const at = (n: ts.Node) => src.getLineAndCharacterOfPosition(n.getStart(src)).line + 1;
  const push = (n: ts.Node, text: string, after?: string, jsx = false) => out.push({ file: relative(root, file), line: at(n), text, after, jsx });
  const hidden = (n: ts.Node): boolean => {
    for (let p: ts.Node | undefined = n.parent; p; p = p.parent) {
      if (ts.isImportDeclaration(p) || ts.isExportDeclaration(p)) return true;
      if (ts.isJsxAttribute(p)) return HIDDEN_ATTRS.has(p.name.getText(src));
      if (ts.isCallExpression(p) && HIDDEN_CALLS.test(p.expression.getText(src))) return true;
      if (ts.isElementAccessExpression(p) && p.argumentExpression === n) return true;
      if (ts.isPropertyAssignment(p) && p.name === n) return true;
      if (ts.isBinaryExpression(p) && /^(===|!==|==|!=)$/.test(p.operatorToken.getText(src))) return true;
      if (ts.isCaseClause(p) && p.expression === n) return true;
      if (ts.isTypeNode(p)) return true;
      if (ts.isJsxElement(p) || ts.isJsxSelfClosingElement(p) || ts.isBlock(p)) return false;
    }
    return false;
  };
  // A literal reads as prose when it holds a space between words; single tokens are keys and codes.
  const prose = (s: string) => /[A-Za-z][^\n]*\s+[^\n]*[A-Za-z]/.test(s) || /^\s*\/[a-z]/.test(s);
  const visit = (n: ts.Node) => {
    if (ts.isJsxText(n)) {
      const t = n.getText(src).replace(/\s+/g, " ").trim();
      if (t) {
        const parent = n.parent as ts.JsxElement;
        const kids = parent.children ?? [];
        const i = kids.indexOf(n as ts.JsxText);
        const prev = i > 0 ? kids[i - 1] : undefined;
        push(n, t, prev && ts.isJsxExpression(prev) ? prev.expression?.getText(src) : undefined, true);
      }
    } else if (ts.isStringLiteral(n) || ts.isNoSubstitutionTemplateLiteral(n)) {
      if (!hidden(n) && (prose(n.text) || ts.isJsxAttribute(n.parent))) push(n, n.text);
    } else if (ts.isTemplateExpression(n)) {
      if (!hidden(n)) {
        push(n, n.head.text);
        for (const span of n.templateSpans) push(span.literal, span.literal.text, span.expression.getText(src));
      }
    }
    ts.forEachChild(n, visit);
  };
  visit(src);
  return out;
}

const say = (text: string, more: Partial<Text> = {}): Text => ({ file: "", line: 0, text, ...more });

// Each rule: what it refuses, and a few texts from the pages that it must catch.
const RULES: { name: string; test: (t: Text) => boolean; catches: Text[] }[] = [
  { name: "storage units", test: (t) => /\bcents\b/i.test(t.text), catches: [say("Amount (cents)"), say("the database stores integer cents")] },
  { name: "transport", test: (t) => /\bIPC\b/.test(t.text), catches: [say("every op the IPC validator accepts")] },
  { name: "browser storage", test: (t) => /\b(local|session)Storage\b/.test(t.text), catches: [say("Stored in browser localStorage (no IPC)")] },
  { name: "bank-link vendor internals", test: (t) => /Plaid('s)?\s+(categor|\/|item|ids?\b|marks|still)/i.test(t.text) || /Plaid \//.test(t.text), catches: [say("Re-run Plaid categorization"), say("Plaid category match")] },
  // A bare path in code is a link target; a path inside a sentence or in the page text is shown.
  { name: "routes", test: (t) => /\b(other|these|those) routes\b|\broutes? to\b/i.test(t.text) || ((t.jsx || /\s/.test(t.text)) && /(^|[\s(])\/(?!(yr|mo|month|year|cycle|wk|week|day|paycheck|pp|hr)\b)[a-z][a-z-]{2,}/.test(t.text)), catches: [say("More inputs live on other routes"), say("in /plans-hub Budgets"), say("Tobrink · /forecast"), say("/accounts", { jsx: true })] },
  // Error codes ahead of their message ("invalid_input:…") are parsed, not shown; the tax-category
  // field of a rule takes the category's code, so its example is one.
  { name: "identifiers", test: (t) => /\b[a-z]+_[a-z_0-9]+\b/.test(t.text) && !/^[a-z_]+:/.test(t.text), catches: [say("rule_id", { jsx: true }), say("live · pslf_compute"), say("e.g. medical_expenses")] },
  // Words of the program's own workings, and a name no user can read.
  { name: "program terms", test: (t) => /\b(is null|overlays?|category id|Phase \d+)\b/i.test(t.text) || /\bref\b$/.test(t.text) || /Deravoz/.test(t.text), catches: [say("is null / missing"), say(" overlays written."), say("Set tax category id"), say("Phase 7"), say("ref", { jsx: true }), say("Tobrink — Deravoz eda zov Uzov", { jsx: true })] },
  { name: "jargon", test: (t) => /\bops?\b/.test(t.text) || /\bvalidator\b/i.test(t.text), catches: [say("every op the IPC validator accepts")] },
  // Shorthand a form never spells out, and the program's own workings.
  { name: "shorthand", test: (t) => /\b(DOB|SCD|alloc|adj)\b/.test(t.text), catches: [say("Important dates · reads DOB · retirement date · SCD"), say("reads balance · alloc · return assumption")] },
  { name: "internals", test: (t) => /\b(detectors?|detection pass|the engine|forecast engine|in the database|taxonomy|tool-call|master-only|sidecars?|this build)\b/i.test(t.text) || /\bP(10|25|50|75|90) breach/.test(t.text) || /\bDB\b/.test(t.text), catches: [say("the master-only key still protects the DB at rest"), say("the SQLCipher sidecars"), say("load the restored DB"), say("Plan benefit data isn't part of this build yet"), say("Most decision detectors read TSP profile (DOB)"), say("run a detection pass against whatever's already in the database; the engine quietly skips checks"), say("The forecast engine flags any month whose projected ending balance dips below this.")] },
  { name: "(s) plurals", test: (t) => /\w\(s\)/.test(t.text), catches: [say(" day(s)")] },
  // "{n} snapshots" after a count reads "1 snapshots": plural by count instead.
  { name: "count without plural", test: (t) => !!t.after && /(\.length|[cC]ount|\bn|[sS]ize|[tT]otal\w*|Rows|Days)\)?$/.test(t.after) && /^\s*[a-z]+s\b/.test(t.text) && !/^\s*(is|was|has|this|less|plus|across|as|pass|its|yes|us)\b/.test(t.text), catches: [say(" snapshots", { after: "snapshots.length" }), say(" institutions", { after: "d.institutionCount" }), say(" matches", { after: "f.totalRows" })] },
];

const texts = tsxFiles(root).flatMap(textsOf);

describe("page texts in plain words", () => {
  it("finds the page texts it scans", () => {
    expect(texts.length).toBeGreaterThan(500);
    expect(texts.some((t) => t.text.includes("Snapshot today"))).toBe(true);
  });

  it.each(RULES)("each rule catches the texts it names: $name", (r) => {
    for (const t of r.catches) expect(r.test(t), t.text).toBe(true);
  });

  it("lets plain texts through", () => {
    const plain = [say("Link a bank through Plaid"), say("Bank sync, AI, and crash reports route through workers we operate"), say("/mo"), say("/yr", { jsx: true }),
      say("/plans?tab=bills"), say(" accounts", { after: "countOf(n, \"account\")" }), say(" across 3 accounts", { after: "money(total)" }), say("Open Season 2026 · 14-day window")];
    for (const t of plain) expect(RULES.filter((r) => r.test(t)).map((r) => r.name), t.text).toEqual([]);
  });

  it.each(RULES)("no page text breaks the rule: $name", (r) => {
    const hits = texts.filter(r.test).map((t) => `${t.file}:${t.line} ${JSON.stringify(t.text)}${t.after ? ` after {${t.after}}` : ""}`);
    if (process.env.WORDS_DUMP) console.log(`${r.name}\n  ${hits.join("\n  ")}`);
    expect(hits).toEqual([]);
  });
});
