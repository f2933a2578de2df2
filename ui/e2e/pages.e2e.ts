// The page protocol and the content security policy as a browser meets them.
import { createHash } from "node:crypto";

import { afterAll, beforeAll, describe, expect, test } from "vitest";

import { internals, launchChromium, startHost, type Browser, type Host } from "./support";

let host: Host;
let browser: Browser;

beforeAll(async () => {
  host = await startHost();
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

const get = (path: string) => fetch(host.origin + path);

function scriptSources(policy: string): string[] {
  const directive = policy.split("; ").find((d) => d.startsWith("script-src "));
  return directive ? directive.split(" ").slice(1) : [];
}

const csp = (r: Response) => r.headers.get("content-security-policy") ?? "";

describe("page requests", () => {
  test.each([
    ["/", "/index.html"],
    ["/plans", "/index.html"],
    ["/unlock", "/unlock.html"],
    ["/unlock/", "/unlock.html"],
    ["/index.html?x=1", "/index.html"],
  ])("%s is answered with %s", async (path, page) => {
    const [got, want] = await Promise.all([get(path), get(page)]);
    expect(got.status).toBe(200);
    expect(got.headers.get("content-type")).toBe("text/html");
    const strip = (t: string) => t.replace(/nonce="\d+"/g, "");
    expect(strip(await got.text())).toBe(strip(await want.text()));
  });

  test("a file name with a space is found from its encoded form", async () => {
    const r = await get("/Big%20Logo.png");
    expect(r.status).toBe(200);
    expect(r.headers.get("content-type")).toBe("image/png");
    expect(r.headers.get("content-security-policy")).toBeNull();
    expect(Buffer.from(await r.arrayBuffer()).subarray(1, 4).toString()).toBe("PNG");
  });

  test("each HTML load gets a fresh nonce, and the policy lists every script file", async () => {
    const [a, b] = await Promise.all([get("/unlock.html"), get("/unlock.html")]);
    const nonce = (p: string) => /'nonce-(\d+)'/.exec(p)?.[1];
    const bodyA = await a.text();
    expect(nonce(csp(a))).toBeTruthy();
    expect(nonce(csp(a))).not.toBe(nonce(csp(b)));
    expect(bodyA).toContain(`<style nonce="${nonce(csp(a))}">`);
    // The page's own inline script is listed by its digest.
    const inline = /<script>([\s\S]*?)<\/script>/.exec(bodyA)![1];
    const digest = `'sha256-${createHash("sha256").update(inline).digest("base64")}'`;
    expect(scriptSources(csp(a))).toContain(digest);

    const index = await get("/");
    const html = await index.text();
    expect(csp(index)).not.toContain("nonce");
    const scripts = [...html.matchAll(/<script[^>]* src="([^"]+)"/g)].map((m) => m[1]);
    expect(scripts.length).toBeGreaterThan(0);
    for (const src of scripts) {
      const body = Buffer.from(await (await get(src)).arrayBuffer());
      expect(scriptSources(csp(index))).toContain(`'sha256-${createHash("sha256").update(body).digest("base64")}'`);
    }
    expect(csp(index)).toContain("frame-src 'none'");
    expect(csp(index)).toContain("connect-src 'self' ipc:");
  });
});

describe("main page in the browser", () => {
  test("renders its module script and style sheet under the policy", async () => {
    const page = await browser.context.newPage();
    const violations: string[] = [];
    page.on("console", (m) => {
      if (/Content Security Policy/i.test(m.text())) violations.push(m.text());
    });
    await page.goto(host.urls.get("main")!);
    await expect.poll(() => page.locator("h1").textContent()).toBe("Tobrink");
    expect(violations).toEqual([]);
    await page.close();
  });

  test("events emitted before a reply reach the page before it", async () => {
    const page = await browser.context.newPage();
    await page.goto(host.urls.get("main")!);
    await expect.poll(() => page.evaluate((k) => typeof (window as never)[k], internals)).toBe("object");
    const result = await page.evaluate(async (k) => {
      type Bridge = {
        invoke(c: string, a?: unknown): Promise<unknown>;
        listen(e: string, cb: (e: { payload: unknown }) => void): Promise<() => void>;
      };
      const bridge = (window as never as Record<string, Bridge>)[k];
      const seen: unknown[] = [];
      const unlisten = await bridge.listen("e2e:ping", (e) => seen.push(e.payload));
      const atReply: unknown[][] = [];
      for (let i = 0; i < 5; i++) {
        await bridge.invoke("e2e_emit", { event: "e2e:ping", text: `n${i}` });
        atReply.push([...seen]);
      }
      unlisten();
      await bridge.invoke("e2e_emit", { event: "e2e:ping", text: "after" });
      return { atReply, seen };
    }, internals);
    expect(result.atReply[4]).toEqual(["n0", "n1", "n2", "n3", "n4"]);
    expect(result.atReply.map((s) => s.length)).toEqual([1, 2, 3, 4, 5]);
    expect(result.seen).not.toContain("after");
    await page.close();
  });

  test("an inline script changed by one byte is refused", async () => {
    const page = await browser.context.newPage();
    await page.route("**/unlock.html", async (route) => {
      const response = await route.fetch();
      const body = (await response.text()).replace("db_unlock_quit", "db_unlock_quiT");
      await route.fulfill({ response, body });
    });
    const blocked = new Promise<string>((resolve) =>
      page.on("console", (m) => {
        if (/Content Security Policy/i.test(m.text()) && /script/i.test(m.text())) resolve(m.text());
      }),
    );
    await page.goto(host.urls.get("unlock")!);
    expect(await blocked).toMatch(/script-src/);
    expect(await page.evaluate((k) => typeof (window as never)[k], internals)).toBe("undefined");
    await page.close();
  });
});
