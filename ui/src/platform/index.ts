export { invoke, listen, once, emit, installBridge, type EventCallback, type Invoke, type UnlistenFn } from "./bridge";
export { openUrl } from "./opener";
export { check, Update, type DownloadEvent, type UpdateInfo } from "./updater";
export { getCurrent, onOpenUrl } from "./deep-link";
