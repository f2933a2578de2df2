// "/savings-goals": goals with progress and pace; create, edit, snapshot (and remove a
// snapshot), archive and restore.
import { useEffect, useState } from "react";
import { Link, useFetcher, useLoaderData, type ActionFunctionArgs, type LoaderFunctionArgs } from "react-router";

import { whenDatabaseOpen } from "../../app/boot";
import { writeAndToast } from "../../app/intent";
import { Card, StatTiles, SurfacePage, TONE_COLOR } from "../../components";
import { localDateKey } from "../../format/dates";
import { readDollars } from "../../format/money";
import { goalPaceText } from "../../format/goalPace";
import { ipc } from "../../ipc/client";
import { pushToast } from "../../ipc/toasts";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { SOURCES, TSP_YTD_SOURCE, barColor, createInput, dollars, externalBalance, goalProgress, totals, updateInput, type Account, type Goal, type GoalStatus } from "./logic";
import type { GoalSnapshot as Snapshot } from "../../ipc/replies";

interface Data { goals: Goal[]; accounts: Account[]; statuses: Record<string, GoalStatus>; snapshots: Record<string, Snapshot[]>; includeArchived: boolean }

export async function savingsGoalsLoader({ request }: LoaderFunctionArgs): Promise<Data> {
  await whenDatabaseOpen();
  const includeArchived = new URL(request.url).searchParams.get("archived") === "1";
  const [goals, accounts] = await Promise.all([ipc.savings_goals_list({ includeArchived }), ipc.accounts_list()]);
  const statuses: Record<string, GoalStatus> = {};
  const snapshots: Record<string, Snapshot[]> = {};
  await Promise.all([
    ...(goals ?? []).map((g) =>
      ipc.savings_goals_compute_status({ goalId: g.id, externalBalanceCents: externalBalance(g, accounts ?? []) }).then(
        (s) => void (statuses[g.id] = s),
        () => {},
      ),
    ),
    ...(goals ?? []).filter((g) => g.progressSource === "manual").map((g) =>
      ipc.savings_goals_snapshots_list({ goalId: g.id }).then(
        (s) => void (snapshots[g.id] = s ?? []),
        () => {},
      ),
    ),
  ]);
  return { goals: goals ?? [], accounts: accounts ?? [], statuses, snapshots, includeArchived };
}

export async function savingsGoalsActionFn({ request }: ActionFunctionArgs) {
  const form = await request.formData();
  const get = (k: string) => (form.has(k) ? String(form.get(k)) : null);
  const f = (k: string) => get(k) ?? "";
  const intent = f("intent");
  const error = (title: string) => (pushToast({ kind: "error", title }), null);
  switch (intent) {
    case "create": {
      const c = createInput(f);
      if (!c.ok) return error(c.error);
      // The form closes only once the goal exists, so a refused one keeps what was typed.
      let created = false;
      await writeAndToast("Creating goal", async () => {
        const g = await ipc.savings_goals_create({ input: c.value });
        created = true;
        return g;
      }, (g) => `Created “${g?.name ?? c.value.name}”`);
      return { created };
    }
    case "update": {
      const id = f("id");
      if (!id) return null;
      const u = updateInput(get);
      if (!u.ok) return error(u.error);
      return writeAndToast("Updating goal", () => ipc.savings_goals_update({ id, input: u.value }));
    }
    case "snapshot": {
      const goalId = f("goalId");
      const bal = readDollars(f("balanceDollars"));
      if (!goalId || !Number.isFinite(bal) || bal < 0) return error("Snapshot needs goal id and a non-negative balance");
      const asOfDate = f("asOfDate").trim() || localDateKey();
      // The form closes only once the snapshot is stored, so a refused one keeps what was typed.
      let recorded = false;
      await writeAndToast("Recording snapshot", async () => {
        await ipc.savings_goals_snapshots_add({ goalId, balanceCents: Math.round(bal * 100), asOfDate });
        recorded = true;
      }, () => "Snapshot recorded");
      return { recorded };
    }
    case "snapshot_delete": {
      const goalId = f("goalId");
      const id = Number(f("snapshotId"));
      if (!goalId || !Number.isInteger(id)) return null;
      return writeAndToast("Removing snapshot", () => ipc.savings_goals_snapshots_delete({ goalId, id }), () => "Snapshot removed");
    }
    case "archive":
      return writeAndToast("Archiving goal", () => ipc.savings_goals_archive({ id: f("id") }), () => "Goal archived");
    case "unarchive":
      return writeAndToast("Restoring goal", () => ipc.savings_goals_unarchive({ id: f("id") }), () => "Goal restored");
  }
  pushToast({ kind: "warning", title: `Unknown action "${intent}"` });
  return null;
}

const field = { display: "flex", flexDirection: "column" as const, gap: 4, fontSize: fs(12), color: tb.ink2 };
const input = { background: tb.surface, color: tb.ink1, border: `1px solid ${tb.border}`, borderRadius: 6, padding: "6px 8px", fontSize: fs(13) };
const btn = { padding: "6px 12px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.surface, color: tb.ink1, fontSize: fs(12), cursor: "pointer" };
const primary = { ...btn, background: tb.emeraldDeep, color: tb.emeraldDeepInk, border: "none", fontWeight: 600 };
const words = (s: string) => s.replace(/_/g, " ");
const perDay = (c: number | null) => (c == null ? "—" : `${dollars(c)}/day`);

function CreateForm({ accounts, onDone }: { accounts: Account[]; onDone: () => void }) {
  const fetcher = useFetcher<{ created?: boolean } | null>();
  const [source, setSource] = useState("manual");
  const busy = fetcher.state !== "idle";
  useEffect(() => {
    if (fetcher.state === "idle" && fetcher.data?.created) onDone();
  }, [fetcher.state, fetcher.data]);
  return (
    <Card style={{ marginTop: 12 }}>
      <fetcher.Form method="post" style={{ display: "grid", gridTemplateColumns: "repeat(3, minmax(0, 1fr))", gap: 12 }}>
        <input type="hidden" name="intent" value="create" />
        <label style={field}>Goal name<input name="name" required placeholder="e.g. Emergency fund" style={input} /></label>
        <label style={field}>Target ($)<input name="targetDollars" required placeholder="10000" inputMode="decimal" style={input} /></label>
        <label style={field}>Target date<input name="targetDate" type="date" style={input} /></label>
        <label style={field}>Progress source
          <select name="progressSource" value={source} onChange={(e) => setSource(e.target.value)} style={input}>
            {SOURCES.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
          </select>
        </label>
        {source === "linked_account" && (
          <label style={field}>Linked account
            <select name="linkedAccountId" required style={input}>
              <option value="">(pick one)</option>
              {accounts.map((a) => <option key={a.id} value={a.id}>{a.name}{a.mask ? ` ····${a.mask}` : ""}</option>)}
            </select>
          </label>
        )}
        {source === "tagged_transactions" && <label style={field}>Contribution tag<input name="contributionTag" required placeholder="e.g. emergency-fund" style={input} /></label>}
        <div style={{ gridColumn: "1 / -1", display: "flex", gap: 8, justifyContent: "flex-end" }}>
          <button type="button" onClick={onDone} style={btn}>Cancel</button>
          <button type="submit" disabled={busy} style={primary}>{busy ? "Saving…" : "Create goal"}</button>
        </div>
      </fetcher.Form>
    </Card>
  );
}

function GoalCard({ goal, status, accounts, snapshots }: { goal: Goal; status?: GoalStatus; accounts: Account[]; snapshots: Snapshot[] }) {
  const fetcher = useFetcher<{ recorded?: boolean } | null>();
  const [editing, setEditing] = useState(false);
  const [snapping, setSnapping] = useState(false);
  // The form closes in the render that shows the stored snapshot: closed from an effect,
  // a frame could show the new balance beside the form still open.
  const [settled, setSettled] = useState(fetcher.data);
  if (fetcher.state === "idle" && fetcher.data !== settled) {
    setSettled(fetcher.data);
    if (fetcher.data?.recorded) setSnapping(false);
  }
  const busy = fetcher.state !== "idle";
  const p = goalProgress(goal, status, accounts);
  const pct = Math.round(p.fraction * 100);
  const account = accounts.find((a) => a.id === goal.linkedAccountId);
  const color = TONE_COLOR[barColor(p.fraction, p.word)];
  const chipColor = p.word === "met" || p.word === "ahead" || p.fraction >= 1 ? tb.emerald : p.word === "on_track" ? tb.teal : p.word === "behind" ? tb.amber : p.word === "off_track" ? tb.rose : tb.ink3;
  const archived = !!goal.archivedAt;
  const submit = (intent: string, extra: Record<string, string> = {}) => fetcher.submit({ intent, id: goal.id, ...extra }, { method: "post" });
  return (
    <Card style={{ marginTop: 12, opacity: archived ? 0.55 : 1 }} aria-label={goal.name}>
      <div style={{ display: "flex", justifyContent: "space-between", gap: 12 }} data-goal-id={goal.id}>
        <div>
          <h2 style={{ fontFamily: tb.serif, fontWeight: 400, fontSize: fs(20), margin: 0 }}>{goal.name}</h2>
          <div style={{ color: tb.ink2, fontSize: fs(12) }}>
            Source: {words(goal.progressSource)}{account ? ` · ${account.name}` : ""}{goal.targetDate ? ` · target ${goal.targetDate}` : ""}{p.word !== "unknown" ? ` · ${goalPaceText(p.word, !!goal.targetDate).word}` : ""}
          </div>
        </div>
        <div style={{ display: "flex", gap: 6, alignItems: "flex-start" }}>
          <button type="button" style={btn} onClick={() => setEditing(!editing)}>{editing ? "Cancel edit" : "Edit"}</button>
          {archived ? (
            <button type="button" style={btn} disabled={busy} onClick={() => submit("unarchive")}>Restore</button>
          ) : (
            <button type="button" style={btn} disabled={busy} onClick={() => window.confirm(`Archive “${goal.name}”?`) && submit("archive")}>Archive</button>
          )}
        </div>
      </div>
      <div role="progressbar" aria-label={`${goal.name} progress`} aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct} style={{ height: 8, background: tb.borderRow, borderRadius: 4, marginTop: 12 }}>
        <div style={{ width: `${Math.min(100, pct)}%`, height: 8, background: color, borderRadius: 4 }} />
      </div>
      <div style={{ display: "flex", justifyContent: "space-between", fontFamily: tb.mono, fontSize: fs(12), marginTop: 6 }}>
        <span data-goal-balance="">{dollars(p.balance)} of {dollars(goal.targetAmountCents)}</span>
        <span>{pct}%</span>
      </div>
      {goal.progressSource === TSP_YTD_SOURCE && <p style={{ color: tb.amber, fontSize: fs(12) }}>TSP year-to-date progress is not tracked yet; this goal measures 0 until it is.</p>}
      {status && (
        <div style={{ marginTop: 12, padding: 12, borderRadius: 10, border: `1px solid ${tb.borderRow}` }}>
          <div style={{ display: "flex", gap: 8, alignItems: "center", fontSize: fs(12) }}>
            <span> Pacing</span>
            <span data-goal-pace="" style={{ fontFamily: tb.mono, fontSize: fs(10), color: chipColor, border: `1px solid ${chipColor}`, borderRadius: 999, padding: "1px 8px" }}>{goalPaceText(status.onTrack, !!goal.targetDate).word}</span>
          </div>
          <div style={{ display: "grid", gridTemplateColumns: "repeat(4, minmax(0, 1fr))", gap: 8, marginTop: 8, fontSize: fs(12), color: tb.ink2 }}>
            <div>Remaining<div className="tb-num" style={{ color: tb.ink1 }}>{dollars(status.remainingCents)}</div></div>
            <div>Days remaining<div className="tb-num" style={{ color: tb.ink1 }}>{status.daysRemaining ?? "—"}</div>{!goal.targetDate && <div>No target date</div>}</div>
            <div>Required pace<div className="tb-num" style={{ color: tb.ink1 }}>{perDay(status.requiredDailyPaceCents)}</div></div>
            <div>Observed pace<div className="tb-num" style={{ color: tb.ink1 }}>{perDay(status.observedPaceCentsPerDay)}</div></div>
          </div>
        </div>
      )}
      {editing && (
        <fetcher.Form method="post" onSubmit={() => setTimeout(() => setEditing(false), 0)} style={{ display: "flex", gap: 10, marginTop: 12, alignItems: "flex-end", flexWrap: "wrap" }}>
          <input type="hidden" name="intent" value="update" />
          <input type="hidden" name="id" value={goal.id} />
          <label style={field}>Name<input name="name" defaultValue={goal.name} style={input} /></label>
          <label style={field}>Target ($)<input name="targetDollars" defaultValue={String(goal.targetAmountCents / 100)} style={input} /></label>
          <label style={field}>Target date<input name="targetDate" type="date" defaultValue={goal.targetDate ?? ""} style={input} /></label>
          <button type="button" style={btn} onClick={() => setEditing(false)}>Cancel</button>
          <button type="submit" style={primary}>Save</button>
        </fetcher.Form>
      )}
      {goal.progressSource === "manual" && !archived && (
        <div style={{ marginTop: 12 }}>
          <button type="button" style={btn} onClick={() => setSnapping(!snapping)}>{snapping ? "Cancel snapshot" : "Add snapshot"}</button>
          {snapping && (
            <fetcher.Form method="post" style={{ display: "flex", gap: 10, marginTop: 8, alignItems: "flex-end" }}>
              <input type="hidden" name="intent" value="snapshot" />
              <input type="hidden" name="goalId" value={goal.id} />
              <label style={field}>Balance ($)<input name="balanceDollars" required placeholder="2500.00" inputMode="decimal" style={input} /></label>
              <label style={field}>As of<input name="asOfDate" type="date" defaultValue={localDateKey()} style={input} /></label>
              <button type="submit" style={primary}>Save snapshot</button>
            </fetcher.Form>
          )}
        </div>
      )}
      {goal.progressSource === "manual" && snapshots.length > 0 && (
        <details style={{ marginTop: 10, fontSize: fs(12), color: tb.ink2 }}>
          <summary style={{ cursor: "pointer" }}>{snapshots.length} snapshot{snapshots.length === 1 ? "" : "s"} recorded</summary>
          <ul aria-label={`${goal.name} snapshots`} style={{ listStyle: "none", padding: 0, margin: "6px 0 0" }}>
            {[...snapshots].reverse().map((s) => (
              <li key={s.id} data-snapshot-id={s.id} style={{ display: "flex", justifyContent: "space-between", alignItems: "center", padding: "4px 0", borderTop: `1px solid ${tb.borderRow}` }}>
                <span className="tb-num" style={{ color: tb.ink1 }}>{s.asOfDate} · {dollars(s.balanceCents)}{s.note ? <span style={{ color: tb.ink2 }}> · {s.note}</span> : null}</span>
                <button type="button" style={btn} disabled={busy} aria-label={`Remove the ${s.asOfDate} snapshot of ${goal.name}`}
                  onClick={() => window.confirm(`Remove the ${s.asOfDate} snapshot (${dollars(s.balanceCents)})?`) && submit("snapshot_delete", { goalId: goal.id, snapshotId: String(s.id) })}>Remove</button>
              </li>
            ))}
          </ul>
        </details>
      )}
    </Card>
  );
}

export function SavingsGoalsPage() {
  const { goals, accounts, statuses, snapshots, includeArchived } = useLoaderData<typeof savingsGoalsLoader>();
  const [creating, setCreating] = useState(false);
  const t = totals(goals, statuses);
  const archived = goals.filter((g) => g.archivedAt).length;
  const summary = `${t.active} active goal${t.active === 1 ? "" : "s"}${archived > 0 ? `, ${archived} archived` : ""}.`;
  return (
    <SurfacePage eyebrow="Savings Goals" title={<>What you're saving <em>toward</em></>} summary={summary}>
      {t.active > 0 && (
        <StatTiles tiles={[
          { label: "Total saved", value: dollars(t.saved), sub: t.target === 0 ? "no targets set" : `${Math.round((t.saved / t.target) * 100)}% of all targets`, tone: "emerald" },
          { label: "Still needed", value: dollars(Math.max(0, t.target - t.saved)), sub: "across active goals", tone: "teal" },
          { label: "On track", value: t.measured === 0 ? "—" : t.onTrack, sub: t.measured === 0 ? "no goal's pace can be measured yet" : `of ${t.measured} goal${t.measured === 1 ? "" : "s"} with a pace to measure`, tone: "ink" },
          { label: "Behind pace", value: t.behind, sub: t.behind === 0 ? "all on track" : t.behind === 1 ? "goal drifting" : "goals drifting", tone: t.behind === 0 ? "emerald" : "amber" },
        ]} />
      )}
      <div style={{ display: "flex", gap: 10, marginTop: 16, alignItems: "center" }}>
        <Link to={includeArchived ? "/savings-goals" : "/savings-goals?archived=1"} style={{ color: tb.ink1, fontSize: fs(13), textDecoration: "underline" }}>{includeArchived ? "Hide archived" : "Show archived"}</Link>
        <button type="button" style={primary} onClick={() => setCreating(!creating)}>{creating ? "Close form" : "New goal"}</button>
      </div>
      {creating && <CreateForm accounts={accounts} onDone={() => setCreating(false)} />}
      {goals.length === 0 ? (
        <Card style={{ marginTop: 16 }}>
          <h2 style={{ fontFamily: tb.serif, fontWeight: 400, margin: 0 }}>No savings goals yet</h2>
          <p style={{ color: tb.ink2, fontSize: fs(14) }}>Define an emergency fund, vacation pot, or down-payment target and Tobrink will track progress against the deadline.</p>
          <button type="button" style={primary} onClick={() => setCreating(true)}>New goal</button>
        </Card>
      ) : (
        goals.map((g) => <GoalCard key={g.id} goal={g} status={statuses[g.id]} accounts={accounts} snapshots={snapshots[g.id] ?? []} />)
      )}
    </SurfacePage>
  );
}
