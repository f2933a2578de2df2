// The cash-flow forecast route's loader and action.
import type { ActionFunctionArgs } from "react-router";

import { whenDatabaseOpen } from "../../app/boot";
import { writeAndToast } from "../../app/intent";
import { localDateKey } from "../../format/dates";
import { readDollars } from "../../format/money";
import { ipc } from "../../ipc/client";
import { readOr } from "../../ipc/reads";
import { reportIpcError } from "../../ipc/errors";
import { pushToast } from "../../ipc/toasts";
import {
  cashAccounts, incomeFromSuggestion, linkedAccountCents, monthActuals, promoteToast, REALIZE_WINDOW_DAYS, shiftDay, STORABLE_CADENCES,
  type ForecastData, type FPlanned, type IncomeSuggestion, type RealizationTxn,
} from "./logic";
import { externalBalance, type Goal } from "../savings-goals/logic";

export async function forecastLoader(): Promise<ForecastData> {
  await whenDatabaseOpen();
  const today = localDateKey();
  const soft = <T,>(p: Promise<T>, what: string) => readOr(p, [] as never[], what, "optional");
  const [settings, incomes, plannedEvents, bills, scenarios, goals, accounts, txns, suggested] = await Promise.all([
    ipc.forecast_settings_get(),
    ipc.forecast_income_list(),
    ipc.forecast_planned_list({ includeRealized: null }),
    ipc.recurring_bills_list(),
    soft(ipc.forecast_scenarios_list(), "forecast_scenarios_list"),
    soft(ipc.savings_goals_list({ includeArchived: false }), "savings_goals_list"),
    soft(ipc.accounts_list(), "accounts_list"),
    // Every row of the month, transfers and excluded ones too: a card payment moved the
    // bank's cash, and the month opens at the balance before it (monthActuals sorts them).
    soft(ipc.transactions_list({ filter: { startDate: `${today.slice(0, 7)}-01`, endDate: today, limit: 5000, includeTransfers: true, includeExcluded: true } }), "transactions_list"),
    readOr(ipc.forecast_detect_income_suggestions({}), null, "Finding income in your transactions"),
  ]);
  const dates = ((plannedEvents ?? []) as FPlanned[]).map((e) => e.expectedDate.slice(0, 10)).sort();
  const realizationTxns: RealizationTxn[] = dates.length === 0 ? [] : await soft(ipc.transactions_list({
    filter: { startDate: shiftDay(dates[0], -REALIZE_WINDOW_DAYS), endDate: shiftDay(dates[dates.length - 1], REALIZE_WINDOW_DAYS), limit: 2000 },
  }), "transactions_list");
  return {
    realizationTxns,
    settings, incomes: incomes ?? [], plannedEvents: plannedEvents ?? [], bills: bills ?? [], scenarios, goals,
    linkedAccountCents: linkedAccountCents(accounts, settings?.includedAccountIds ?? []),
    goalBalances: Object.fromEntries(((goals ?? []) as Goal[]).map((g) => [g.id, externalBalance(g, accounts ?? [])])),
    currentMonthActuals: monthActuals(txns ?? [], cashAccounts(accounts ?? [], settings?.includedAccountIds ?? []).map((a) => a.id)),
    incomeSuggestions: suggested?.suggestions ?? [],
  };
}

const BAD_JSON = "Invalid JSON payload (this is a programming error).";
function parse(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

export async function forecastAction({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  const f = (k: string) => (form.has(k) ? String(form.get(k)) : "");
  const intent = f("intent");
  const error = (title: string, message?: string) => (pushToast({ kind: "error", title, message }), null);
  switch (intent) {
    case "settings_update": {
      const input: Record<string, unknown> = { factorInGoals: f("factorInGoals") === "true" };
      if (f("horizonMonths") !== "") input.horizonMonths = Number(f("horizonMonths"));
      if (f("colaPercent") !== "") input.colaPercent = Number(f("colaPercent"));
      return writeAndToast("Saving settings", () => ipc.forecast_settings_update({ input }), () => "Forecast settings saved");
    }
    case "threshold_update": {
      const text = f("payload");
      const p = text === "" ? { ok: true as const, value: null } : parse(text);
      if (!p.ok) return error("Could not save threshold", BAD_JSON);
      return writeAndToast("Saving threshold", () => ipc.forecast_settings_update({ input: { threshold: p.value } }), () => (p.value === null ? "Threshold cleared" : "Threshold saved"));
    }
    case "planned_create": {
      const name = f("name").trim();
      const date = f("expectedDate").trim();
      const amount = readDollars(f("amountDollars"));
      if (!name || !date || !Number.isFinite(amount) || amount <= 0) return error("Planned event needs name, date, and positive amount");
      const input = { name, kind: f("kind") || "outflow", amountCents: Math.round(amount * 100), expectedDate: date, category: f("category").trim() || null };
      // The form closes only once the event exists, so a refused one keeps what was typed.
      let created = false;
      await writeAndToast("Creating planned event", async () => {
        await ipc.forecast_planned_create({ input });
        created = true;
      }, () => `Added “${name}”`);
      return { created };
    }
    case "income_accept": {
      const p = parse(f("payload"));
      if (!p.ok) return error("Could not add income", BAD_JSON);
      const s = p.value as IncomeSuggestion;
      if (!STORABLE_CADENCES.has(s.cadence)) return error("Add this income by hand", "It's paid on a schedule an income source can't hold.");
      const input = incomeFromSuggestion(s);
      return writeAndToast("Adding income", () => ipc.forecast_income_create({ input }), () => `Added “${input.name}”`);
    }
    case "income_dismiss":
      if (!f("normalizedMerchant")) return null;
      return writeAndToast("Dismissing suggestion", () => ipc.forecast_dismiss_income_signature({ normalizedMerchant: f("normalizedMerchant") }), () => "Suggestion dismissed");
    case "planned_update": {
      const id = f("id");
      const name = f("name").trim();
      const amount = readDollars(f("amountDollars"));
      if (!id) return null;
      if (!name || !f("expectedDate") || !Number.isFinite(amount) || amount <= 0) return error("Planned event needs name, date, and positive amount");
      const input = { name, kind: f("kind") || "outflow", amountCents: Math.round(amount * 100), expectedDate: f("expectedDate"), category: f("category").trim() || null };
      return writeAndToast("Saving planned event", () => ipc.forecast_planned_update({ id, input }), () => `Saved “${name}”`);
    }
    case "planned_realize":
      if (!f("id")) return null;
      if (!f("transactionId")) return error("Choose the transaction that realized this event");
      return writeAndToast("Marking planned event realized", () => ipc.forecast_planned_realize({ eventId: f("id"), transactionId: f("transactionId") }), () => "Planned event marked realized");
    case "planned_delete":
      if (!f("id")) return null;
      return writeAndToast("Removing planned event", () => ipc.forecast_planned_delete({ id: f("id") }), () => "Planned event removed");
    case "scenario_create": {
      const name = f("name").trim();
      if (!name) return error("Scenario needs a name");
      return writeAndToast("Creating scenario", () => ipc.forecast_scenarios_create({ input: { name, description: f("description").trim() || null, modifications: [] } }), (s) => `Created scenario “${s?.name ?? name}”`);
    }
    case "scenario_update": {
      if (!f("id") || !f("payload")) return null;
      const p = parse(f("payload"));
      if (!p.ok) return error("Could not save scenario", BAD_JSON);
      return writeAndToast("Updating scenario", () => ipc.forecast_scenarios_update({ id: f("id"), patch: p.value }), () => "Scenario updated");
    }
    case "scenario_delete":
      if (!f("id")) return null;
      return writeAndToast("Deleting scenario", () => ipc.forecast_scenarios_delete({ id: f("id") }), () => "Scenario deleted");
    case "scenario_promote": {
      if (!f("payload")) return null;
      const p = parse(f("payload"));
      if (!p.ok) return error("Could not promote", BAD_JSON);
      try {
        const r = await ipc.forecast_scenarios_promote({ modifications: p.value });
        pushToast({ ...promoteToast(r), ttlMs: 6000 });
      } catch (e) {
        reportIpcError(e, "Promoting scenario");
      }
      return null;
    }
  }
  pushToast({ kind: "warning", title: `Unknown action "${intent}"` });
  return null;
}
