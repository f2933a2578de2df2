// What the retirement plan keeps of its own past: the saved valuations the Retirement
// page compares, the what-if runs, and the TSP outlook's stored simulations.
import { useFetcher } from "react-router";

import { formatCents, formatSignedCents } from "../../format/money";
import { scaledFontSize as fs } from "../../theme/appearance";
import { tb } from "../../theme/tokens";
import { Btn, P, Section } from "./ui";
import type { TwinWhatIf } from "../../ipc/replies";
export type { TwinWhatIf } from "../../ipc/replies";

export interface TwinValuation { id: number | string; snapshotAt: string; outputs?: { totalPvCents?: number } }

const when = (t: string) => t.slice(0, 16).replace("T", " ");
const row = { display: "flex", justifyContent: "space-between", alignItems: "center", gap: 12, padding: "6px 0", borderTop: `1px solid ${tb.borderRow}`, fontSize: fs(13) } as const;

export function TwinHistorySection({ valuations, whatIfs }: { valuations: TwinValuation[]; whatIfs: TwinWhatIf[] }) {
  const fetcher = useFetcher();
  const busy = fetcher.state !== "idle";
  const submit = (fields: Record<string, string>) => fetcher.submit(fields, { method: "post" });
  return (
    <Section title="Retirement plan history">
      <P>Each time your retirement inputs change, the plan's value is saved so the Retirement page can tell you what moved. Delete a saved valuation or what-if you no longer want compared.</P>
      <h3 style={{ fontSize: fs(14), margin: "12px 0 4px" }}>Saved valuations</h3>
      {valuations.length === 0 ? <P>None saved yet.</P> : (
        <ul aria-label="Saved valuations" style={{ listStyle: "none", padding: 0, margin: 0 }}>
          {valuations.map((v) => (
            <li key={String(v.id)} data-valuation-id={String(v.id)} style={row}>
              <span className="tb-num">{when(v.snapshotAt)} · {v.outputs?.totalPvCents != null ? formatCents(v.outputs.totalPvCents) : "—"}</span>
              <Btn tone="rose" disabled={busy} aria-label={`Delete the valuation of ${when(v.snapshotAt)}`}
                onClick={() => window.confirm(`Delete the valuation saved ${when(v.snapshotAt)}?`) && submit({ intent: "twin_snapshot_delete", id: String(v.id) })}>Delete</Btn>
            </li>
          ))}
        </ul>
      )}
      <h3 style={{ fontSize: fs(14), margin: "16px 0 4px" }}>What-if runs</h3>
      {whatIfs.length === 0 ? <P>No what-if runs saved.</P> : (
        <ul aria-label="What-if runs" style={{ listStyle: "none", padding: 0, margin: 0 }}>
          {whatIfs.map((w) => (
            <li key={w.id} data-whatif-id={w.id} style={row}>
              <span className="tb-num">{when(w.runAt)} · {w.delta?.totalPvCents != null ? `${formatSignedCents(w.delta.totalPvCents)} against the plan` : "—"}</span>
              <Btn tone="rose" disabled={busy} aria-label={`Delete the what-if run of ${when(w.runAt)}`}
                onClick={() => window.confirm(`Delete the what-if run of ${when(w.runAt)}?`) && submit({ intent: "twin_scenario_delete", id: w.id })}>Delete</Btn>
            </li>
          ))}
        </ul>
      )}
      <h3 style={{ fontSize: fs(14), margin: "16px 0 4px" }}>TSP outlook</h3>
      <P>The outlook's range of balances is simulated once per set of inputs and kept to answer the same request again.</P>
      <Btn disabled={busy} onClick={() => submit({ intent: "twin_monte_carlo_clear_cache" })}>Clear stored simulations</Btn>
    </Section>
  );
}
