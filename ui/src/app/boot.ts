// The root loader's database opening, and the 45 s guard on its two calls.
import { redirect } from "react-router";

import { ipc } from "../ipc/client";

export const BACKEND_TIMEOUT_MS = 45_000;

export function withBackendTimeout<T>(call: Promise<T>, command: string, ms = BACKEND_TIMEOUT_MS): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    const timer = setTimeout(() => {
      if (settled) return;
      settled = true;
      reject(new Error(`Tobrink's backend didn't answer (${command}) within ${Math.round(ms / 1000)} seconds.`));
    }, ms);
    call.then(
      (v) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        resolve(v);
      },
      (e) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        reject(e instanceof Error ? e : new Error(String(e)));
      },
    );
  });
}

// The open that page loaders wait for. A document load at a deep address runs every
// matched loader at once; the page's must not reach the core before the root has
// opened the database.
// A failed open settles it too: the boot error screen takes over then.
let opening: Promise<void> = Promise.resolve();

export function whenDatabaseOpen(): Promise<void> {
  return opening;
}

async function openDatabase(): Promise<Response | null> {
  const status = (await withBackendTimeout(ipc.db_status(), "db_status"))?.state;
  if (status === "open") return null;
  if (status === "needs_unlock") return redirect("/unlock-pending");
  const opened = (await withBackendTimeout(ipc.db_open(), "db_open"))?.state;
  if (opened === "open") return null;
  if (opened === "needs_unlock") return redirect("/unlock-pending");
  throw new Error(`Tobrink could not finish opening the database (state=${opened}).`);
}

export function rootLoader(): Promise<Response | null> {
  const run = openDatabase();
  opening = run.then(
    () => undefined,
    () => undefined,
  );
  return run;
}

export async function unlockPendingLoader(): Promise<Response | null> {
  const status = (await withBackendTimeout(ipc.db_status(), "db_status"))?.state;
  return status === "needs_unlock" ? null : redirect("/");
}

// A full document load, so that the bootstrap and the root loader run from the start.
export function reloadAt(path: string): void {
  window.location.assign(path);
}
