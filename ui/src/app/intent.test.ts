// @vitest-environment happy-dom
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { createMemoryRouter, RouterProvider } from "react-router";
import { describe, expect, it } from "vitest";

import { useIntent } from "./intent";

type Runner = (fields: Record<string, string>) => Promise<unknown>;

// A page whose action answers `reply` for every save, as the saving sections' actions do.
function mount(reply: (n: number) => unknown) {
  const seen: string[] = [];
  // What reached the page the user went on to.
  const elsewhere: string[] = [];
  let runner: Runner | null = null;
  function Page() {
    const intent = useIntent<unknown>();
    runner = intent.run;
    return null;
  }
  const router = createMemoryRouter([
    {
      path: "/",
      Component: Page,
      action: async ({ request }) => {
        const form = await request.formData();
        seen.push(String(form.get("value")));
        return reply(seen.length);
      },
    },
    {
      path: "/next",
      Component: () => null,
      action: async ({ request }) => {
        elsewhere.push(String((await request.formData()).get("value")));
        return null;
      },
    },
  ]);
  const host = document.createElement("div");
  const root = createRoot(host);
  root.render(createElement(RouterProvider, { router }));
  return {
    seen,
    elsewhere,
    router,
    ready: () => runner !== null,
    run: (fields: Record<string, string>) => runner!(fields),
    unmount: () => root.unmount(),
  };
}

// The page has rendered once its runner is there.
async function rendered(page: ReturnType<typeof mount>) {
  for (let i = 0; i < 300 && !page.ready(); i++) await new Promise((r) => setTimeout(r, 10));
  expect(page.ready()).toBe(true);
  return page;
}

// A save that never comes back shows as the test's own time running out.
const STALL_MS = 60_000;

describe("useIntent", () => {
  it.each([
    ["the same empty reply every time", () => null],
    ["a reply of its own each time", (n: number) => ({ saved: n })],
  ])("runs every save in turn with %s", async (_, reply) => {
    const page = await rendered(mount(reply));
    const replies = [];
    for (const value of ["payments", "payment", "balance"]) replies.push(await page.run({ value }));
    expect(page.seen).toEqual(["payments", "payment", "balance"]);
    expect(replies).toEqual([1, 2, 3].map((n) => reply(n)));
    page.unmount();
  }, STALL_MS);

  // The router has moved on but the page is still shown until the next one renders: a
  // quiet save that ends then still goes to the page's own action.
  it("sends a save asked for just after the router moved on to the page's own action", async () => {
    const page = await rendered(mount(() => null));
    let asked = false;
    const stop = page.router.subscribe((state) => {
      if (asked || state.location.pathname !== "/next") return;
      asked = true;  // before the run: the submission itself calls back here
      void page.run({ value: "typed" });
    });
    await page.router.navigate("/next");
    stop();
    expect(asked).toBe(true);
    for (let i = 0; i < 300 && page.seen.length + page.elsewhere.length === 0; i++) await new Promise((r) => setTimeout(r, 10));
    expect(page.seen).toEqual(["typed"]);
    expect(page.elsewhere).toEqual([]);
    page.unmount();
  }, STALL_MS);

  it("runs saves asked for while one is out, in the order asked", async () => {
    const page = await rendered(mount((n) => ({ saved: n })));
    const all = await Promise.all(["a", "b", "c"].map((value) => page.run({ value })));
    expect(page.seen).toEqual(["a", "b", "c"]);
    expect(all).toEqual([{ saved: 1 }, { saved: 2 }, { saved: 3 }]);
    page.unmount();
  }, STALL_MS);
});
