// @vitest-environment happy-dom
import { readFileSync } from "node:fs";
import path from "node:path";

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import {
  formatRemaining,
  MSG_BRIDGE_MISSING,
  MSG_CALL_FAILED,
  MSG_CHECKING,
  MSG_EMPTY,
  MSG_INCORRECT,
  MSG_LOCKED_PREFIX,
  startUnlockPage,
} from "./unlock";

const template = readFileSync(path.join(__dirname, "../../unlock.html"), "utf8");
const body = /<body>([\s\S]*)<\/body>/.exec(template)![1].replace(/<script[\s\S]*?<\/script>/g, "");

type Call = { cmd: string; args: unknown };
let calls: Call[];
let answer: (cmd: string, args: unknown) => Promise<unknown>;

const el = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const message = () => el("message");
const field = () => el<HTMLInputElement>("password");
const unlockButton = () => el<HTMLButtonElement>("submit");

function setBridge(present: boolean) {
  (window as unknown as Record<string, unknown>).__TOBRINK_INTERNALS__ = present
    ? {
        invoke: (cmd: string, args: unknown) => {
          calls.push({ cmd, args });
          return answer(cmd, args);
        },
      }
    : undefined;
}

async function submitWith(password: string) {
  field().value = password;
  unlockButton().click();
  await vi.advanceTimersByTimeAsync(0);
}

const locked = (t: string) => `${MSG_LOCKED_PREFIX}${t}.`;

// Each test starts a page on the one test window: its window listeners go afterwards.
let added: [string, EventListenerOrEventListenerObject, boolean | AddEventListenerOptions | undefined][] = [];

beforeEach(() => {
  vi.useFakeTimers();
  added = [];
  const original = window.addEventListener.bind(window);
  vi.spyOn(window, "addEventListener").mockImplementation((type, listener, options) => {
    added.push([type, listener!, options]);
    original(type, listener, options);
  });
  calls = [];
  answer = async () => ({ ok: false, reason: "wrong_password" });
  document.body.innerHTML = body;
  setBridge(true);
  startUnlockPage(document, window);
});
afterEach(() => {
  vi.restoreAllMocks();
  for (const [type, listener, options] of added) window.removeEventListener(type, listener, options);
  vi.useRealTimers();
});

describe("time text", () => {
  test.each([
    [0, "0s"],
    [45, "45s"],
    [59, "59s"],
    [60, "1m 0s"],
    [65, "1m 5s"],
    [3600, "60m 0s"],
    [86400, "1440m 0s"],
  ])("%i seconds read %s", (n, text) => {
    expect(formatRemaining(n)).toBe(text);
  });
});

describe("submitting", () => {
  test("the password goes to db_unlock unchanged, with the controls disabled meanwhile", async () => {
    let release!: (v: unknown) => void;
    answer = () => new Promise((r) => (release = r));
    field().value = "  spaced pw  ";
    unlockButton().click();
    expect(calls).toEqual([{ cmd: "db_unlock", args: { password: "  spaced pw  " } }]);
    expect(message().textContent).toBe(MSG_CHECKING);
    expect(message().classList.contains("error")).toBe(false);
    expect(field().disabled && unlockButton().disabled).toBe(true);
    expect(el<HTMLButtonElement>("quit").disabled).toBe(false);
    release({ ok: false, reason: "wrong_password" });
    await vi.advanceTimersByTimeAsync(0);
    expect(message().textContent).toBe(MSG_INCORRECT);
    expect(field().value).toBe("");
  });

  test("an empty field never reaches the core", async () => {
    await submitWith("");
    expect(calls).toEqual([]);
    expect(message().textContent).toBe(MSG_EMPTY);
    expect(document.activeElement).toBe(field());
  });

  test("without the bridge nothing changes but the message", async () => {
    setBridge(false);
    await submitWith("pw");
    expect(message().textContent).toBe(MSG_BRIDGE_MISSING);
    expect(field().value).toBe("pw");
    expect(field().disabled).toBe(false);
  });

  test.each([
    ["wrong password", { ok: false, reason: "wrong_password" }],
    ["locked_out without seconds", { ok: false, reason: "locked_out" }],
    ["locked_out with text seconds", { ok: false, reason: "locked_out", remainingSeconds: "30" }],
    ["internal_error", { ok: false, reason: "internal_error" }],
    ["no reply object", null],
  ])("%s reads Incorrect password.", async (_, reply) => {
    answer = async () => reply;
    await submitWith("pw");
    expect(message().textContent).toBe(MSG_INCORRECT);
    expect(message().classList.contains("error")).toBe(true);
    expect(field().disabled).toBe(false);
  });

  test("a rejected call clears the field and gives the controls back", async () => {
    answer = async () => Promise.reject("internal_error");
    await submitWith("pw");
    expect(message().textContent).toBe(MSG_CALL_FAILED);
    expect(field().value).toBe("");
    expect(field().disabled).toBe(false);
  });
});

describe("lockout countdown", () => {
  test("0 seconds give the controls back at once with an empty message", async () => {
    answer = async () => ({ ok: false, reason: "locked_out", remainingSeconds: 0 });
    await submitWith("pw");
    expect(message().textContent).toBe("");
    expect(field().disabled).toBe(false);
  });

  test("a second lockout restarts the countdown from its own number", async () => {
    answer = async () => ({ ok: false, reason: "locked_out", remainingSeconds: 65 });
    await submitWith("pw");
    await vi.advanceTimersByTimeAsync(3000);
    expect(message().textContent).toBe(locked("1m 2s"));
    // A second reply while the first countdown runs (the form's own submit path).
    answer = async () => ({ ok: false, reason: "locked_out", remainingSeconds: 10 });
    field().disabled = false;
    field().value = "pw";
    el<HTMLFormElement>("unlock-form").dispatchEvent(new Event("submit", { cancelable: true }));
    await vi.advanceTimersByTimeAsync(0);
    expect(message().textContent).toBe(locked("10s"));
    await vi.advanceTimersByTimeAsync(9000);
    expect(message().textContent).toBe(locked("1s"));
    await vi.advanceTimersByTimeAsync(1000);
    expect(message().textContent).toBe("");
    expect(field().disabled).toBe(false);
    // Only one timer was left running.
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("quit, guards and the error relay", () => {
  test("Quit calls db_unlock_quit without arguments and waits for nothing", () => {
    answer = () => new Promise(() => {});
    el("quit").click();
    expect(calls).toEqual([{ cmd: "db_unlock_quit", args: undefined }]);
    setBridge(false);
    el("quit").click();
    expect(calls).toHaveLength(1);
  });

  test("the context menu and F12 are cancelled", () => {
    const menu = new Event("contextmenu", { cancelable: true, bubbles: true });
    field().dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
    const f12 = new KeyboardEvent("keydown", { key: "F12", cancelable: true, bubbles: true });
    const below = vi.fn();
    document.addEventListener("keydown", below);
    field().dispatchEvent(f12);
    expect(f12.defaultPrevented).toBe(true);
    expect(below).not.toHaveBeenCalled();
  });

  test.each([
    ["an error with message and stack", { message: "boom", error: { stack: "Error: boom\n at x" } }, { message: "boom", stack: "Error: boom\n at x" }],
    ["an error without message", { message: "", error: null }, { message: "script error", stack: null }],
  ])("a window error: %s", (_, init, sent) => {
    window.dispatchEvent(new ErrorEvent("error", init as ErrorEventInit));
    expect(calls).toEqual([{ cmd: "report_window_error", args: sent }]);
  });

  test.each([
    ["an Error", new Error("nope"), "nope", true],
    ["a text", "plain reason", "plain reason", false],
    ["nothing", undefined, "unknown", false],
  ])("an unhandled rejection of %s", (_, reason, text, hasStack) => {
    const e = new Event("unhandledrejection") as Event & { reason: unknown };
    e.reason = reason;
    window.dispatchEvent(e);
    expect(calls).toHaveLength(1);
    const args = calls[0].args as { message: string; stack: unknown };
    expect(args.message).toBe(text);
    expect(typeof args.stack === "string").toBe(hasStack);
  });

  test("a failing relay call is swallowed", async () => {
    answer = async () => Promise.reject("refused");
    window.dispatchEvent(new ErrorEvent("error", { message: "boom" }));
    await vi.advanceTimersByTimeAsync(0);
    expect(message().textContent).toBe("");
  });
});
