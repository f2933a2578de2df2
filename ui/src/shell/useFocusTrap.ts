// Keeps keyboard focus inside a modal surface while it is open, and gives it back after.
import { useEffect, type RefObject } from "react";

const CANDIDATES =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), audio[controls], video[controls], [contenteditable]:not([contenteditable="false"])';

export function focusableIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(CANDIDATES)].filter((el) => {
    if (el.hidden || el.closest('[aria-hidden="true"], [inert]')) return false;
    return el.offsetParent !== null || getComputedStyle(el).position === "fixed";
  });
}

export function useFocusTrap(
  container: RefObject<HTMLElement | null>,
  { enabled = true, initial, skipInitialFocus = false }: { enabled?: boolean; initial?: RefObject<HTMLElement | null>; skipInitialFocus?: boolean } = {},
) {
  useEffect(() => {
    if (!enabled) return;
    const remembered = document.activeElement as HTMLElement | null;
    const timer = skipInitialFocus
      ? null
      : setTimeout(() => {
          const c = container.current;
          if (!c) return;
          (initial?.current ?? focusableIn(c)[0] ?? c).focus();
        }, 0);
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Tab") return;
      const c = container.current;
      if (!c) return;
      const items = focusableIn(c);
      const active = document.activeElement as HTMLElement | null;
      if (items.length === 0) {
        e.preventDefault();
        c.focus();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      if (!active || !c.contains(active)) {
        e.preventDefault();
        first.focus();
      } else if (e.shiftKey && (active === first || active === c)) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && active === last) {
        e.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => {
      if (timer) clearTimeout(timer);
      document.removeEventListener("keydown", onKey);
      if (remembered && document.contains(remembered)) remembered.focus();
    };
  }, [enabled, container, initial, skipInitialFocus]);
}
