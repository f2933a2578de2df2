// What a failed command means to the user, and the one reporter pages call with it.
import { captureIpcError } from "../reporting/client";
import type { StatusCode } from "./status_codes";
import { pushToast } from "./toasts";

export class IpcError extends Error {
  readonly kind: string;
  readonly raw: string;
  readonly detail: string | null;
  constructor(message: string, kind: string, raw: string, detail: string | null) {
    super(message);
    this.name = "IpcError";
    this.kind = kind;
    this.raw = raw;
    this.detail = detail;
  }
}

// Codes from the list the commands answer with (status_codes.ts, written from the C++ list).
export const EXPECTED_KINDS: ReadonlySet<string> = new Set<StatusCode>([
  "db_not_open", "needs_unlock", "must_unlock_first", "not_configured", "not_found", "invalid_input",
  "wrong_password", "invalid_length", "locked_out", "rate_limited", "already_configured", "ai_unavailable",
  "ai_transport_error", "ai_api_error", "ai_temporarily_unavailable", "ineligible", "pending_dod_data",
]);

export const MSG_GENERIC = "Something went wrong. Please try again.";

const FIXED: Partial<Record<StatusCode, string>> = {
  db_not_open: "The database isn't open yet. Reload the window.",
  needs_unlock: "Unlock Tobrink to continue.",
  must_unlock_first: "Unlock Tobrink to continue.",
  not_configured: "Bank linking isn't set up in this copy of Tobrink. You can still bring in your transactions from a CSV export with Import CSV on the Accounts page.",
  not_found: "That record could not be found.",
  wrong_password: "That password didn't match.",
  invalid_length: "Password length is out of range.",
  locked_out: "Too many failed attempts — please wait before trying again.",
  already_configured: "A password is already set — use the change-password flow to rotate it.",
  kdf_failed: "Could not derive the database key. Reload the window.",
  db_open_failed: "Could not open the database.",
  disk_full: "The disk is full, so this was not saved. Nothing was lost — free some space and try again.",
  data_folder_read_only:
    "Tobrink's data folder can't be written to. Make sure the folder (and the drive it is on) allows changes, then restart Tobrink.",
  internal_error: MSG_GENERIC,
  snapshot_key_mismatch:
    "This backup predates your most recent password change, so it can't be opened with your current password. Your database was left untouched — pick a newer snapshot.",
  snapshot_damaged: "This backup is damaged and can't be restored. Your database was left untouched — pick another snapshot.",
  restore_failed_rolled_back:
    "The restore failed partway, so your current database was put back from the safety snapshot. Nothing was lost — close and reopen Tobrink, then try again.",
  restore_failed_rollback_failed:
    "The restore failed and automatic recovery also failed. Your data is preserved in the safety snapshot in the backups folder — contact support before retrying.",
  ai_unavailable: "AI assistance isn't set up or isn't available right now. Add your own API key in Settings → AI assistant + retention.",
  model_forbidden: "That AI request isn't permitted. Please try again.",
  ai_transport_error: "Couldn't reach the AI service. Check your connection and try again.",
  ai_temporarily_unavailable: "The AI service is temporarily unavailable. Try again in a moment.",
};

export function rawText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

// The code is the text before the first colon; the detail the rest, trimmed.
export function splitFailure(raw: string): { code: string; detail: string | null } {
  const at = raw.indexOf(":");
  if (at < 0) return { code: raw, detail: null };
  return { code: raw.slice(0, at), detail: raw.slice(at + 1).trim() };
}

function messageFor(code: string, detail: string | null): { kind: string; message: string } {
  if (code === "database_damaged") {
    const which = detail ? `the newest is ${detail}` : "if you have one";
    return {
      kind: code,
      message: `The database file is damaged, so Tobrink has stopped saving changes. Restore a backup (${which}) under Database backup in Settings.`,
    };
  }
  if (code === "invalid_input") return { kind: code, message: detail || "The information you entered isn't valid." };
  if (code === "rate_limited") {
    const n = detail === null || detail === "" ? NaN : Number(detail);
    const tail = Number.isFinite(n) && n > 0 ? `Try again in ${Math.ceil(n)} ${Math.ceil(n) === 1 ? "second" : "seconds"}.` : "Try again shortly.";
    return { kind: code, message: `The service is busy. ${tail}` };
  }
  if (code === "ai_api_error") {
    const n = detail === null || detail === "" ? NaN : Number(detail);
    return {
      kind: code,
      message: Number.isFinite(n)
        ? `The AI service returned an error (HTTP ${n}). Try again shortly.`
        : "The AI service returned an error. Try again shortly.",
    };
  }
  // The military engines' answers to what was entered: the user's to read, not ours to fix.
  if (code === "ineligible") return { kind: code, message: detail || "Not eligible on these entries." };
  if (code === "pending_dod_data") {
    const [grade, band] = (detail ?? "").split(":");
    return { kind: code, message: grade && band ? `DFAS publishes no basic pay for ${grade} at ${band} years of service.` : "DFAS publishes no basic pay for that grade and length of service." };
  }
  const fixed = FIXED[code as StatusCode];
  if (code in FIXED && fixed !== undefined) return { kind: code, message: fixed };
  return { kind: "unknown", message: MSG_GENERIC };
}

export function classifyIpcError(failure: unknown, label?: string): IpcError {
  const raw = rawText(failure);
  const { code, detail } = splitFailure(raw);
  const { kind, message } = messageFor(code, detail);
  return new IpcError(label ? `${label}: ${message}` : message, kind, raw, detail);
}

export function reportIpcError(failure: unknown, label?: string): string {
  const error = classifyIpcError(failure, label);
  try {
    console.error("[ipc]", error.raw, error);
    if (!EXPECTED_KINDS.has(error.kind)) captureIpcError(error, label);
  } catch {
    // The reporter never throws.
  }
  return pushToast({ kind: "error", title: error.message });
}
