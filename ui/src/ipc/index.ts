export { invokeCommand, ipc } from "./client";
export { classifyIpcError, reportIpcError, IpcError, splitFailure } from "./errors";
export { pushToast, dismissToast, pauseToast, resumeToast, subscribeToasts, getToasts, type Toast } from "./toasts";
export { normalizeLFundName } from "./lfund";
