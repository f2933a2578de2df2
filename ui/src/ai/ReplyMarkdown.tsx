// The assistant's reply rendered as headings, lists and paragraphs.
import type { CSSProperties } from "react";

import { scaledFontSize as fs } from "../theme/appearance";
import { tb } from "../theme/tokens";
import { parseInline, parseReply } from "./reply";

function InlineText({ text }: { text: string }) {
  return (
    <>
      {parseInline(text).map((p, i) =>
        p.kind === "bold" ? <strong key={i}>{p.text}</strong> : p.kind === "italic" ? <em key={i}>{p.text}</em> : p.kind === "code" ? <code key={i} style={{ fontFamily: tb.mono, fontSize: "0.92em", background: tb.canvas }}>{p.text}</code> : <span key={i}>{p.text}</span>,
      )}
    </>
  );
}

export function ReplyMarkdown({ text, style, variant = "editorial" }: { text: string; style?: CSSProperties; variant?: "editorial" | "compact" }) {
  const ed = variant === "editorial";
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: ed ? 14 : 8, ...style }}>
      {parseReply(text).map((b, i) => {
        if (b.kind === "hr") return <hr key={i} style={{ border: 0, borderTop: `1px solid ${tb.borderRow}`, width: "100%", margin: 0 }} />;
        if (b.kind === "heading") {
          const H = b.level === 2 ? "h3" : "h4";
          return <H key={i} style={{ margin: 0, fontFamily: ed ? tb.serif : tb.sans, fontWeight: ed ? 500 : 600, fontSize: fs(ed ? (b.level === 2 ? 17 : 15) : 13.5) }}><InlineText text={b.text} /></H>;
        }
        if (b.kind === "list") {
          const L = b.ordered ? "ol" : "ul";
          return <L key={i} style={{ margin: 0, paddingLeft: 20 }}>{b.items.map((it, j) => <li key={j}><InlineText text={it} /></li>)}</L>;
        }
        return <p key={i} style={{ margin: 0, whiteSpace: "pre-wrap", overflowWrap: "anywhere" }}><InlineText text={b.text} /></p>;
      })}
    </div>
  );
}
