// The shell's own changes, posted to the root route's action by the header and the
// disclaimer. They carry NO_RELOAD: the bell polls and the modal closes by itself.
import type { ActionFunctionArgs } from "react-router";

import { outcome } from "../app/intent";
import { ipc } from "../ipc/client";
import { pushToast } from "../ipc/toasts";
import { ACK_KEY } from "./DisclaimerModal";

export async function shellAction({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  switch (form.get("intent")) {
    case "mark_notifications_read":
      return outcome(ipc.notifications_mark_read({ ids: JSON.parse(String(form.get("idsJson"))) as string[] }));
    case "acknowledge_disclaimer":
      return outcome(ipc.app_config_set({ key: ACK_KEY, value: String(form.get("at")) }));
  }
  pushToast({ kind: "warning", title: `Unknown action "${String(form.get("intent"))}"`, ttlMs: 3000 });
  return null;
}
