// One running hosted-link flow per button; leaving the page cancels it.
import { useCallback, useEffect, useRef, useState } from "react";

import { hostedLinkFlow, type Cancel, type FlowRequest } from "./link";

export function useLinkFlow() {
  const handle = useRef<Cancel | null>(null);
  const [running, setRunning] = useState(false);
  useEffect(
    () => () => {
      if (handle.current) handle.current.cancelled = true;
    },
    [],
  );
  const start = useCallback((req: Omit<FlowRequest, "cancel">) => {
    if (handle.current && !handle.current.cancelled) return;
    const cancel: Cancel = { cancelled: false };
    handle.current = cancel;
    setRunning(true);
    void hostedLinkFlow({ ...req, cancel }).finally(() => {
      if (handle.current === cancel) {
        handle.current = null;
        if (!cancel.cancelled) setRunning(false);
      }
    });
  }, []);
  return { running, start };
}
