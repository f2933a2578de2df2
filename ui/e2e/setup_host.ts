// Starts the setup-window test host (the real start-up and commands behind the browser
// host) on a fresh data folder of its own, with its own configuration and home folders.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

import type { Page } from "playwright-core";

import { internals, type Host } from "./support";

export interface SetupHost extends Host {
  folder: string;
  // Every line the program wrote on its standard output and error, logs included.
  output: string[];
}

const hostProgram = () => {
  const program = process.env.TOBRINK_E2E_SETUP_HOST;
  if (!program) throw new Error("TOBRINK_E2E_SETUP_HOST names the setup test host program (ctest sets it)");
  return program;
};

// With `folder`, the program starts again on a folder a previous run left (keep: true).
// `log` sets the program's log filter (default "warn").
export async function startSetupHost(opts: { folder?: string; keep?: boolean; log?: string } = {}): Promise<SetupHost> {
  const folder = opts.folder ?? mkdtempSync(path.join(tmpdir(), "tobrink-e2e-setup-"));
  const dirs = { data: "data", config: "config", home: "home", share: "home/.local/share", cache: "home/.cache" };
  for (const d of Object.values(dirs)) mkdirSync(path.join(folder, d), { recursive: true });
  const env = {
    ...process.env,
    TOBRINK_LOG: opts.log ?? "warn",
    TOBRINK_DATA_DIR: path.join(folder, dirs.data),
    XDG_CONFIG_HOME: path.join(folder, dirs.config),
    HOME: path.join(folder, dirs.home),
    XDG_DATA_HOME: path.join(folder, dirs.share),
    XDG_CACHE_HOME: path.join(folder, dirs.cache),
    TOBRINK_SENTRY_DSN: "",
  };
  delete (env as Record<string, string | undefined>).APPDATA;
  const child = spawn(hostProgram(), [], { stdio: ["pipe", "pipe", "pipe"], env });
  const urls = new Map<string, string>();
  const output: string[] = [];
  let waiters: { label: string; resolve: (url: string) => void }[] = [];
  const exited = new Promise<number | null>((resolve) => child.on("exit", (code) => resolve(code)));
  child.stderr.on("data", (d) => process.stderr.write(d));
  createInterface({ input: child.stderr }).on("line", (line) => output.push(line));
  await new Promise<void>((resolve, reject) => {
    child.on("exit", (code) => reject(new Error(`the setup test host ended early (${code})`)));
    createInterface({ input: child.stdout }).on("line", (line) => {
      output.push(line);
      const m = /^tobrink: window (\S+) (\S+)$/.exec(line);
      if (m) {
        urls.set(m[1], m[2]);
        const waiting = waiters;
        waiters = [];
        for (const w of waiting) {
          if (w.label === m[1]) w.resolve(m[2]);
          else waiters.push(w);
        }
      }
      if (line === "e2e-host: ready") resolve();
    });
  });
  return {
    process: child,
    origin: new URL(urls.get("main")!).origin,
    urls,
    exited,
    folder,
    output,
    nextShow: (label) => new Promise((resolve) => waiters.push({ label, resolve })),
    async stop() {
      if (child.exitCode === null) {
        child.stdin.end();
        const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
        await exited;
        clearTimeout(timer);
      }
      if (!opts.keep) rmSync(folder, { recursive: true, force: true });
    },
  };
}

// Calls a command through the page's bridge object: {ok, value} either way.
export function call(p: Page, cmd: string, args: Record<string, unknown> = {}) {
  return p.evaluate(
    async ([k, c, a]) => {
      const bridge = (window as never as Record<string, { invoke(c: string, a: unknown): Promise<unknown> }>)[k as string];
      try {
        return { ok: true, value: await bridge.invoke(c as string, a) };
      } catch (e) {
        return { ok: false, value: e };
      }
    },
    [internals, cmd, args] as const,
  );
}
