// Short messages for the shell's toast host. Lives for the page: counter, list and
// timers start empty at each document load.
export type ToastKind = "info" | "success" | "warning" | "error";

export interface Toast {
  readonly id: string;
  readonly kind: ToastKind;
  readonly title: string;
  readonly message?: string;
  readonly ttlMs: number;
  readonly createdAt: number;
}

export interface ToastRequest {
  kind?: ToastKind;
  title: string;
  message?: string;
  ttlMs?: number;
}

export const MIN_TOAST_MS = 4500;
export const MIN_RESUME_MS = MIN_TOAST_MS / 2;

interface TimerEntry {
  timer: ReturnType<typeof setTimeout> | null;
  remaining: number;
  startedAt: number;
}

let counter = 0;
let list: readonly Toast[] = Object.freeze([]);
const timers = new Map<string, TimerEntry>();
const listeners = new Set<(toasts: readonly Toast[]) => void>();

function publish(next: Toast[]) {
  list = Object.freeze(next);
  for (const l of [...listeners]) l(list);
}

function startTimer(id: string, ms: number) {
  const entry: TimerEntry = { timer: null, remaining: ms, startedAt: Date.now() };
  entry.timer = setTimeout(() => dismissToast(id), ms);
  timers.set(id, entry);
}

export function effectiveTtl(ttlMs: number | undefined): number {
  const requested = ttlMs ?? 5000;
  return requested > 0 ? Math.max(requested, MIN_TOAST_MS) : 0;
}

export function pushToast(req: ToastRequest): string {
  const id = `t_${++counter}`;
  const ttlMs = effectiveTtl(req.ttlMs);
  const toast: Toast = { id, kind: req.kind ?? "info", title: req.title, message: req.message, ttlMs, createdAt: Date.now() };
  publish([...list, toast]);
  if (ttlMs > 0) startTimer(id, ttlMs);
  return id;
}

export function dismissToast(id: string): void {
  if (!list.some((t) => t.id === id)) return;
  const entry = timers.get(id);
  if (entry?.timer) clearTimeout(entry.timer);
  timers.delete(id);
  publish(list.filter((t) => t.id !== id));
}

export function pauseToast(id: string): void {
  const entry = timers.get(id);
  if (!entry || !entry.timer) return;
  clearTimeout(entry.timer);
  entry.timer = null;
  entry.remaining = Math.max(0, entry.remaining - (Date.now() - entry.startedAt));
}

export function resumeToast(id: string): void {
  const entry = timers.get(id);
  if (!entry || entry.timer || entry.remaining <= 0) return;
  const ms = Math.max(entry.remaining, MIN_RESUME_MS);
  entry.remaining = ms;
  entry.startedAt = Date.now();
  entry.timer = setTimeout(() => dismissToast(id), ms);
}

export function subscribeToasts(listener: (toasts: readonly Toast[]) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function getToasts(): readonly Toast[] {
  return list;
}

// For tests: a fresh store, as at a document load.
export function resetToastsForTests(): void {
  for (const e of timers.values()) if (e.timer) clearTimeout(e.timer);
  timers.clear();
  counter = 0;
  list = Object.freeze([]);
  listeners.clear();
}
