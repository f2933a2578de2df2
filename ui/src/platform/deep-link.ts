// Links of the program's own URL scheme: those it was started with, and those opened
// while it runs (the event "deep-link://new-url" with the list of addresses).
import { invoke, listen, type UnlistenFn } from "./bridge";

export const NEW_URL_EVENT = "deep-link://new-url";

export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>("plugin:deep-link|get_current", {});
}

export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>(NEW_URL_EVENT, (e) => handler(e.payload));
}
