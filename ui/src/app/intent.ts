// Posting a form to the route's action from a section that shows the outcome itself.
// Such a submission carries NO_RELOAD: no loader reruns after it (the section reloads
// what it needs, as it did when it called the core itself).
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useFetcher, useFormAction, useSubmit, type ShouldRevalidateFunctionArgs } from "react-router";

import { rawText, reportIpcError } from "../ipc/errors";
import { pushToast } from "../ipc/toasts";

export const NO_RELOAD = "noReload";

export function reloadUnlessQuiet({ formData, defaultShouldRevalidate }: ShouldRevalidateFunctionArgs) {
  return formData?.get(NO_RELOAD) === "1" ? false : defaultShouldRevalidate;
}

export function post(fetcher: ReturnType<typeof useFetcher>, fields: Record<string, string>) {
  const form = new FormData();
  for (const [k, v] of Object.entries(fields)) form.set(k, v);
  fetcher.submit(form, { method: "post" });
}

// `run` resolves with the action's reply once it is back. A fetcher holds one submission,
// so a run asked for while another is out waits its turn instead of cancelling it.
// The turn ends when the submission's own promise settles, not on a change of the
// fetcher's state: the router's updates are transitions, so a quick reply can go from
// idle to idle with the same data in one render, and no state change would be seen.
export function useIntent<R>() {
  const fetcher = useFetcher();
  const submit = useSubmit();
  // The route's own action, named outright: once the page has gone, an unnamed one would
  // be the next page's.
  const action = useFormAction();
  // Set when the section goes: a layout effect's cleanup runs before every passive one, so
  // a save the section sends as it goes (useSendOnLeave) already finds it set.
  const gone = useRef(false);
  useLayoutEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
    };
  }, []);
  const queue = useRef<{ fields: Record<string, string>; resolve: (reply: R | null) => void }[]>([]);
  const waiting = useRef<((reply: R | null) => void) | null>(null);
  // The submission in flight: a write sent as the section goes waits for it, so an older
  // write of the same record never lands after the newer one.
  const inflight = useRef<Promise<unknown>>(Promise.resolve());
  const [settled, setSettled] = useState(0);
  const next = () => {
    const job = queue.current.shift();
    if (!job) return;
    waiting.current = job.resolve;
    const form = new FormData();
    for (const [k, v] of Object.entries({ ...job.fields, [NO_RELOAD]: "1" })) form.set(k, v);
    // Named here too: the router moves to the next page a moment before this one goes, and a
    // save whose quiet moment ends then would otherwise be posted to the next page's action.
    const sent = fetcher.submit(form, { method: "post", action });
    inflight.current = sent.catch(() => undefined);
    void sent.finally(() => setSettled((n) => n + 1));
  };
  // The render after the submission settled reads the fetcher's data as the router holds it.
  useEffect(() => {
    if (!settled || !waiting.current) return;
    const resolve = waiting.current;
    waiting.current = null;
    resolve((fetcher.data ?? null) as R | null);
    next();
  }, [settled]);
  return {
    busy: fetcher.state !== "idle" || waiting.current !== null,
    run(fields: Record<string, string>): Promise<R | null> {
      // The section's fetcher has gone with it: the write is posted to the same action on
      // its own, and nobody is left to read the reply.
      if (gone.current) {
        const form = new FormData();
        for (const [k, v] of Object.entries({ ...fields, [NO_RELOAD]: "1" })) form.set(k, v);
        void inflight.current.then(() => submit(form, { method: "post", navigate: false, action }));
        return new Promise<R | null>(() => {});
      }
      return new Promise((resolve) => {
        queue.current.push({ fields, resolve });
        if (!waiting.current) next();
      });
    },
  };
}

// What an action answers for a command a section awaits: its reply, or the failure's
// text for the section to report as it would the command's own.
export type Outcome<T> = { value: T } | { failure: string };

export const outcome = <T,>(p: Promise<T>): Promise<Outcome<T>> => p.then((value) => ({ value }), (e) => ({ failure: rawText(e) }));

export function valueOf<T>(o: Outcome<T> | null): T {
  if (o === null) throw "internal_error";
  if ("failure" in o) throw o.failure;
  return o.value;
}

// An action's write whose outcome is a toast: a success titled from the reply (none
// without a title), or the failure reported under `label`. The action answers null.
export async function writeAndToast<T>(label: string, call: () => Promise<T>, title?: (reply: T) => string | null): Promise<null> {
  try {
    const reply = await call();
    const shown = title?.(reply) ?? null;
    if (shown) pushToast({ kind: "success", title: shown, ttlMs: 3000 });
  } catch (e) {
    reportIpcError(e, label);
  }
  return null;
}
