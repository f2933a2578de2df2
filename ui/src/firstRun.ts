// The main window's first-run check: with the database open and no disclaimer
// acknowledgement stored, the core is asked to show the setup window. Opening the
// database follows the root loader's order (status, then open unless it is open or
// waits for the unlock window); every failure leaves the setup window alone.
import { invoke as platformInvoke, type Invoke } from "./platform/bridge";

const stateOf = (reply: unknown) => (reply as { state?: unknown } | null | undefined)?.state;

export async function showSetupWhenUnacknowledged(invoke: Invoke = platformInvoke): Promise<boolean> {
  try {
    const status = stateOf(await invoke("db_status"));
    if (status === "needs_unlock") return false;
    if (status !== "open" && stateOf(await invoke("db_open")) !== "open") return false;
  } catch {
    return false;
  }
  let ack = "";
  try {
    const summary = (await invoke("app_config_summary")) as { ackDisclaimerAt?: unknown } | null | undefined;
    ack = typeof summary?.ackDisclaimerAt === "string" ? summary.ackDisclaimerAt.trim() : "";
  } catch {
    // Not known: the setup window asks for it.
  }
  if (ack !== "") return false;
  try {
    await invoke("setup_show_window");
  } catch {
    return false;
  }
  return true;
}
