// The assistant's reply text as blocks with inline marks, and as plain text.
export type Inline = { kind: "text" | "bold" | "italic" | "code"; text: string };
export type Block =
  | { kind: "hr" }
  | { kind: "heading"; level: 2 | 3; text: string }
  | { kind: "list"; ordered: boolean; items: string[] }
  | { kind: "paragraph"; text: string };

const HR = /^-{3,}\s*$/;
const HEADING = /^(#{1,6})\s+(.*)$/;
const UL = /^\s*[-*]\s+(.*)$/;
const OL = /^\s*\d+\.\s+(.*)$/;

export function parseReply(text: string): Block[] {
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  const out: Block[] = [];
  const special = (l: string) => HR.test(l) || HEADING.test(l) || UL.test(l) || OL.test(l);
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (line.trim() === "") { i++; continue; }
    if (HR.test(line)) { out.push({ kind: "hr" }); i++; continue; }
    const h = HEADING.exec(line);
    if (h) { out.push({ kind: "heading", level: h[1].length === 2 ? 2 : 3, text: h[2].replace(/[#\s]+$/, "") }); i++; continue; }
    const re = UL.test(line) ? UL : OL.test(line) ? OL : null;
    if (re) {
      const items: string[] = [];
      while (i < lines.length && re.test(lines[i])) items.push(re.exec(lines[i++])![1]);
      out.push({ kind: "list", ordered: re === OL, items });
      continue;
    }
    const para: string[] = [line];
    i++;
    while (i < lines.length && lines[i].trim() !== "" && !special(lines[i])) para.push(lines[i++]);
    out.push({ kind: "paragraph", text: para.join(" ") });
  }
  return out;
}

// Bold, italic and code marks, left to right; none spans its own delimiter or is empty.
export function parseInline(text: string): Inline[] {
  const out: Inline[] = [];
  const re = /\*\*([^*\n]+)\*\*|\*([^*\n]+)\*|`([^`\n]+)`/g;
  let last = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m.index > last) out.push({ kind: "text", text: text.slice(last, m.index) });
    out.push(m[1] !== undefined ? { kind: "bold", text: m[1] } : m[2] !== undefined ? { kind: "italic", text: m[2] } : { kind: "code", text: m[3] });
    last = re.lastIndex;
  }
  if (last < text.length) out.push({ kind: "text", text: text.slice(last) });
  return out;
}

export function replyToPlainText(text: string): string {
  return text
    .replace(/\r\n/g, "\n")
    .split("\n")
    .filter((l) => !HR.test(l))
    .map((l) => { const h = HEADING.exec(l); if (h) return h[2].replace(/[#\s]+$/, ""); const u = UL.exec(l); return u ? `• ${u[1]}` : l; })
    .join("\n")
    .replace(/\*\*([^*\n]+)\*\*/g, "$1")
    .replace(/\*([^*\n]+)\*/g, "$1")
    .replace(/`([^`\n]+)`/g, "$1")
    .replace(/\n{3,}/g, "\n\n");
}
