// How a loader reads what its page can still be shown without. A failed read gives the
// fallback and says so under its context: as an error toast for a read the user must
// know is missing, or in the console for an optional one the page shows as empty.
import { reportIpcError } from "./errors";

export type Absence = "report" | "optional";

export function readOr<T, F>(read: Promise<T>, fallback: F, context: string, absence: Absence = "report"): Promise<NonNullable<T> | F> {
  return read.then(
    (v) => v ?? fallback,
    (e) => {
      if (absence === "optional") console.warn(`${context} failed; showing none`, e);
      else reportIpcError(e, context);
      return fallback;
    },
  );
}
