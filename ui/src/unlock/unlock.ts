// The unlock window's page: asks for the database password, hands it to the core and
// shows the outcome. It reaches the core only through the bridge object the window
// carries, looked up afresh before every call; the lockout rules live in the core.

import { bridgeInvoke } from "../platform/bridge";
import { installErrorRelay } from "../standalone/errorRelay";

export const MSG_BRIDGE_MISSING = "Internal error. Please restart Tobrink.";
export const MSG_EMPTY = "Enter your password.";
export const MSG_CHECKING = "Checking…";
export const MSG_UNLOCKED = "Unlocked.";
export const MSG_INCORRECT = "Incorrect password.";
export const MSG_CALL_FAILED = "Internal error. Please try again.";
export const MSG_LOCKED_PREFIX = "Too many incorrect attempts. Try again in ";

interface UnlockReply {
  ok?: unknown;
  reason?: unknown;
  remainingSeconds?: unknown;
}

// 65 → "1m 5s", 45 → "45s"; minutes are never folded into hours.
export function formatRemaining(seconds: number): string {
  const m = Math.floor(seconds / 60);
  const s = seconds % 60;
  return m > 0 ? `${m}m ${s}s` : `${s}s`;
}

export function startUnlockPage(doc: Document, win: Window): void {
  const form = doc.getElementById("unlock-form") as HTMLFormElement;
  const field = doc.getElementById("password") as HTMLInputElement;
  const message = doc.getElementById("message") as HTMLElement;
  const unlockButton = doc.getElementById("submit") as HTMLButtonElement;
  const quitButton = doc.getElementById("quit") as HTMLButtonElement;
  let timer: number | null = null;

  const show = (text: string, error: boolean) => {
    message.textContent = text;
    message.classList.toggle("error", error);
  };
  const setLocked = (locked: boolean) => {
    field.disabled = locked;
    unlockButton.disabled = locked;
  };

  const tick = (n: number) => {
    timer = null;
    if (n <= 0) {
      setLocked(false);
      show("", false);
      field.focus();
      return;
    }
    show(`${MSG_LOCKED_PREFIX}${formatRemaining(n)}.`, true);
    timer = win.setTimeout(() => tick(n - 1), 1000);
  };
  const startCountdown = (n: number) => {
    setLocked(true);
    if (timer !== null) win.clearTimeout(timer);
    tick(n);
  };

  const submit = async () => {
    const invoke = bridgeInvoke(win);
    if (!invoke) {
      show(MSG_BRIDGE_MISSING, true);
      return;
    }
    if (field.value === "") {
      show(MSG_EMPTY, true);
      field.focus();
      return;
    }
    show(MSG_CHECKING, false);
    setLocked(true);
    let password: string = field.value;
    let reply: UnlockReply | null | undefined;
    try {
      reply = (await invoke("db_unlock", { password })) as UnlockReply | null | undefined;
    } catch {
      password = "";
      field.value = "";
      setLocked(false);
      show(MSG_CALL_FAILED, true);
      return;
    }
    password = "";
    field.value = "";
    if (reply && reply.ok === true) {
      show(MSG_UNLOCKED, false);
      return;
    }
    if (reply && reply.reason === "locked_out" && typeof reply.remainingSeconds === "number" && Number.isFinite(reply.remainingSeconds)) {
      startCountdown(reply.remainingSeconds);
      return;
    }
    setLocked(false);
    show(MSG_INCORRECT, true);
    field.focus();
    field.select();
  };

  form.addEventListener("submit", (e) => {
    e.preventDefault();
    void submit();
  });
  // Enter on an empty required field never submits; it reports the field invalid.
  field.addEventListener("invalid", (e) => {
    e.preventDefault();
    void submit();
  });
  unlockButton.addEventListener("click", () => void submit());
  quitButton.addEventListener("click", () => {
    const invoke = bridgeInvoke(win);
    if (!invoke) return;
    invoke("db_unlock_quit").catch(() => {});
  });

  doc.addEventListener("contextmenu", (e) => e.preventDefault());
  win.addEventListener(
    "keydown",
    (e) => {
      if (e.key === "F12") {
        e.preventDefault();
        e.stopPropagation();
      }
    },
    true,
  );

  installErrorRelay(win, () => bridgeInvoke(win));

  field.focus();
}
