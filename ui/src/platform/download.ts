// Saving a file a page made. In the desktop windows the program saves it into the
// user's download folder and says how that went (the DOM event "tobrink-download");
// in a browser the browser keeps its own download and the page learns nothing more.
export const DOWNLOAD_EVENT = "tobrink-download";

export type SaveResult =
  | { kind: "saved"; path: string } // desktop window: where the file went
  | { kind: "browser" } // a browser's download: it tells the user itself
  | { kind: "failed"; error: string };

interface DownloadDetail {
  ok: boolean;
  name: string;
  path: string;
  error: string;
}

type SaveWindow = Window & { webkit?: { messageHandlers?: { tobrink?: unknown } } };

// How long a desktop save may take before the page gives up waiting for its answer.
const ANSWER_LIMIT_MS = 120_000;

export function saveFile(name: string, blob: Blob, win: SaveWindow = window): Promise<SaveResult> {
  const desktop = !!win.webkit?.messageHandlers?.tobrink;
  const url = URL.createObjectURL(blob);
  const answer = desktop
    ? new Promise<SaveResult>((resolve) => {
        const done = (r: SaveResult) => {
          win.removeEventListener(DOWNLOAD_EVENT, onEvent);
          clearTimeout(timer);
          resolve(r);
        };
        const onEvent = (e: Event) => {
          const d = (e as CustomEvent<DownloadDetail>).detail;
          if (!d || d.name !== name) return;
          done(d.ok ? { kind: "saved", path: d.path } : { kind: "failed", error: d.error || "The file could not be saved." });
        };
        const timer = setTimeout(() => done({ kind: "failed", error: "The program did not say whether the file was saved." }), ANSWER_LIMIT_MS);
        win.addEventListener(DOWNLOAD_EVENT, onEvent);
      })
    : Promise.resolve<SaveResult>({ kind: "browser" });
  const a = win.document.createElement("a");
  a.href = url;
  a.download = name;
  a.style.display = "none";
  win.document.body.appendChild(a);
  a.click();
  a.remove();
  return answer.finally(() => setTimeout(() => URL.revokeObjectURL(url), 1000));
}
