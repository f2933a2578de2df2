import { describe, expect, test } from "vitest";

import { conversationRows, questionFor, tooLong, topicChips } from "../pages/assistant/logic";
import { parseInline, parseReply, replyToPlainText } from "./reply";

describe("reply parser", () => {
  test("blocks: rules, heading levels, lists and paragraphs", () => {
    expect(parseReply("# One\n## Two ##\n#### Four\n---\n1. a\n2. b\n\n3. c\n- x\n* y\nplain\nmore\n\nnext")).toEqual([
      { kind: "heading", level: 3, text: "One" }, { kind: "heading", level: 2, text: "Two" }, { kind: "heading", level: 3, text: "Four" }, { kind: "hr" },
      { kind: "list", ordered: true, items: ["a", "b"] }, { kind: "list", ordered: true, items: ["c"] }, { kind: "list", ordered: false, items: ["x", "y"] },
      { kind: "paragraph", text: "plain more" }, { kind: "paragraph", text: "next" },
    ]);
    expect(parseReply("a\r\nb\r\n- c")).toEqual([{ kind: "paragraph", text: "a b" }, { kind: "list", ordered: false, items: ["c"] }]);
  });

  test("inline marks", () => {
    expect(parseInline("a **b** *c* `d` ** e")).toEqual([
      { kind: "text", text: "a " }, { kind: "bold", text: "b" }, { kind: "text", text: " " }, { kind: "italic", text: "c" }, { kind: "text", text: " " }, { kind: "code", text: "d" }, { kind: "text", text: " ** e" },
    ]);
  });

  test("plain text for announcements", () => {
    expect(replyToPlainText("## Pension\n- **High-3** is `avg`\n---\n\n\n\n1. *one*")).toBe("Pension\n• High-3 is avg\n\n1. one");
  });
});

describe("assistant page rules", () => {
  test("default questions by mode, and the byte limit", () => {
    expect(questionFor("  ", "brief")).toMatch(/^Give me a brief read/);
    expect(questionFor("", "chat")).toBeNull();
    expect(questionFor("  hi ", "chat")).toBe("hi");
    expect([tooLong("a".repeat(32_768)), tooLong("a".repeat(32_769)), tooLong("é".repeat(16_385))]).toEqual([false, true, true]);
  });

  test("chips once each, at most four", () => {
    expect(topicChips("TSP balance; Plaid linked bank; tsp again").map((c) => c.chip)).toEqual(["Your TSP profile", "Your linked banks"]);
    expect(topicChips("tsp plaid net worth recurring income fehb").length).toBe(4);
    expect(topicChips("net worth")[0].title).toBe("Ask about net worth");
  });

  test("history rows already in the session appear once", () => {
    const turn = (interactionId: number | null, completedAt: number) => ({ interactionId, completedAt, mode: "chat", question: "q", response: { promptVersion: "p", model: "m", text: "t" } });
    const h = (id: number) => ({ id, createdAt: "", promptVersion: "", modelUsed: "", mode: "chat", userQuestion: "", structuredInput: "", aiResponse: "" });
    expect(conversationRows([turn(7, 1000), turn(null, 2000)], [h(7), h(3)]).map((r) => r.id)).toEqual([-2000, 7, 3]);
  });
});
