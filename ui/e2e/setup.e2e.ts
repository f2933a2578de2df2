// The first-run setup window in Chromium through the browser host, on a fresh data
// folder with the real start-up and commands.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { Page } from "playwright-core";

import path from "node:path";

import { screenshotDir } from "./main_window";
import { internals, launchChromium, type Browser } from "./support";
import { call, startSetupHost, type SetupHost } from "./setup_host";
import { HINT_PICK_GS, MSG_KEY_EMPTY, MSG_PAY_NEEDS_GS } from "../src/setup/setup";

let host: SetupHost;
let browser: Browser;
let main: Page;
let setup: Page;
const violations: string[] = [];

async function open(url: string): Promise<Page> {
  const p = await browser.context.newPage();
  p.on("console", (m) => {
    if (/Content Security Policy/i.test(m.text()) && !/frame-ancestors/.test(m.text())) violations.push(m.text());
  });
  await p.goto(url);
  await expect.poll(() => p.evaluate((k) => typeof (window as never)[k], internals)).toBe("object");
  return p;
}

beforeAll(async () => {
  host = await startSetupHost();
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
  await host?.stop();
});

// Each step at the window's smallest size and a roomier one: a shot to look at, and nothing
// wider than the window (the setup window scrolls only up and down).
const SIZES = [{ width: 620, height: 540 }, { width: 900, height: 700 }];
async function shoot(): Promise<void> {
  const step = await visibleStep();
  const was = setup.viewportSize();
  for (const size of SIZES) {
    await setup.setViewportSize(size);
    const wide = await setup.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    expect(wide, `setup step ${step} at ${size.width}x${size.height} is wider than the window`).toBeLessThanOrEqual(0);
    await setup.screenshot({ path: path.join(screenshotDir(), `setup-${step}-${size.width}x${size.height}.png`), fullPage: true });
  }
  if (was) await setup.setViewportSize(was);
}

const visibleStep = () => setup.evaluate(() => document.querySelector<HTMLElement>("section:not([hidden])")?.dataset.step);
const text = (id: string) => setup.locator(`#${id}`).textContent();
const focusedId = () => setup.evaluate(() => document.activeElement?.id);
const button = (action: string) => setup.locator(`section:not([hidden]) [data-action="${action}"]`);
const value = async (cmd: string, args: Record<string, unknown> = {}) => {
  const r = await call(main, cmd, args);
  expect(r.ok, `${cmd}: ${JSON.stringify(r.value)}`).toBe(true);
  return r.value as Record<string, unknown>;
};

describe("setup window", () => {
  test("main opens the database and shows the setup window when nothing is acknowledged", async () => {
    const shown = host.nextShow("setup");
    main = await open(host.urls.get("main")!);
    const url = await shown;
    expect(await value("e2e_window_visible", { label: "setup" })).toBe(true);
    expect(await value("db_status")).toEqual({ state: "open" });

    setup = await open(url);
    await expect.poll(() => setup.title()).toBe("Tobrink — Setup");
    expect(await visibleStep()).toBe("welcome");
    // The one image, the inline style and script, all admitted by both policies.
    await expect.poll(() => setup.evaluate(() => document.querySelector<HTMLImageElement>(".tile img")!.naturalWidth)).toBeGreaterThan(0);
    expect(await setup.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgb(7, 8, 11)");
    expect(await setup.evaluate(() => document.activeElement?.getAttribute("data-action"))).toBe("next");
    await expect.poll(() => text("stepAnnouncement")).toBe("Step 1 of 7: Tobrink — Initial setup");
    // The prefetch filled the pickers; nothing stored yet, so the pay cannot be derived.
    await expect.poll(() => setup.locator("#payLocality option").count()).toBeGreaterThan(50);
    expect(await setup.locator("#payGsGrade option").count()).toBe(16);
    // The hint follows the stored profile, read after the pickers are filled.
    await expect.poll(() => text("payDerivedHint")).toBe(HINT_PICK_GS);
    expect(violations).toEqual([]);
  });

  test("the setup window reaches only its own commands", async () => {
    expect(await call(setup, "app_config_summary")).toEqual({ ok: false, value: "unauthorized_caller" });
    expect(await call(setup, "setup_show_window")).toEqual({ ok: false, value: "unauthorized_caller" });
    expect(await call(main, "setup_close_window")).toEqual({ ok: false, value: "unauthorized_caller" });
  });

  test("walks the seven steps with Enter and the buttons and stores each one", async () => {
    await shoot();
    // 1 → 2 by Enter, and back by the button.
    await setup.keyboard.press("Enter");
    await expect.poll(visibleStep).toBe("name");
    await expect.poll(focusedId).toBe("nameInput");
    await expect.poll(() => text("stepAnnouncement")).toBe("Step 2 of 7: What should we call you?");
    await button("back").click();
    await expect.poll(visibleStep).toBe("welcome");
    await button("next").click();
    await expect.poll(visibleStep).toBe("name");

    // 2: the name, typed at once into the focused field and saved by Enter.
    await expect.poll(focusedId).toBe("nameInput");
    await shoot();
    await expect.poll(focusedId).toBe("nameInput");
    await setup.keyboard.type("  Sam Rivera ");
    await setup.keyboard.press("Enter");
    await expect.poll(visibleStep).toBe("ai");
    expect(await value("settings_get_display_name")).toBe("Sam Rivera");

    // Enter on a focused Back or Skip is that button.
    await expect.poll(focusedId).toBe("aiKey");
    await button("back").focus();
    await setup.keyboard.press("Enter");
    await expect.poll(visibleStep).toBe("name");
    await button("skip-name").focus();
    await setup.keyboard.press("Enter");
    await expect.poll(visibleStep).toBe("ai");
    expect(await value("settings_get_display_name")).toBe("Sam Rivera");

    // 3: Enter on an empty key asks for one; a key is saved.
    await expect.poll(focusedId).toBe("aiKey");
    await setup.keyboard.press("Enter");
    await expect.poll(() => text("aiErr")).toBe(MSG_KEY_EMPTY);
    await shoot();
    expect(await visibleStep()).toBe("ai");
    await setup.fill("#aiKey", "sk-ant-e2e-0123456789");
    await button("save-ai").click();
    await expect.poll(visibleStep).toBe("disclaimer");
    expect(await value("app_config_summary")).toMatchObject({ anthropicApiKeySet: true });

    // 4: the acknowledgement, by its button.
    await shoot();
    const before = Date.now();
    await button("ack").click();
    await expect.poll(visibleStep).toBe("pay");
    const ack = (await value("app_config_summary")).ackDisclaimerAt as string;
    expect(ack).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(Date.parse(ack)).toBeGreaterThanOrEqual(before - 1000);

    // 5: the GS position derives the pay and names its source.
    await setup.keyboard.press("Enter");
    await expect.poll(() => text("payErr")).toBe(MSG_PAY_NEEDS_GS);
    await setup.fill("#payBirthDate", "1980-04-02");
    await setup.fill("#payRetirementDate", "2040-06-30");
    await setup.selectOption("#payGsGrade", "GS-12");
    await setup.selectOption("#payGsStep", "3");
    await setup.selectOption("#payLocality", "DCB");
    const label = ((await setup.locator('#payLocality option[value="DCB"]').textContent()) ?? "").split(" — ")[1];
    await expect.poll(() => text("payDerivedHint")).toBe(`From GS-12 · step 3 · ${label} (2026 OPM table)`);
    const derived = Number(await setup.inputValue("#payAnnualBasicPay"));
    expect(derived).toBe(await value("settings_gs_salary_lookup", { args: { grade: "GS-12", step: 3, locality: "DCB" } }));
    expect(await setup.evaluate(() => (document.getElementById("payAnnualBasicPay") as HTMLInputElement).readOnly)).toBe(true);
    // Then a manual figure of $250,000, so the TSP step can show the limit.
    await setup.selectOption("#paySalarySource", "manual");
    await setup.fill("#payAnnualBasicPay", "250000");
    await setup.fill("#payYos", "12.5");
    await setup.fill("#payPriorYearFica", "85000");
    await shoot();
    await button("save-pay").click();
    await expect.poll(visibleStep).toBe("tsp");
    expect(await text("payErr")).toBe("");
    // The balance takes the focus with its starting 0 selected: typing replaces it.
    await expect.poll(focusedId).toBe("tspBalance");
    await setup.keyboard.type("150000");
    expect(await setup.inputValue("#tspBalance")).toBe("150000");

    // 6: the L-fund mode shows only its own section.
    expect(await setup.locator("#tspLFundSection").isVisible()).toBe(true);
    expect(await setup.locator("#tspCustomSection").isVisible()).toBe(false);
    // 7.5 % Traditional + 2.5 % Roth: 10 % of $250,000 is over the elective limit.
    await setup.fill("#tspEmpPct", "7.5");
    await setup.fill("#tspRothPct", "2.5");
    await expect.poll(() => text("tspContribLine")).toBe(
      "Annual personal contribution: $25,000 · agency 1% + match: $12,500 · over the 2026 IRS elective limit of $24,500 — payroll will cap",
    );
    // The profile stores the total and the Roth share of it (25 %); a custom split as
    // fractions is stored as percents.
    await setup.selectOption("#tspForwardReturn", "conservative");
    await setup.check('input[name="tspAllocMode"][value="custom"]');
    expect(await setup.locator("#tspCustomSection").isVisible()).toBe(true);
    expect(await setup.locator("#tspLFundSection").isVisible()).toBe(false);
    for (const f of ["G", "F", "C", "S", "I"]) await setup.fill(`#tspAlloc${f}`, "0.2");
    await shoot();
    await expect.poll(focusedId).toBe("tspAllocI");
    await setup.keyboard.press("Enter");
    await expect.poll(visibleStep).toBe("done");
    expect(await setup.locator(".pills li.done").count()).toBe(6);
    await shoot();

    // 7: Open Tobrink hides the setup window and brings main back.
    const mainShown = host.nextShow("main");
    await setup.keyboard.press("Enter");
    await mainShown;
    await expect.poll(() => value("e2e_window_visible", { label: "setup" })).toBe(false);
    expect(await value("e2e_window_visible", { label: "main" })).toBe(true);
  });

  test("main, focused again, shows what the wizard stored without a reload", async () => {
    // Drawn before the wizard ran: no name, no TSP balance.
    await main.waitForFunction(() => location.pathname === "/dashboard" && !!document.querySelector("h1"));
    expect(await main.locator("h1").first().textContent()).not.toContain("Sam Rivera");
    expect(await main.getByText("profile incomplete").count()).toBe(1);
    await main.evaluate(() => ((window as unknown as { sameDocument: boolean }).sameDocument = true));
    await main.evaluate(() => window.dispatchEvent(new Event("focus")));
    await main.waitForFunction(() => !document.getElementById("tb-disclaimer-title"));
    await expect.poll(() => main.locator("h1").first().textContent()).toContain(", Sam Rivera.");
    await expect.poll(() => main.getByText("Current balance", { exact: true }).count()).toBe(1);
    expect(await main.getByText("profile incomplete").count()).toBe(0);
    expect(await main.evaluate(() => (window as unknown as { sameDocument?: boolean }).sameDocument)).toBe(true);
    for (const size of [{ width: 1400, height: 900 }, { width: 1100, height: 700 }]) {
      await main.setViewportSize(size);
      await main.screenshot({ path: path.join(screenshotDir(), `setup-then-dashboard-${size.width}x${size.height}.png`) });
    }
  });

  test("every value entered reads back through its get command", async () => {
    expect(await value("settings_get_display_name")).toBe("Sam Rivera");
    expect(await value("settings_get_gs_profile")).toMatchObject({ gsGrade: "GS-12", gsStep: 3, localityPay: "DCB" });
    expect(await value("app_config_summary")).toMatchObject({ anthropicApiKeySet: true });
    expect(((await value("app_config_summary")).ackDisclaimerAt as string).length).toBeGreaterThan(0);
    expect(await value("tsp_profile_get")).toEqual({
      currentBalanceDollars: 150000,
      allocationMode: "custom",
      selectedLFund: null,
      allocG: 20,
      allocF: 20,
      allocC: 20,
      allocS: 20,
      allocI: 20,
      rothPct: 25,
      priorYearFicaDollars: 85000,
      forwardReturnAssumption: "conservative",
      system: "FERS",
      birthDate: "1980-04-02",
      retirementDate: "2040-06-30",
      currentYos: 12.5,
      annualBasicPayDollars: 250000,
      empPct: 10,
      salarySource: "manual",
      manualSalaryDollars: 250000,
    });
  });

  test("opened again, the wizard reads the stored profile and GS position back", async () => {
    const again = await open(host.urls.get("setup")!);
    await expect.poll(() => again.inputValue("#tspBalance")).toBe("150000");
    expect(await again.inputValue("#payGsGrade")).toBe("GS-12");
    expect(await again.inputValue("#payLocality")).toBe("DCB");
    expect(await again.inputValue("#paySalarySource")).toBe("manual");
    expect(await again.inputValue("#payAnnualBasicPay")).toBe("250000");
    // The stored rate and share show as the two rates entered, the split as percents.
    expect(await again.inputValue("#tspEmpPct")).toBe("7.5");
    expect(await again.inputValue("#tspRothPct")).toBe("2.5");
    expect(await again.isChecked('input[name="tspAllocMode"][value="custom"]')).toBe(true);
    for (const f of ["G", "F", "C", "S", "I"]) expect(await again.inputValue(`#tspAlloc${f}`)).toBe("20");
    // The name and the key always start empty.
    expect(await again.inputValue("#nameInput")).toBe("");
    expect(await again.inputValue("#aiKey")).toBe("");

    // Saved again in L-fund mode: the fund goes by its stored name, the Roth share stays 25 %.
    const step = () => again.evaluate(() => document.querySelector<HTMLElement>("section:not([hidden])")?.dataset.step);
    const press = (action: string) => again.locator(`section:not([hidden]) [data-action="${action}"]`).click();
    for (const [action, to] of [["next", "name"], ["skip-name", "ai"], ["skip-ai", "disclaimer"], ["ack", "pay"], ["skip-pay", "tsp"]]) {
      await press(action);
      await expect.poll(step).toBe(to);
    }
    await again.check('input[name="tspAllocMode"][value="lfund"]');
    await again.selectOption("#tspLFundTarget", "L 2050");
    await press("save-tsp");
    await expect.poll(step).toBe("done");
    expect(await value("tsp_profile_get")).toMatchObject({
      allocationMode: "lfund",
      selectedLFund: "L2050",
      allocG: 0,
      allocF: 0,
      allocC: 0,
      allocS: 0,
      allocI: 0,
      rothPct: 25,
    });
    await again.close();
    expect(violations).toEqual([]);
  });
});
