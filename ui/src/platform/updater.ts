// Signed self-update. "check" answers null, or the offered version with its date and
// notes; installing verifies the package natively before anything runs.
import { invoke, listen } from "./bridge";

export interface UpdateInfo {
  version: string;
  date?: string | null;
  body?: string | null;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export const DOWNLOAD_PROGRESS_EVENT = "plugin:updater://download-progress";

export class Update implements UpdateInfo {
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;

  constructor(info: UpdateInfo) {
    this.version = info.version;
    this.date = info.date ?? null;
    this.body = info.body ?? null;
  }

  async downloadAndInstall(onEvent?: (e: DownloadEvent) => void): Promise<void> {
    const unlisten = onEvent ? await listen<DownloadEvent>(DOWNLOAD_PROGRESS_EVENT, (e) => onEvent(e.payload)) : null;
    try {
      await invoke<void>("plugin:updater|download_and_install", {});
    } finally {
      unlisten?.();
    }
  }
}

export async function check(): Promise<Update | null> {
  const info = await invoke<UpdateInfo | null>("plugin:updater|check", {});
  return info ? new Update(info) : null;
}
