// The pace of a savings goal in words, from the status the core computed for it: one
// rule for the dashboard and the goals page, and a reason when the pace is unknown.
export type PaceTone = "emerald" | "teal" | "amber" | "rose" | "ink3";

export function goalPaceText(onTrack: string | null | undefined, hasTargetDate: boolean): { word: string; tone: PaceTone } {
  switch (onTrack) {
    case "met": return { word: "target reached", tone: "emerald" };
    case "ahead": return { word: "ahead of pace", tone: "emerald" };
    case "on_track": return { word: "on pace", tone: "teal" };
    case "behind": return { word: "behind pace", tone: "amber" };
    case "off_track": return { word: "off pace", tone: "rose" };
    default:
      return { word: hasTargetDate ? "pace unknown: too little progress in the last 90 days to measure" : "pace unknown: no target date", tone: "ink3" };
  }
}
