// Starts the test host program and Debian's Chromium for one test file.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { createInterface } from "node:readline";

import { chromium, type BrowserContext } from "playwright-core";

export interface Host {
  process: ChildProcessWithoutNullStreams;
  origin: string;
  // The latest address announced for each window label.
  urls: Map<string, string>;
  // Resolves with the exit status.
  exited: Promise<number | null>;
  // Resolves when a window line for the label comes after the call.
  nextShow(label: string): Promise<string>;
  stop(): Promise<void>;
}

const hostProgram = () => {
  const program = process.env.TOBRINK_E2E_HOST;
  if (!program) throw new Error("TOBRINK_E2E_HOST names the test host program (ctest sets it)");
  return program;
};

export async function startHost(): Promise<Host> {
  const child = spawn(hostProgram(), [], { stdio: ["pipe", "pipe", "pipe"], env: { ...process.env, TOBRINK_LOG: "warn" } });
  const urls = new Map<string, string>();
  const waiters: { label: string; resolve: (url: string) => void }[] = [];
  const exited = new Promise<number | null>((resolve) => child.on("exit", (code) => resolve(code)));
  child.stderr.on("data", (d) => process.stderr.write(d));
  const ready = new Promise<void>((resolve, reject) => {
    child.on("exit", (code) => reject(new Error(`the test host ended early (${code})`)));
    createInterface({ input: child.stdout }).on("line", (line) => {
      const m = /^tobrink: window (\S+) (\S+)$/.exec(line);
      if (m) {
        urls.set(m[1], m[2]);
        for (const w of waiters.splice(0)) if (w.label === m[1]) w.resolve(m[2]);
        else waiters.push(w);
      }
      if (line === "e2e-host: ready") resolve();
    });
  });
  await ready;
  const origin = new URL(urls.get("unlock")!).origin;
  return {
    process: child,
    origin,
    urls,
    exited,
    nextShow: (label) => new Promise((resolve) => waiters.push({ label, resolve })),
    async stop() {
      if (child.exitCode === null) {
        child.stdin.end();
        const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
        await exited;
        clearTimeout(timer);
      }
    },
  };
}

export interface Browser {
  context: BrowserContext;
  // A new session in the same browser: a fresh context (storage, bindings, clock) in
  // place of the current one, with the same options.
  renewContext(): Promise<void>;
  close(): Promise<void>;
}

// Never a downloaded browser. The pages are shown as to a user who asked for less
// motion: the backdrop's endless drift is software-drawn frame after frame, the
// browser's largest cost, and a shot never catches it mid-way.
export async function launchChromium(opts: { timezoneId?: string } = {}): Promise<Browser> {
  const browser = await chromium.launch({
    executablePath: process.env.TOBRINK_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  const options = { timezoneId: opts.timezoneId, viewport: { width: 1400, height: 900 }, reducedMotion: "reduce" as const };
  const b: Browser = {
    context: await browser.newContext(options),
    async renewContext() {
      await b.context.close();
      b.context = await browser.newContext(options);
    },
    close: () => browser.close(),
  };
  return b;
}

// The window's bridge object, as the pages see it.
export const internals = "__TOBRINK_INTERNALS__";
