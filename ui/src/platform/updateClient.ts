// The page side of self-update, shared by the shell's banner and the settings page.
// One install at a time for the whole page.
import { check, type DownloadEvent } from "./updater";

export type UpdateProgress =
  | { kind: "started"; contentLength: number | null }
  | { kind: "progress"; chunkLength: number; downloadedBytes: number }
  | { kind: "finished" };

export interface UpdateOffer {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  downloadAndInstall(onProgress?: (p: UpdateProgress) => void): Promise<void>;
}

export type UpdateCheck =
  | { status: "up_to_date"; currentVersion: string }
  | { status: "update_available"; update: UpdateOffer }
  | { status: "unavailable"; reason: string };

export const CURRENT_VERSION = "1.0.1";
let inflight: Promise<void> | null = null;

export const isUpdateInstalling = () => inflight !== null;

export async function checkForUpdate(): Promise<UpdateCheck> {
  try {
    const u = await check();
    if (!u) return { status: "up_to_date", currentVersion: "" };
    return {
      status: "update_available",
      update: {
        version: u.version,
        currentVersion: CURRENT_VERSION,
        date: u.date,
        body: u.body,
        downloadAndInstall(onProgress) {
          if (inflight) return inflight;
          let downloaded = 0;
          inflight = u
            .downloadAndInstall((e: DownloadEvent) => {
              if (e.event === "Started") {
                downloaded = 0;
                onProgress?.({ kind: "started", contentLength: e.data.contentLength ?? null });
              } else if (e.event === "Progress") {
                downloaded += e.data.chunkLength;
                onProgress?.({ kind: "progress", chunkLength: e.data.chunkLength, downloadedBytes: downloaded });
              } else onProgress?.({ kind: "finished" });
            })
            .finally(() => {
              inflight = null;
            });
          return inflight;
        },
      },
    };
  } catch (e) {
    return { status: "unavailable", reason: e instanceof Error ? e.message : String(e) };
  }
}

export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1024 ** 2) return `${(n / 1024).toFixed(1)} KB`;
  if (n < 1024 ** 3) return `${(n / 1024 ** 2).toFixed(1)} MB`;
  return `${(n / 1024 ** 3).toFixed(2)} GB`;
}

export function formatUpdateProgress(p: UpdateProgress): string {
  if (p.kind === "started") return p.contentLength ? `Downloading ${formatBytes(p.contentLength)}…` : "Downloading update…";
  if (p.kind === "progress") return `Downloaded ${formatBytes(p.downloadedBytes)}`;
  return "Install complete. Restarting…";
}
