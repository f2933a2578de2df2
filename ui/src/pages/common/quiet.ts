// Recomputing calls: wait a quiet period after the last change, cancel the pending
// timer on the next change, and drop a reply that a newer request overtook.
import { useEffect, useRef, useState } from "react";

export interface Quiet<T> {
  value: T | null;
  running: boolean;
  error: unknown;
}

// `start` gives the request for the current inputs, or null to clear. `key` is compared
// as JSON, so callers pass the arguments themselves.
export function useQuietRequest<T>(key: unknown, delayMs: number, start: () => Promise<T> | null, onError?: (e: unknown) => void, skip = false): Quiet<T> {
  const [state, setState] = useState<Quiet<T>>({ value: null, running: false, error: null });
  const seq = useRef(0);
  const keyText = JSON.stringify(key ?? null);
  useEffect(() => {
    const id = ++seq.current;
    if (skip) return;
    const timer = setTimeout(() => {
      const p = start();
      if (!p) {
        setState({ value: null, running: false, error: null });
        return;
      }
      setState((s) => ({ ...s, running: true }));
      p.then(
        (value) => {
          if (id === seq.current) setState({ value, running: false, error: null });
        },
        (error) => {
          if (id !== seq.current) return;
          setState({ value: null, running: false, error });
          onError?.(error);
        },
      );
    }, delayMs);
    return () => clearTimeout(timer);
    // The key is the request's inputs.
  }, [keyText, skip]);
  return state;
}

// A save that follows the last change by `delayMs`, never the first display.
export function useQuietSave(key: unknown, delayMs: number, save: () => void, enabled = true): void {
  const first = useRef(true);
  const pending = useSendOnLeave();
  const keyText = JSON.stringify(key ?? null);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    if (!enabled) {
      pending.current = null;
      return;
    }
    pending.current = save;
    const t = setTimeout(() => {
      pending.current = null;
      save();
    }, delayMs);
    return () => clearTimeout(t);
  }, [keyText, enabled]);
}

// The save still waiting out its quiet period, sent at once when the page goes: a change
// made just before leaving is kept. Set it when the wait starts, clear it when it ends.
export function useSendOnLeave() {
  const pending = useRef<(() => void) | null>(null);
  useEffect(
    () => () => {
      const send = pending.current;
      pending.current = null;
      send?.();
    },
    [],
  );
  return pending;
}
