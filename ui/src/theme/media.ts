// The window width at which the shell and the dashboard switch to their wide layout.
import { useEffect, useState } from "react";

export const WIDE_QUERY = "(min-width: 1200px)";

// Whether the media query matches, followed as the window changes; true where the
// webview has no matchMedia.
export function useMediaQuery(query: string): boolean {
  const [on, setOn] = useState(() => window.matchMedia?.(query).matches ?? true);
  useEffect(() => {
    const m = window.matchMedia?.(query);
    if (!m) return;
    const change = () => setOn(m.matches);
    m.addEventListener("change", change);
    return () => m.removeEventListener("change", change);
  }, [query]);
  return on;
}
