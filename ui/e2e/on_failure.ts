// After a failed test: the address, the visible text and a shot of every open window, so a
// failure on a machine we cannot see says what the page showed.
import path from "node:path";

import { afterEach } from "vitest";

import { liveWindows, screenshotDir } from "./main_window";

afterEach(async (ctx) => {
  if (ctx.task.result?.state !== "fail") return;
  const name = ctx.task.name.replace(/[^A-Za-z0-9]+/g, "-").slice(0, 80);
  for (const w of liveWindows) {
    try {
      // The fragment carries the window's token: left out.
      const text = await w.page.locator("body").innerText({ timeout: 5_000 });
      const shown = text.length > 4_000 ? `${text.slice(0, 2_000)}\n…\n${text.slice(-2_000)}` : text;
      console.error(`[failed: ${ctx.task.name}] ${w.page.url().split("#")[0]}\n${shown}`);
      await w.page.screenshot({ path: path.join(screenshotDir(), `failed-${name}.png`), fullPage: true, timeout: 10_000 });
    } catch (e) {
      console.error(`[failed: ${ctx.task.name}] the window could not be read: ${String(e)}`);
    }
  }
});
