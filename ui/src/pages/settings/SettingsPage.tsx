// "/settings": preferences, alert thresholds, categories, the AI key, diagnostics, and the
// three sections that act on the encrypted database itself.
import { AlertTriangle } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useFetcher, useLoaderData, type ActionFunctionArgs } from "react-router";

import { whenDatabaseOpen } from "../../app/boot";
import { post, useIntent } from "../../app/intent";
import { SurfacePage } from "../../components";
import { SPENDING_CATEGORIES } from "../../format/categories";
import { ipc } from "../../ipc/client";
import { readOr } from "../../ipc/reads";
import { isImportedItem } from "../../ipc/items";
import { reportIpcError } from "../../ipc/errors";
import { pushToast, type ToastRequest } from "../../ipc/toasts";
import { checkForUpdate, formatUpdateProgress, isUpdateInstalling } from "../../platform/updateClient";
import { isReportingEnabled, setReportingEnabled } from "../../reporting/client";
import { readAppearance, readTypography, saveAppearance, saveTypography, scaledFontSize as fs, subscribeAppearance, type Appearance, type Typography } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import {
  DEFAULT_ASSUMPTIONS, DEFAULT_DECISION_ALERTS, DEFAULT_NOTIFICATION_PREFERENCES, FALLBACK_THRESHOLDS, THRESHOLD_FIELDS, cadenceValue, checkAssumptions, checkChangePassword, checkNotificationPreferences, ratePercentText, timeFieldValue, checkNewPassword, displayNameValue, readDriftThresholds, rerunToast, retentionDays, sameThresholds,
  shortPath, sizeText, snapshotFigures, snapshotTime, thresholdValue, wipeNotes, wipeToastMessage, type DecisionAlerts, type DriftThresholds, type NotificationPreferences,
  type RetirementAssumptions, type Snapshot,
} from "./logic";
import { TwinHistorySection, type TwinValuation, type TwinWhatIf } from "./TwinHistorySection";
import { Btn, Field, P, Section, inputStyle } from "./ui";
import type { AppConfigSummary as AppConfig } from "../../ipc/replies";

interface LoaderData {
  version: string;
  fehbAreaOverride: string | null;
  selectableAreas: { code: string; displayName: string }[];
  backupSnapshots: Snapshot[];
  backupIsStale: boolean;
  appConfig: AppConfig | null;
  displayName: string | null;
  userCategories: { id: string; name: string }[];
  driftThresholds: DriftThresholds;
  assumptions: RetirementAssumptions;
  notificationPreferences: NotificationPreferences;
  decisionAlerts: DecisionAlerts;
  twinValuations: TwinValuation[];
  twinWhatIfs: TwinWhatIf[];
}

// Every read here is optional: a section without its stored value shows the default.
const orElse = <T, F>(p: Promise<T>, fallback: F) => readOr(p, fallback, "Loading settings", "optional");

export async function settingsLoader(): Promise<LoaderData> {
  await whenDatabaseOpen();
  const [version, fehbAreaOverride, selectableAreas, backupSnapshots, backupIsStale, appConfig, displayName, userCategories, drift, assumptions, notificationPreferences, decisionAlerts, twinList, twinWhatIfs] = await Promise.all([
    ipc.tobrink_version(),
    orElse(ipc.settings_get_fehb_area_override(), null),
    orElse(ipc.calendar_fehb_list_selectable_areas(), []),
    orElse(ipc.backup_list_snapshots(), []),
    orElse(ipc.backup_is_stale(), true),
    orElse(ipc.app_config_summary(), null),
    orElse(ipc.settings_get_display_name(), null),
    orElse(ipc.categories_list(), []),
    orElse(ipc.twin_drift_thresholds_get().then(readDriftThresholds), FALLBACK_THRESHOLDS),
    orElse(ipc.settings_get_retirement_assumptions(), DEFAULT_ASSUMPTIONS),
    orElse(ipc.notifications_preferences_get(), DEFAULT_NOTIFICATION_PREFERENCES),
    orElse(ipc.settings_get_decision_alerts(), DEFAULT_DECISION_ALERTS),
    orElse(ipc.twin_list({ limit: 10 }), []),
    orElse(ipc.twin_scenarios_list({ limit: 20 }), []),
  ]);
  const twinValuations = Array.isArray(twinList) ? twinList : twinList.snapshots ?? [];
  return { version, fehbAreaOverride, selectableAreas, backupSnapshots, backupIsStale, appConfig, displayName, userCategories, driftThresholds: drift, assumptions, notificationPreferences, decisionAlerts, twinValuations, twinWhatIfs };
}

// The diagnostics switches: the action answers whether the choice was stored, so the
// switch can go back when it was not.
interface Switch {
  save: (enabled: boolean) => Promise<unknown>;
  on: ToastRequest;
  off: ToastRequest;
  unsaved: string;
}

const SWITCHES: Record<"set_crash_reporting" | "set_crash_upload", Switch> = {
  set_crash_reporting: {
    save: (enabled) => ipc.telemetry_set_reporting_enabled({ enabled }),
    on: { kind: "success", title: "Crash reporting on", message: "Reports are sent from the next restart, when a reporting service is configured.", ttlMs: 4000 },
    off: { kind: "success", title: "Crash reporting off", message: "Diagnostics will no longer be sent. Thank you for the reports you did send.", ttlMs: 4000 },
    unsaved: "Your crash-reporting choice wasn't persisted. Please try again.",
  },
  set_crash_upload: {
    save: (enabled) => ipc.telemetry_set_crash_upload_enabled({ enabled }),
    on: { kind: "success", title: "Crash-dump upload on", message: "Native crash dumps will be uploaded after the next restart to help diagnose hard crashes.", ttlMs: 4000 },
    off: { kind: "success", title: "Crash-dump upload off", message: "Native crash dumps stay on this machine and pending dumps are cleared on next launch.", ttlMs: 4000 },
    unsaved: "Your crash-dump choice wasn't persisted. Please try again.",
  },
};

async function saveSwitch(sw: Switch, enabled: boolean) {
  try {
    await sw.save(enabled);
  } catch (e) {
    console.warn("Saving a diagnostics switch failed", e);
    pushToast({ kind: "error", title: "Couldn't save that preference", message: sw.unsaved, ttlMs: 6000 });
    return { saved: false };
  }
  pushToast(enabled ? sw.on : sw.off);
  return { saved: true };
}

async function attempt(context: string, run: () => Promise<void>) {
  try {
    await run();
  } catch (e) {
    reportIpcError(e, context);
  }
}

export async function settingsAction({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  const intent = String(form.get("intent") ?? "");
  const text = (k: string) => String(form.get(k) ?? "");
  switch (intent) {
    case "set_display_name": {
      const value = displayNameValue(text("displayName"));
      await attempt("Saving display name", async () => {
        await ipc.settings_set_display_name({ value });
        pushToast({ kind: "success", title: value === null ? "Name cleared" : "Name saved", ttlMs: 3000 });
      });
      return null;
    }
    case "set_fehb_area": {
      const value = text("areaCode") || null;
      await attempt("Saving FEHB area override", async () => {
        await ipc.settings_set_fehb_area_override({ value });
        // The area by its name, as the picker shows it, never by its code.
        const areas = value === null ? [] : await ipc.calendar_fehb_list_selectable_areas().catch(() => []);
        const name = areas?.find((a) => a.code === value)?.displayName ?? value?.toUpperCase();
        pushToast({ kind: "success", title: value === null ? "FEHB area override cleared" : `FEHB area set to ${name}`, ttlMs: 3000 });
      });
      return null;
    }
    case "set_retirement_assumptions": {
      const checked = checkAssumptions(text("lifeExpectancyAge"), text("discountRatePct"));
      if (!checked.ok) {
        pushToast({ kind: "error", title: "Could not save retirement assumptions", message: checked.message });
        return null;
      }
      await attempt("Saving retirement assumptions", async () => {
        await ipc.settings_set_retirement_assumptions(checked.value);
        pushToast({ kind: "success", title: "Retirement assumptions saved", message: "Your retirement values are being recalculated.", ttlMs: 3500 });
      });
      return null;
    }
    case "set_notification_preferences": {
      const checked = checkNotificationPreferences(text("quietHoursStart"), text("quietHoursEnd"), text("osToastDailyCap"), form.get("osToastEnabled") === "on");
      if (!checked.ok) {
        pushToast({ kind: "error", title: "Could not save notification settings", message: checked.message });
        return null;
      }
      await attempt("Saving notification settings", async () => {
        await ipc.notifications_preferences_update(checked.value);
        pushToast({ kind: "success", title: "Notification settings saved", ttlMs: 3000 });
      });
      return null;
    }
    case "set_decision_alerts": {
      const cadence = cadenceValue(text("defaultCadence"));
      if (cadence === null) {
        pushToast({ kind: "error", title: "Could not save date reminders", message: "Reminder days must be whole numbers of days from 1 to 365, separated by commas." });
        return null;
      }
      await attempt("Saving date reminders", async () => {
        await ipc.settings_set_decision_alerts({ alertsEnabled: form.get("alertsEnabled") === "on", defaultCadence: cadence });
        pushToast({ kind: "success", title: "Date reminders saved", ttlMs: 3000 });
      });
      return null;
    }
    case "twin_snapshot_delete":
      await attempt("Deleting saved valuation", async () => {
        await ipc.twin_snapshot_delete({ id: text("id") });
        pushToast({ kind: "success", title: "Saved valuation deleted", ttlMs: 3000 });
      });
      return null;
    case "twin_scenario_delete":
      await attempt("Deleting what-if run", async () => {
        await ipc.twin_scenario_delete({ id: text("id") });
        pushToast({ kind: "success", title: "What-if run deleted", ttlMs: 3000 });
      });
      return null;
    case "twin_monte_carlo_clear_cache":
      await attempt("Clearing stored simulations", async () => {
        const r = await ipc.twin_monte_carlo_clear_cache();
        pushToast({ kind: "success", title: r?.deleted ? `Cleared ${r.deleted} stored simulation${r.deleted === 1 ? "" : "s"}` : "No stored simulations", ttlMs: 3000 });
      });
      return null;
    case "run_backup_now":
      await attempt("Running backup", async () => {
        const path = await ipc.backup_run_now();
        pushToast({ kind: "success", title: "Backup written", message: `Snapshot saved to ${shortPath(String(path))}`, ttlMs: 4000 });
      });
      return null;
    case "set_anthropic_key": {
      const value = text("anthropicKey").trim();
      if (value === "") {
        pushToast({ kind: "error", title: "Enter an Anthropic API key", message: "Paste the key from the Anthropic console; it starts with sk-ant-." });
        return null;
      }
      await attempt("Saving Anthropic API key", async () => {
        await ipc.app_config_set({ key: "ANTHROPIC_API_KEY", value });
        pushToast({ kind: "success", title: "Anthropic API key saved", message: "Tobrink will use this key for AI requests.", ttlMs: 3000 });
      });
      return null;
    }
    case "clear_anthropic_key":
      await attempt("Clearing Anthropic API key", async () => {
        await ipc.app_config_set({ key: "ANTHROPIC_API_KEY", value: "" });
        pushToast({ kind: "success", title: "Anthropic API key cleared", ttlMs: 3000 });
      });
      return null;
    case "set_ai_retention_days": {
      const days = retentionDays(text("aiRetentionDays"));
      if (days === null) {
        pushToast({ kind: "error", title: "Retention days must be 0 or greater", message: "0 keeps interaction history indefinitely." });
        return null;
      }
      await attempt("Saving AI retention", async () => {
        await ipc.app_config_set({ key: "AI_RETENTION_DAYS", value: days });
        pushToast({ kind: "success", title: "AI retention updated", message: days === "0" ? "History will be kept indefinitely." : `Older than ${days} days will be pruned.`, ttlMs: 3500 });
      });
      return null;
    }
    case "set_drift_thresholds": {
      const value = JSON.parse(text("driftJson")) as DriftThresholds;
      await attempt("Saving alert settings", async () => {
        await ipc.twin_drift_thresholds_update({ thresholds: value.thresholds, alertsEnabled: value.alertsEnabled });
        pushToast({ kind: "success", title: "Alert settings saved", ttlMs: 3000 });
      });
      return null;
    }
    case "create_category": {
      const name = text("name");
      let created: { id: string; name: string } | null = null;
      await attempt("Adding category", async () => {
        created = await ipc.categories_create({ input: { name } });
        pushToast({ kind: "success", title: `Added "${created.name}"`, message: "It'll show up in the category list on Transactions and in budgets on Budget & bills.", ttlMs: 4000 });
      });
      return { created };
    }
    case "delete_category": {
      let removed: string | null = null;
      await attempt("Deleting category", async () => {
        if (await ipc.categories_delete({ id: text("id") })) {
          removed = text("id");
          pushToast({ kind: "success", title: `Removed "${text("name")}"`, ttlMs: 3000 });
        }
      });
      return { removed };
    }
    case "rerun_bank_categories":
      await attempt("Re-applying bank categories", async () => {
        const n = Number(await ipc.transactions_rerun_plaid_categorization());
        pushToast({ kind: "success", ...rerunToast(n), ttlMs: 5000 });
      });
      return null;
    case "restore_backup": {
      let restored = false;
      await attempt("Restoring database", async () => {
        const res = await ipc.backup_restore_from({ snapshotPath: text("snapshotPath") });
        restored = true;
        pushToast({ kind: "success", title: "Database restored", message: `Safety snapshot saved at ${shortPath(String(res?.safetySnapshotPath ?? ""))}. Close and reopen Tobrink to load the restored data.`, ttlMs: 0 });
      });
      return { restored };
    }
    case "password_set":
      await attempt("Setting password", async () => {
        await ipc.password_set({ password: text("password") });
        pushToast({ kind: "success", title: "Password set", message: "Tobrink will require this password on the next launch.", ttlMs: 5000 });
      });
      return null;
    case "password_change":
      await attempt("Changing password", async () => {
        await ipc.password_change({ currentPassword: text("currentPassword"), newPassword: text("newPassword") });
        pushToast({ kind: "success", title: "Password changed", message: "The new password takes effect on the next launch.", ttlMs: 5000 });
      });
      return null;
    case "password_remove":
      await attempt("Removing password", async () => {
        await ipc.password_remove({ currentPassword: text("currentPassword") });
        pushToast({ kind: "success", title: "Password removed", message: "From the next launch Tobrink opens without asking for it.", ttlMs: 5000 });
      });
      return null;
    case "set_crash_reporting":
    case "set_crash_upload":
      return saveSwitch(SWITCHES[intent], text("enabled") === "true");
    case "wipe_all_data": {
      let wiped: { bytesFreed: number; cleanupNotes: string[] } | null = null;
      await attempt("Wiping data", async () => {
        // Linked bank items still have access after the wipe; count them while the ledger is open.
        // Imported files are listed as items too, but hold no bank access to revoke.
        const listed = await readOr(ipc.plaid_items_list(), [], "Counting linked banks before the wipe", "optional");
        const items = listed.filter((i) => !isImportedItem(i)).length;
        const r = await ipc.wipe_all_data({ confirmation: text("confirmation") });
        for (const s of [window.localStorage, window.sessionStorage]) {
          try { s.clear(); } catch { /* storage may be unavailable */ }
        }
        const notes = wipeNotes(r, items);
        wiped = { bytesFreed: Number(r.bytesFreed ?? 0), cleanupNotes: notes };
        pushToast({ kind: "success", title: "All Tobrink data wiped", message: wipeToastMessage(r), ttlMs: 0 });
        if (notes.length > 0) pushToast({ kind: "warning", title: "Finish disconnecting remote services", message: notes.join(" "), ttlMs: 0 });
      });
      return { wiped };
    }
  }
  pushToast({ kind: "warning", title: `Unknown action "${intent}"`, ttlMs: 3000 });
  return null;
}


// A button that needs a second click within 5 s.
function useArm(ms = 5000) {
  const [armed, setArmed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => { if (timer.current) clearTimeout(timer.current); }, []);
  return {
    armed,
    arm() {
      setArmed(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setArmed(false), ms);
    },
    disarm() {
      if (timer.current) clearTimeout(timer.current);
      setArmed(false);
    },
  };
}

function NameSection({ loaded }: { loaded: string | null }) {
  const fetcher = useFetcher();
  const [name, setName] = useState(loaded ?? "");
  const busy = fetcher.state !== "idle";
  return (
    <Section title="Your name">
      <P>What should we call you? Used in the dashboard greeting, the AI assistant's salutation, and the avatar in the sidebar. Leave it blank to fall back to a neutral hello.</P>
      <fetcher.Form method="post">
        <input type="hidden" name="intent" value="set_display_name" />
        <Field label="Display name">
          <input name="displayName" maxLength={64} value={name} onChange={(e) => setName(e.target.value)} placeholder="e.g. Sam, Dr. Lee, Samantha R." style={inputStyle} />
        </Field>
        <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
          <span style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink3 }}>Stored locally · {name.trim().length}/64 characters</span>
          <Btn type="submit" disabled={busy || name.trim() === (loaded ?? "").trim()}>{busy ? "Saving…" : "Save name"}</Btn>
        </div>
      </fetcher.Form>
    </Section>
  );
}

function AlertsSection({ loaded }: { loaded: DriftThresholds }) {
  const [value, setValue] = useState<DriftThresholds>(loaded);
  const [texts, setTexts] = useState(() => Object.fromEntries(THRESHOLD_FIELDS.map((f) => [f.key, String(f.cents ? loaded.thresholds[f.key] / 100 : loaded.thresholds[f.key])])));
  const saver = useIntent();
  const saving = saver.busy;
  const base = useRef(loaded);
  const save = () => void saver.run({ intent: "set_drift_thresholds", driftJson: JSON.stringify(value) });
  return (
    <Section title="Plan check-in alerts">
      <P>We watch your retirement plan in the background and surface the changes that actually matter as a "Heads up" callout on the Retirement page. Tune how big a change has to be before we flag it.</P>
      <label style={{ display: "flex", gap: 8, alignItems: "center", fontSize: fs(13), marginBottom: 12 }}>
        <input type="checkbox" checked={value.alertsEnabled} onChange={(e) => setValue((v) => ({ ...v, alertsEnabled: e.target.checked }))} />
        Notify me through the bell when something material changes
      </label>
      {THRESHOLD_FIELDS.map((f) => (
        <div key={f.key} style={{ marginBottom: 10 }}>
          <label style={{ display: "flex", alignItems: "center", gap: 8, fontSize: fs(13) }}>
            <span style={{ minWidth: 220 }}>{f.label}</span>
            {f.before && <span aria-hidden="true">{f.before}</span>}
            <input type="number" min={f.min} max={f.max} step={f.step} value={texts[f.key]} data-threshold={f.key}
              onChange={(e) => {
                const t = e.target.value;
                setTexts((s) => ({ ...s, [f.key]: t }));
                const n = thresholdValue(f, t);
                if (n !== null) setValue((v) => ({ ...v, thresholds: { ...v.thresholds, [f.key]: n } }));
              }}
              onBlur={() => setTexts((s) => ({ ...s, [f.key]: String(f.cents ? value.thresholds[f.key] / 100 : value.thresholds[f.key]) }))}
              style={{ ...inputStyle, width: 120 }} />
            {f.after && <span aria-hidden="true">{f.after}</span>}
          </label>
          <div style={{ fontSize: fs(11), color: tb.ink3 }}>{f.help}</div>
        </div>
      ))}
      <Btn onClick={save} disabled={saving || sameThresholds(value, base.current)}>{saving ? "Saving…" : "Save alert settings"}</Btn>
    </Section>
  );
}

function AssumptionsSection({ loaded }: { loaded: RetirementAssumptions }) {
  const fetcher = useFetcher();
  const busy = fetcher.state !== "idle";
  return (
    <Section title="Retirement assumptions">
      <P>Every present value of your retirement plan (pension, Social Security and FEHB in retirement) counts payments up to this age and turns future dollars into today's dollars at this real (after-inflation) rate.</P>
      <fetcher.Form method="post" noValidate>
        <input type="hidden" name="intent" value="set_retirement_assumptions" />
        <div style={{ display: "flex", gap: 16, flexWrap: "wrap" }}>
          <Field label="Life expectancy (age)">
            <input name="lifeExpectancyAge" type="number" min={60} max={115} step={1} defaultValue={loaded.lifeExpectancyAge} style={{ ...inputStyle, width: 120 }} />
          </Field>
          <Field label="Real discount rate (% a year)">
            <input name="discountRatePct" type="number" min={0} max={10} step={0.1} defaultValue={ratePercentText(loaded.discountRateRealAnnual)} style={{ ...inputStyle, width: 120 }} />
          </Field>
        </div>
        <Btn type="submit" disabled={busy}>{busy ? "Saving…" : "Save assumptions"}</Btn>
      </fetcher.Form>
    </Section>
  );
}

function NotificationsSection({ loaded }: { loaded: NotificationPreferences }) {
  const fetcher = useFetcher();
  const busy = fetcher.state !== "idle";
  const start = timeFieldValue(loaded.quietHoursStart);
  const end = timeFieldValue(loaded.quietHoursEnd);
  return (
    <Section title="Notifications">
      <P>New signals appear in the <strong>bell</strong> at the top-right of every page. Important ones can also pop up on your desktop while Tobrink is open; choose when they may.</P>
      <fetcher.Form method="post" noValidate>
        <input type="hidden" name="intent" value="set_notification_preferences" />
        <label style={{ display: "flex", gap: 8, alignItems: "center", fontSize: fs(13), marginBottom: 12 }}>
          <input type="checkbox" name="osToastEnabled" defaultChecked={loaded.osToastEnabled} />
          Show desktop notifications
        </label>
        <div style={{ display: "flex", gap: 16, flexWrap: "wrap" }}>
          <Field label="Quiet hours start">
            <input name="quietHoursStart" type="time" defaultValue={start ?? ""} style={inputStyle} />
          </Field>
          <Field label="Quiet hours end">
            <input name="quietHoursEnd" type="time" defaultValue={end ?? ""} style={inputStyle} />
          </Field>
          <Field label="Desktop notifications per day (at most)">
            <input name="osToastDailyCap" type="number" min={0} max={100} step={1} defaultValue={loaded.osToastDailyCap} style={{ ...inputStyle, width: 120 }} />
          </Field>
        </div>
        {(start === null || end === null) && (
          <P style={{ color: tb.amber }}>The saved quiet hours ({`"${loaded.quietHoursStart}" to "${loaded.quietHoursEnd}"`}) are not both times, so none are in force. Set both and save.</P>
        )}
        <P>During quiet hours nothing pops up; the notifications still wait in the bell.</P>
        <Btn type="submit" disabled={busy}>{busy ? "Saving…" : "Save notification settings"}</Btn>
      </fetcher.Form>
    </Section>
  );
}

function DateRemindersSection({ loaded }: { loaded: DecisionAlerts }) {
  const fetcher = useFetcher();
  const busy = fetcher.state !== "idle";
  return (
    <Section title="Important dates reminders">
      <P>Reminders for the dates on the Important dates page (open season, retirement milestones, elections) arrive this many days before each date.</P>
      <fetcher.Form method="post">
        <input type="hidden" name="intent" value="set_decision_alerts" />
        <label style={{ display: "flex", gap: 8, alignItems: "center", fontSize: fs(13), marginBottom: 12 }}>
          <input type="checkbox" name="alertsEnabled" defaultChecked={loaded.alertsEnabled} />
          Remind me before important dates
        </label>
        <Field label="Days before each date (separated by commas)">
          <input name="defaultCadence" defaultValue={loaded.defaultCadence} style={{ ...inputStyle, width: 220 }} />
        </Field>
        <Btn type="submit" disabled={busy}>{busy ? "Saving…" : "Save date reminders"}</Btn>
      </fetcher.Form>
    </Section>
  );
}

function AppearanceSections() {
  const [a, setA] = useState<Appearance>(readAppearance);
  const [t, setT] = useState<Typography>(readTypography);
  useEffect(() => subscribeAppearance(setA), []);
  const upA = (p: Partial<Appearance>) => {
    const next = { ...a, ...p };
    setA(next);
    saveAppearance(next);
  };
  const upT = (p: Partial<Typography>) => {
    const next = { ...t, ...p };
    setT(next);
    saveTypography(next);
  };
  return (
    <>
      <Section title="Appearance">
        <div role="group" aria-label="Theme" style={{ display: "flex", gap: 8, marginBottom: 12 }}>
          {(["system", "dark", "light"] as const).map((th) => (
            <Btn key={th} aria-pressed={a.theme === th} onClick={() => upA({ theme: th })} style={{ outline: a.theme === th ? `2px solid ${tb.emerald}` : "none" }}>
              <span aria-hidden="true" style={{ display: "inline-block", width: 12, height: 12, borderRadius: 3, marginRight: 6, background: th === "dark" ? "#1b1c24" : th === "light" ? "#eeefea" : "linear-gradient(135deg, #1b1c24 50%, #eeefea 50%)", border: `1px solid ${tb.border}` }} />
              {th === "dark" ? "Dark" : th === "light" ? "Light" : "Like the desktop"}
            </Btn>
          ))}
        </div>
        {a.calmer && (
          <div style={{ display: "flex", gap: 10, alignItems: "center", marginBottom: 10, fontSize: fs(12), color: tb.amber }}>
            Calmer look is on, so background atmosphere and grain are locked off.
            <Btn onClick={() => upA({ calmer: false })}>TURN OFF</Btn>
          </div>
        )}
        <div style={{ opacity: a.calmer ? 0.5 : 1 }}>
          <label style={{ display: "flex", gap: 8, alignItems: "center", fontSize: fs(13) }}>
            Aurora intensity
            <input type="range" min={0} max={1} step={0.05} value={a.auroraIntensity} disabled={a.calmer} onChange={(e) => upA({ auroraIntensity: Number(e.target.value) })} />
            <span>{Math.round(a.auroraIntensity * 100)}%</span>
          </label>
          <label style={{ display: "flex", gap: 8, alignItems: "center", fontSize: fs(13), marginTop: 8 }}>
            <input type="checkbox" checked={a.showGrain} disabled={a.calmer} onChange={(e) => upA({ showGrain: e.target.checked })} />
            Add a subtle film-grain texture above the canvas.
          </label>
        </div>
        <P style={{ marginTop: 10 }}>Saved on this computer for this window's display only.</P>
      </Section>
      <Section title="Typography">
        <Field label="UI font scale">
          <select value={String(t.scale)} onChange={(e) => upT({ scale: Number(e.target.value) })} style={inputStyle}>
            {[[0.9, "Compact (90%)"], [1, "Standard (100%)"], [1.1, "Comfortable (110%)"], [1.25, "Large (125%)"]].map(([v, l]) => <option key={v} value={String(v)}>{l}</option>)}
          </select>
        </Field>
        <Field label="Display family">
          <select value={t.family} onChange={(e) => upT({ family: e.target.value as Typography["family"] })} style={inputStyle}>
            <option value="system">System default</option>
            <option value="serif-display">Serif display (IBM Plex Serif)</option>
          </select>
        </Field>
        <label style={{ display: "flex", gap: 8, alignItems: "center", fontSize: fs(13) }}>
          <input type="checkbox" checked={a.calmer} onChange={(e) => upA({ calmer: e.target.checked })} />
          Calmer look: bump the base size, drop the animated background, and tame the neon glow.
        </label>
        <P style={{ marginTop: 10 }}>Saved on this computer for this window's display only. Changes apply at once and stay after a restart.</P>
      </Section>
    </>
  );
}

function AreaSection({ saved, areas }: { saved: string | null; areas: LoaderData["selectableAreas"] }) {
  const fetcher = useFetcher();
  const current = saved ? areas.find((x) => x.code === saved)?.displayName ?? saved : "Default (nationwide plans only)";
  return (
    <Section title="FEHB enrollment area">
      <P>The health-plans comparator filters FEHB plans to those offered in your enrollment area. Set your area here to include the state and regional plans for where you live; the default shows nationwide plans only.</P>
      <fetcher.Form method="post" style={{ display: "flex", gap: 10, alignItems: "flex-end", flexWrap: "wrap" }}>
        <input type="hidden" name="intent" value="set_fehb_area" />
        <Field label="Override">
          <select name="areaCode" defaultValue={saved ?? ""} style={inputStyle}>
            <option value="">Default (nationwide plans only)</option>
            {areas.map((x) => <option key={x.code} value={x.code}>{x.displayName}</option>)}
          </select>
        </Field>
        <Btn type="submit" disabled={fetcher.state !== "idle"} style={{ marginBottom: 10 }}>{fetcher.state !== "idle" ? "Saving…" : "Save area"}</Btn>
      </fetcher.Form>
      <P>Currently: {current}</P>
    </Section>
  );
}

const chip = { display: "inline-flex", alignItems: "center", gap: 6, padding: "2px 10px", borderRadius: 999, border: `1px solid ${tb.border}`, fontSize: fs(12), margin: "0 6px 6px 0" } as const;

function CategoriesSection({ loaded }: { loaded: LoaderData["userCategories"] }) {
  const [list, setList] = useState(loaded);
  const [text, setText] = useState("");
  const adder = useIntent<{ created: { id: string; name: string } | null }>();
  const remover = useIntent<{ removed: string | null }>();
  const rerunner = useIntent();
  const adding = adder.busy;
  const rerunning = rerunner.busy;
  const add = async () => {
    const name = text.trim();
    if (name === "" || adding) return;
    const created = (await adder.run({ intent: "create_category", name }))?.created;
    if (!created) return;
    setList((l) => [...l, created].sort((x, y) => x.name.localeCompare(y.name)));
    setText("");
  };
  const remove = async (c: { id: string; name: string }) => {
    if (!window.confirm(`Delete "${c.name}"? Transactions tagged with this category keep the label until you re-pick.`)) return;
    const removed = (await remover.run({ intent: "delete_category", id: c.id, name: c.name }))?.removed;
    if (removed) setList((l) => l.filter((x) => x.id !== removed));
  };
  const rerun = () => {
    if (!window.confirm("Re-apply your banks' categories to all your transactions? Categories you picked yourself are kept; only rows still on the automatic category are refreshed.")) return;
    void rerunner.run({ intent: "rerun_bank_categories" });
  };
  return (
    <Section title="Categories">
      <P>The standard list below is built in. Add custom labels for the buckets you actually use — they show up alongside the standard ones in the category list on Transactions and in the "Linked categories" picker of a budget on Budget &amp; bills.</P>
      <div style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink3, margin: "8px 0" }}>STANDARD ({SPENDING_CATEGORIES.length})</div>
      <div>{SPENDING_CATEGORIES.map((c) => <span key={c} style={chip}>{c}</span>)}</div>
      <div style={{ fontFamily: tb.mono, fontSize: fs(10), color: tb.ink3, margin: "8px 0" }}>YOUR ADDITIONS ({list.length})</div>
      <div data-user-categories="">
        {list.length === 0 ? <P>No custom categories yet. Add one below.</P> : list.map((c) => (
          <span key={c.id} style={chip}>{c.name}<button type="button" aria-label={`Delete ${c.name}`} onClick={() => remove(c)} style={{ border: 0, background: "transparent", color: tb.rose, cursor: "pointer" }}>×</button></span>
        ))}
      </div>
      <div style={{ display: "flex", gap: 8, marginTop: 8 }}>
        <input aria-label="New category" value={text} maxLength={60} placeholder="e.g. Pottery supplies" onChange={(e) => setText(e.target.value)} onKeyDown={(e) => { if (e.key === "Enter") { e.preventDefault(); void add(); } }} style={inputStyle} />
        <Btn onClick={add} disabled={adding || text.trim() === ""}>{adding ? "Adding…" : "Add category"}</Btn>
      </div>
      <hr style={{ border: 0, borderTop: `1px solid ${tb.borderRow}`, margin: "16px 0" }} />
      <P><strong>Re-apply bank categories.</strong> Walks every transaction and refreshes its category from the category your bank gave it. Your manual picks stay put — only rows still on the auto-default get updated. Useful after the category list changes (e.g. ATM withdrawals now land under "Cash &amp; ATM" instead of "Transfer").</P>
      <Btn onClick={rerun} disabled={rerunning}>{rerunning ? "Re-applying…" : "Re-apply bank categories"}</Btn>
    </Section>
  );
}

function BackupSection({ snapshots, stale }: { snapshots: Snapshot[]; stale: boolean }) {
  const fetcher = useFetcher();
  const [rows, setRows] = useState<Record<string, "restoring" | "restored">>({});
  const f = snapshotFigures(snapshots);
  const restorer = useIntent<{ restored: boolean }>();
  const restore = async (s: Snapshot) => {
    if (!window.confirm(`Restore the database from this snapshot?\n\n${s.fileName}\n\nA safety snapshot of your current data will be taken first, and the snapshot is checked against your current password before anything is overwritten (snapshots from before a password change are rejected). After restore you must close and reopen Tobrink.`)) return;
    setRows((r) => ({ ...r, [s.path]: "restoring" }));
    const reply = await restorer.run({ intent: "restore_backup", snapshotPath: s.path });
    if (reply?.restored) setRows((r) => ({ ...r, [s.path]: "restored" }));
    else setRows((r) => { const n = { ...r }; delete n[s.path]; return n; });
  };
  const busy = fetcher.state !== "idle";
  return (
    <Section title="Database backup">
      <P>Auto-backup runs at startup if the most recent snapshot is over 20 hours old, then keeps the 7 newest. Safety snapshots (taken before a restore) are never pruned. Backups are encrypted with the same key as your database — so snapshots taken before a password change can no longer be opened, and a fresh backup is taken automatically right after every password change.</P>
      <dl style={{ display: "grid", gridTemplateColumns: "repeat(4, minmax(0, 1fr))", gap: 12, margin: "12px 0" }}>
        {[["Regular snapshots", f.regular], ["Safety snapshots", f.safety], ["Total size", f.total]].map(([k, v]) => (
          <div key={k as string}><dt style={{ fontSize: fs(11), color: tb.ink3 }}>{k}</dt><dd style={{ margin: 0, fontFamily: tb.serif, fontSize: fs(18) }} data-backup-figure={k as string}>{v}</dd></div>
        ))}
        <div><dt style={{ fontSize: fs(11), color: tb.ink3 }}>Stale?</dt><dd style={{ margin: 0, color: stale ? tb.amber : tb.emerald }}>{stale ? "Yes — backup recommended" : "No — current"}</dd></div>
      </dl>
      <fetcher.Form method="post">
        <input type="hidden" name="intent" value="run_backup_now" />
        <Btn type="submit" disabled={busy}>{busy ? "Backing up…" : "Run backup now"}</Btn>
      </fetcher.Form>
      {snapshots.length === 0 ? (
        <P style={{ marginTop: 12 }}>No snapshots yet — run a backup or wait for the auto-backup sweep at next launch.</P>
      ) : (
        <>
          <div style={{ fontFamily: tb.mono, fontSize: fs(11), color: tb.ink2, margin: "12px 0 6px" }}>Snapshots ({snapshots.length})</div>
          <ul style={{ listStyle: "none", padding: 0, margin: 0, maxHeight: 220, overflowY: "auto" }} tabIndex={0} aria-label="Snapshots">
            {snapshots.map((s) => {
              const st = rows[s.path];
              return (
                <li key={s.path} data-snapshot={s.fileName} style={{ display: "flex", gap: 12, alignItems: "center", padding: "6px 0", borderBottom: `1px solid ${tb.borderRow}`, opacity: st === "restored" ? 0.55 : 1, fontSize: fs(12) }}>
                  <span style={{ flex: 1, fontFamily: tb.mono, color: s.kind === "safety" ? tb.amber : tb.ink1 }}>{s.fileName}</span>
                  <span>{sizeText(Number(s.sizeBytes) || 0)}</span>
                  <span>{snapshotTime(s.modifiedAt)}</span>
                  <Btn title="Restore the database from this snapshot" disabled={st !== undefined} onClick={() => restore(s)}>{st === "restoring" ? "Restoring…" : st === "restored" ? "Restored ✓" : "Restore"}</Btn>
                </li>
              );
            })}
          </ul>
        </>
      )}
      <P style={{ marginTop: 12 }}>Restoring first verifies the snapshot opens with your current password and takes a safety snapshot of the current database — if anything fails, your data is rolled back automatically. After a restore, close and reopen Tobrink to load the restored database.</P>
    </Section>
  );
}

function Masked({ label, value, onChange, disabled, autoComplete }: { label: string; value: string; onChange: (v: string) => void; disabled: boolean; autoComplete: string }) {
  return (
    <Field label={label}>
      <input type="password" value={value} disabled={disabled} autoComplete={autoComplete} onChange={(e) => onChange(e.target.value)} style={inputStyle} />
    </Field>
  );
}

function PasswordSection({ config }: { config: AppConfig | null }) {
  const [cur, setCur] = useState("");
  const [pw, setPw] = useState("");
  const [confirm, setConfirm] = useState("");
  const [removeCur, setRemoveCur] = useState("");
  const [busy, setBusy] = useState<null | "set" | "change" | "remove">(null);
  const arm = useArm();
  const fail = (title: string) => pushToast({ kind: "error", title });
  const sender = useIntent();
  const run = async (which: "set" | "change" | "remove", fields: Record<string, string>) => {
    setBusy(which);
    await sender.run(fields);
    setBusy(null);
  };
  if (!config) return <Section title="Password"><div style={{ padding: 14, border: `1px dashed ${tb.border}`, borderRadius: 10, color: tb.ink2 }}>Loading password status…</div></Section>;
  const off = busy !== null;
  // The texts are dropped as soon as they go to the core, so nothing keeps them on screen.
  const setPassword = () => {
    if (off) return;
    const c = checkNewPassword(pw, confirm);
    if (!c.ok) return fail(c.message);
    const password = pw;
    setPw(""); setConfirm("");
    void run("set", { intent: "password_set", password });
  };
  const changePassword = () => {
    if (off) return;
    const c = checkChangePassword(cur, pw, confirm);
    if (!c.ok) return fail(c.message);
    const args = { currentPassword: cur, newPassword: pw };
    setCur(""); setPw(""); setConfirm("");
    void run("change", { intent: "password_change", ...args });
  };
  const removePassword = () => {
    if (off) return;
    if (!arm.armed) {
      if (removeCur === "") return fail("Enter your current password first");
      arm.arm();
      return;
    }
    arm.disarm();
    const currentPassword = removeCur;
    setRemoveCur("");
    void run("remove", { intent: "password_remove", currentPassword });
  };
  const submit = (fn: () => void) => (e: React.FormEvent) => { e.preventDefault(); fn(); };
  return (
    <Section title="Password">
      {!config.passwordConfigured ? (
        <>
          <P>Your data is encrypted with a key kept in this machine's data folder. Set a password to add a second layer that requires your input on every launch.</P>
          <form onSubmit={submit(setPassword)}>
            <Masked label="New password" value={pw} onChange={setPw} disabled={off} autoComplete="new-password" />
            <Masked label="Confirm new password" value={confirm} onChange={setConfirm} disabled={off} autoComplete="new-password" />
            <Btn type="submit" disabled={off}>{busy === "set" ? "Setting…" : "Set password"}</Btn>
          </form>
        </>
      ) : (
        <>
          <P>Tobrink is currently protected by a password. Change it below, or remove it to rely on the key in this machine's data folder alone (your data stays encrypted).</P>
          <form onSubmit={submit(changePassword)} aria-label="Change password">
            <Masked label="Current password" value={cur} onChange={setCur} disabled={off} autoComplete="current-password" />
            <Masked label="New password" value={pw} onChange={setPw} disabled={off} autoComplete="new-password" />
            <Masked label="Confirm new password" value={confirm} onChange={setConfirm} disabled={off} autoComplete="new-password" />
            <Btn type="submit" disabled={off}>{busy === "change" ? "Saving…" : "Change password"}</Btn>
          </form>
          <hr style={{ border: 0, borderTop: `1px solid ${tb.borderRow}`, margin: "16px 0" }} />
          <h3 style={{ fontSize: fs(14), margin: "0 0 6px" }}>Remove password</h3>
          <P>Removes the password requirement. Tobrink will open without prompting on the next launch (the key in this machine's data folder still keeps your data encrypted on disk).</P>
          <form onSubmit={submit(removePassword)} aria-label="Remove password">
            <Masked label="Current password" value={removeCur} onChange={setRemoveCur} disabled={off} autoComplete="current-password" />
            <Btn type="submit" tone={arm.armed ? "rose" : "ink"} disabled={off}>{busy === "remove" ? "Removing…" : arm.armed ? "Click again to confirm" : "Remove password"}</Btn>
          </form>
        </>
      )}
    </Section>
  );
}

function AiSection({ config }: { config: AppConfig | null }) {
  const keyFetcher = useFetcher();
  const clearFetcher = useFetcher();
  const retention = useFetcher();
  const [key, setKey] = useState("");
  const arm = useArm();
  if (!config) return <Section title="AI assistant + retention"><div style={{ padding: 14, border: `1px dashed ${tb.border}`, borderRadius: 10, color: tb.ink2 }}>Loading AI configuration…</div></Section>;
  const keyBusy = keyFetcher.state !== "idle" || clearFetcher.state !== "idle";
  return (
    <Section title="AI assistant + retention">
      <div style={{ display: "flex", gap: 10, alignItems: "center" }}>
        <h3 style={{ fontSize: fs(14), margin: 0 }}>Anthropic API key</h3>
        <span data-key-status="" style={{ fontFamily: tb.mono, fontSize: fs(10), color: config.anthropicApiKeySet ? tb.emerald : tb.ink3 }}>{config.anthropicApiKeySet ? "configured" : "optional"}</span>
      </div>
      {config.anthropicApiKeySet && (
        <div style={{ display: "flex", gap: 10, alignItems: "center", margin: "8px 0" }}>
          <code data-key-masked="">{config.anthropicApiKeyMasked}</code>
          <Btn tone={arm.armed ? "rose" : "ink"} disabled={clearFetcher.state !== "idle"} onClick={() => {
            if (!arm.armed) return arm.arm();
            arm.disarm();
            post(clearFetcher, { intent: "clear_anthropic_key" });
          }}>{clearFetcher.state !== "idle" ? "Clearing…" : arm.armed ? "Confirm clear" : "Clear"}</Btn>
        </div>
      )}
      <form onSubmit={(e) => {
        e.preventDefault();
        if (keyBusy || key.trim() === "") return;
        const value = key;
        setKey("");
        post(keyFetcher, { intent: "set_anthropic_key", anthropicKey: value });
      }} style={{ display: "flex", gap: 8, alignItems: "flex-end", margin: "8px 0" }}>
        <Field label="API key">
          <input type="password" autoComplete="off" value={key} onChange={(e) => setKey(e.target.value)} placeholder={config.anthropicApiKeySet ? "Paste a new key to replace…" : "sk-ant-…"} style={{ ...inputStyle, width: 320 }} />
        </Field>
        <Btn type="submit" disabled={keyBusy || key.trim() === ""} style={{ marginBottom: 10 }}>{keyFetcher.state !== "idle" ? "Saving…" : config.anthropicApiKeySet ? "Replace key" : "Save key"}</Btn>
      </form>
      <P>The key is stored as a sealed value inside the encrypted database and leaves this machine only in requests to Anthropic.</P>
      <h3 style={{ fontSize: fs(14), margin: "16px 0 6px" }}>Interaction history retention</h3>
      <retention.Form method="post" noValidate style={{ display: "flex", gap: 8, alignItems: "flex-end" }}>
        <input type="hidden" name="intent" value="set_ai_retention_days" />
        <Field label="Keep history for (days · 0 = forever)">
          <input name="aiRetentionDays" type="number" min={0} max={3650} step="any" defaultValue={config.aiRetentionDays} style={{ ...inputStyle, width: 120 }} />
        </Field>
        <Btn type="submit" disabled={retention.state !== "idle"} style={{ marginBottom: 10 }}>{retention.state !== "idle" ? "Saving…" : "Save retention"}</Btn>
      </retention.Form>
      <P>Conversations older than this, and the records of what the assistant looked up, are deleted at your next question. Default is 90 days. Set to 0 to disable pruning entirely.</P>
    </Section>
  );
}

function Switch({ label, checked, onChange }: { label: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label style={{ display: "flex", gap: 8, alignItems: "center", fontSize: fs(13), fontWeight: 600, marginTop: 12 }}>
      <input type="checkbox" role="switch" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      {label}
    </label>
  );
}

function PrivacySection() {
  const [reporting, setReporting] = useState(isReportingEnabled);
  const [dumps, setDumps] = useState(false);
  const savingR = useRef(false);
  const savingD = useRef(false);
  useEffect(() => {
    void readOr(ipc.telemetry_get_reporting_enabled(), null, "Reading the error-report switch", "optional").then((v) => {
      if (typeof v === "boolean" && v !== isReportingEnabled()) setReportingEnabled(v);
      if (typeof v === "boolean") setReporting(v);
    });
    void readOr(ipc.telemetry_get_crash_upload_enabled(), null, "Reading the crash-upload switch", "optional").then((v) => { if (typeof v === "boolean") setDumps(v); });
  }, []);
  const reportingSaver = useIntent<{ saved: boolean }>();
  const dumpsSaver = useIntent<{ saved: boolean }>();
  const changeReporting = async (enabled: boolean) => {
    if (savingR.current) return;
    savingR.current = true;
    const old = reporting;
    setReporting(enabled);
    setReportingEnabled(enabled);
    if (!(await reportingSaver.run({ intent: "set_crash_reporting", enabled: String(enabled) }))?.saved) {
      setReporting(old);
      setReportingEnabled(old);
    }
    savingR.current = false;
  };
  const changeDumps = async (enabled: boolean) => {
    if (savingD.current) return;
    savingD.current = true;
    const old = dumps;
    setDumps(enabled);
    if (!(await dumpsSaver.run({ intent: "set_crash_upload", enabled: String(enabled) }))?.saved) setDumps(old);
    savingD.current = false;
  };
  return (
    <Section title="Privacy & diagnostics">
      <P>Your financial data stays on this machine. The only exception is anonymous crash and error diagnostics, which pass through a privacy proxy that strips your address and system details before the error-report service receives them. They are off until you turn them on here, and they are sent only when a reporting service is configured.</P>
      <Switch label="Send crash & error reports" checked={reporting} onChange={changeReporting} />
      <P>Covers app crashes, unhandled errors, and the in-app “Report a problem” form. These reports are scrubbed of personal paths and keys before they leave the machine — they never include account balances or transactions.</P>
      <Switch label="Also upload native crash dumps" checked={dumps} onChange={changeDumps} />
      <P>Off by default. A native crash dump is a snapshot of the app’s memory at the moment it crashed — it can contain in-memory secrets (including your password or decrypted data) and <strong>cannot be scrubbed</strong> like the reports above. Only enable this if you’re actively helping diagnose a hard crash.</P>
      <P>Turning reporting off stops it right away. Turning it on takes effect after you restart Tobrink.</P>
    </Section>
  );
}

function WipeSection() {
  const [step, setStep] = useState<"initial" | "armed" | "done">("initial");
  const [text, setText] = useState("");
  const [done, setDone] = useState<{ bytesFreed: number; cleanupNotes: string[] } | null>(null);
  const wiper = useIntent<{ wiped: { bytesFreed: number; cleanupNotes: string[] } | null }>();
  const busy = wiper.busy;
  const wipe = async () => {
    if (busy) return;
    if (text !== "DELETE") {
      pushToast({ kind: "error", title: "Type DELETE exactly to confirm" });
      return;
    }
    const wiped = (await wiper.run({ intent: "wipe_all_data", confirmation: text }))?.wiped;
    if (!wiped) return;
    setDone(wiped);
    setStep("done");
  };
  return (
    <Section title="Wipe all data" tone={tb.rose}>
      {step === "initial" && (
        <>
          <P><strong>Cryptographic erasure.</strong> Removes the encrypted database, the master key, its temporary files, the lockout state and every backup snapshot. Your data is unrecoverable afterwards — there is no undo. Linked bank connections are not disconnected at Plaid; revoke Tobrink's access in your bank's connected-apps settings. Meant for handing the machine off, decommissioning the install or recovering from a compromise.</P>
          <Btn tone="rose" onClick={() => setStep("armed")}>Wipe all data…</Btn>
        </>
      )}
      {step === "armed" && (
        <>
          <P style={{ color: tb.rose, display: "flex", gap: 6, alignItems: "center" }}><AlertTriangle size={14} aria-hidden="true" />This is destructive and cannot be undone.</P>
          <P>Type <code>DELETE</code> below to confirm. The next opportunity to back out is when you click "Wipe now".</P>
          <div style={{ display: "flex", gap: 8 }}>
            <input aria-label="Confirmation" autoFocus placeholder="DELETE" value={text} onChange={(e) => setText(e.target.value)} style={inputStyle} />
            <Btn onClick={() => { setStep("initial"); setText(""); }} disabled={busy}>Cancel</Btn>
            <Btn tone="rose" onClick={wipe} disabled={busy || text !== "DELETE"}>{busy ? "Wiping…" : "Wipe now"}</Btn>
          </div>
        </>
      )}
      {step === "done" && done && (
        <>
          <P style={{ color: tb.emerald }}>All data wiped — {sizeText(done.bytesFreed)} freed.</P>
          <P>Your data has been closed. The next time Tobrink opens, the unlock window will not appear — you'll go straight to the fresh-install flow. Close this window now to complete the wipe.</P>
          {done.cleanupNotes.length > 0 && <ul style={{ color: tb.amber, fontSize: fs(13) }}>{done.cleanupNotes.map((n) => <li key={n}>{n}</li>)}</ul>}
        </>
      )}
    </Section>
  );
}

function VersionLine({ version }: { version: string }) {
  const [state, setState] = useState<{ kind: "idle" | "checking" | "up" | "installing" | "unavailable" | "failed"; text?: string }>({ kind: "idle" });
  const check = async () => {
    if (state.kind === "checking" || state.kind === "installing") return;
    if (isUpdateInstalling()) return setState({ kind: "installing", text: "Installing an update · Downloading update…" });
    setState({ kind: "checking", text: "Checking…" });
    const r = await checkForUpdate();
    if (r.status === "up_to_date") return setState({ kind: "up", text: "You're on the latest build." });
    if (r.status === "unavailable") return setState({ kind: "unavailable", text: `Update check failed: ${r.reason}` });
    const v = r.update.version;
    setState({ kind: "installing", text: `Installing ${v} · Downloading update…` });
    try {
      await r.update.downloadAndInstall((p) => setState({ kind: "installing", text: `Installing ${v} · ${formatUpdateProgress(p)}` }));
    } catch (e) {
      setState({ kind: "failed", text: `Install of ${v} failed: ${e instanceof Error ? e.message : String(e)}` });
    }
  };
  const color = state.kind === "unavailable" || state.kind === "failed" ? tb.amber : tb.emerald;
  return (
    <div style={{ marginTop: 28, display: "flex", gap: 12, alignItems: "center", fontFamily: tb.mono, fontSize: fs(12) }}>
      <span>Tobrink {version}</span>
      <Btn onClick={check}>{state.kind === "checking" ? "Checking…" : state.kind === "installing" ? "Installing…" : "Check for updates"}</Btn>
      <span role="status" style={{ color }}>{state.kind !== "checking" ? state.text : ""}</span>
    </div>
  );
}

export function SettingsPage() {
  const d = useLoaderData<typeof settingsLoader>();
  return (
    <SurfacePage eyebrow="Settings" title={<>App <em>preferences</em></>} summary={`Tobrink ${d.version}. Edit notification and display preferences here; your salary, TSP and other financial inputs are under Your info.`}>
      <NameSection loaded={d.displayName} />
      <NotificationsSection loaded={d.notificationPreferences} />
      <AlertsSection loaded={d.driftThresholds} />
      <DateRemindersSection loaded={d.decisionAlerts} />
      <AssumptionsSection loaded={d.assumptions} />
      <TwinHistorySection valuations={d.twinValuations} whatIfs={d.twinWhatIfs} />
      <AppearanceSections />
      <AreaSection saved={d.fehbAreaOverride} areas={d.selectableAreas} />
      <CategoriesSection loaded={d.userCategories} />
      <BackupSection snapshots={d.backupSnapshots} stale={d.backupIsStale} />
      <PasswordSection key={String(d.appConfig?.passwordConfigured)} config={d.appConfig} />
      <AiSection config={d.appConfig} />
      <PrivacySection />
      <WipeSection />
      <VersionLine version={d.version} />
    </SurfacePage>
  );
}
