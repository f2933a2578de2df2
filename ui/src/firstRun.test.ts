import { describe, expect, test } from "vitest";

import { showSetupWhenUnacknowledged } from "./firstRun";

type Replies = Record<string, unknown>;

// A core whose replies are values, or Error for a rejection.
function core(replies: Replies) {
  const calls: string[] = [];
  const invoke = async (cmd: string) => {
    calls.push(cmd);
    const r = replies[cmd];
    if (r instanceof Error) throw r.message;
    return r;
  };
  return { calls, invoke };
}

describe("first-run check of the main window", () => {
  test.each<[string, Replies, string[], boolean]>([
    [
      "fresh install: opens, finds no acknowledgement, shows setup",
      { db_status: { state: "fresh_install" }, db_open: { state: "open" }, app_config_summary: { ackDisclaimerAt: "" } },
      ["db_status", "db_open", "app_config_summary", "setup_show_window"],
      true,
    ],
    [
      "already open and acknowledged",
      { db_status: { state: "open" }, app_config_summary: { ackDisclaimerAt: "2026-12-01T10:00:00.000Z" } },
      ["db_status", "app_config_summary"],
      false,
    ],
    [
      "a blank acknowledgement counts as none",
      { db_status: { state: "open" }, app_config_summary: { ackDisclaimerAt: "  " } },
      ["db_status", "app_config_summary", "setup_show_window"],
      true,
    ],
    ["waiting for the unlock window", { db_status: { state: "needs_unlock" } }, ["db_status"], false],
    ["the open fails", { db_status: { state: "closed" }, db_open: new Error("db_open_failed") }, ["db_status", "db_open"], false],
    [
      "an unreadable summary still shows setup",
      { db_status: { state: "open" }, app_config_summary: new Error("internal_error") },
      ["db_status", "app_config_summary", "setup_show_window"],
      true,
    ],
    [
      "a refused show is ignored",
      { db_status: { state: "open" }, app_config_summary: {}, setup_show_window: new Error("setup_window_missing") },
      ["db_status", "app_config_summary", "setup_show_window"],
      false,
    ],
  ])("%s", async (_name, replies, calls, shown) => {
    const c = core(replies);
    expect(await showSetupWhenUnacknowledged(c.invoke)).toBe(shown);
    expect(c.calls).toEqual(calls);
  });
});
