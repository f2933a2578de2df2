// A submission whose section shows its own outcome, and changes nothing another loader
// shows, carries this field: no loader reruns after it, as if the page had called the
// core itself.
import type { ShouldRevalidateFunctionArgs } from "react-router";

export const NO_RELOAD = "noReload";

export function reloadUnlessQuiet({ formData, defaultShouldRevalidate }: ShouldRevalidateFunctionArgs) {
  return formData?.get(NO_RELOAD) === "1" ? false : defaultShouldRevalidate;
}
