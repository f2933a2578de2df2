// Opens an address in the system's default program. The native side checks the
// address against the window's allowed schemes and rejects the rest.
import { invoke } from "./bridge";

export function openUrl(url: string | URL): Promise<void> {
  return invoke<void>("plugin:opener|open_url", { url: String(url) });
}

/** Shows a file in the file manager (its folder opens). */
export function revealItemInDir(path: string): Promise<void> {
  return invoke<void>("plugin:opener|reveal_item_in_dir", { path });
}
