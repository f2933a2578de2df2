// What the Budget & bills tabs change: each change is posted to the hub's action, which
// makes it in the core and answers with the command's reply or its failure. The tabs
// reload what they show themselves (hub.refresh), as they did when they called the core.
import type { ActionFunctionArgs } from "react-router";

import { outcome, useIntent, valueOf, type Outcome } from "../../app/intent";
import type { CommandName } from "../../ipc/catalogue";
import { ipc, type CommandReply, type CommandValue } from "../../ipc/client";
import { pushToast } from "../../ipc/toasts";

const WRITES = [
  "recurring_bills_create", "recurring_bills_update", "recurring_bills_delete", "recurring_bills_link_transaction", "recurring_bills_unlink_transaction",
  "recurring_bills_skip_for_month", "recurring_bills_unskip_for_month",
  "budget_create", "budget_update", "budget_delete", "budget_seed_defaults",
  "forecast_income_create", "forecast_income_update", "forecast_income_delete", "forecast_dismiss_income_signature", "forecast_undismiss_income_signature",
  "transactions_apply_categorizations", "transactions_set_user_overlay",
] as const satisfies readonly CommandName[];
type HubWrite = (typeof WRITES)[number];
const isWrite = (name: string): name is HubWrite => (WRITES as readonly string[]).includes(name);

export async function plansHubAction({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  const name = String(form.get("intent") ?? "");
  if (!isWrite(name)) {
    pushToast({ kind: "warning", title: `Unknown action "${name}"`, ttlMs: 3000 });
    return null;
  }
  // A value the tab left out stays left out: some commands send nothing for it.
  const value = form.has("valueJson") ? JSON.parse(String(form.get("valueJson"))) : undefined;
  return outcome((ipc[name] as (value?: unknown) => Promise<unknown>)(value));
}

type Value<N extends HubWrite> = undefined extends CommandValue<N> ? [value?: CommandValue<N>] : [value: CommandValue<N>];

// The tab's way to make a change: resolves with the command's reply, rejects with its failure.
export function useHubWrite() {
  const intent = useIntent<Outcome<unknown>>();
  return async <N extends HubWrite>(name: N, ...[value]: Value<N>): Promise<CommandReply<N>> => {
    const fields: Record<string, string> = { intent: name };
    if (value !== undefined) fields.valueJson = JSON.stringify(value);
    return valueOf(await intent.run(fields)) as CommandReply<N>;
  };
}
