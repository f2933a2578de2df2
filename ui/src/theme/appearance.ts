// The user's look: theme, calmer mode, background decorations and the font scale,
// kept in local storage and applied to the document root.
import { KEYS, readLocal, writeLocal } from "./storage";

export interface Appearance {
  // "system": the desktop's scheme in the desktop windows (dark in a browser).
  theme: "system" | "dark" | "light";
  calmer: boolean;
  auroraIntensity: number;
  showGrain: boolean;
}
export interface Typography {
  scale: number;
  family: "system" | "serif-display";
}

export const DEFAULT_APPEARANCE: Appearance = { theme: "system", calmer: false, auroraIntensity: 0.2, showGrain: false };
export const DEFAULT_TYPOGRAPHY: Typography = { scale: 1, family: "system" };
export const APPEARANCE_EVENT = "tobrink:appearance-changed";
export const APP_CONFIG_EVENT = "tobrink:app-config-changed";

function readJson(key: string): Record<string, unknown> | null {
  const text = readLocal(key);
  if (text === null) return null;
  try {
    const v = JSON.parse(text);
    return v && typeof v === "object" && !Array.isArray(v) ? v : null;
  } catch {
    return null;
  }
}

const inRange = (v: unknown, lo: number, hi: number) => typeof v === "number" && Number.isFinite(v) && v >= lo && v <= hi;

export function parseAppearance(v: Record<string, unknown> | null): Appearance {
  if (!v) return { ...DEFAULT_APPEARANCE };
  return {
    theme: v.theme === "light" || v.theme === "dark" ? v.theme : "system",
    calmer: v.calmer === true,
    auroraIntensity: inRange(v.auroraIntensity, 0, 1) ? (v.auroraIntensity as number) : 0.2,
    showGrain: v.showGrain === true,
  };
}

export function parseTypography(v: Record<string, unknown> | null): Typography {
  if (!v) return { ...DEFAULT_TYPOGRAPHY };
  return {
    scale: inRange(v.scale, 0.85, 1.4) ? (v.scale as number) : 1,
    family: v.family === "serif-display" ? "serif-display" : "system",
  };
}

export const readAppearance = () => parseAppearance(readJson(KEYS.appearance));
export const readTypography = () => parseTypography(readJson(KEYS.typography));

type ThemeWindow = Window & { webkit?: { messageHandlers?: { tobrink?: unknown; tobrinkTheme?: { postMessage(v: string): void } } } };
const DESKTOP_DARK = "(prefers-color-scheme: dark)";

// The scheme the pages show. In the desktop windows the program keeps prefers-color-scheme
// on the desktop's preference; a browser's own preference is not the program's, so there
// an unchosen theme stays dark.
export function shownTheme(a: Appearance, win: ThemeWindow | undefined = typeof window === "undefined" ? undefined : window): "dark" | "light" {
  if (a.theme !== "system") return a.theme;
  if (!win?.webkit?.messageHandlers?.tobrink || typeof win.matchMedia !== "function") return "dark";
  return win.matchMedia(DESKTOP_DARK).matches ? "dark" : "light";
}

export function applyAppearance(a: Appearance): void {
  if (typeof document === "undefined") return;
  const root = document.documentElement;
  // The program's own parts (dropdowns, date pickers, dialogs) follow the same choice.
  try {
    (window as ThemeWindow).webkit?.messageHandlers?.tobrinkTheme?.postMessage(a.theme);
  } catch {
    // Not the desktop window: nothing to tell.
  }
  const shown = shownTheme(a);
  root.setAttribute("data-theme", shown);
  root.style.colorScheme = shown;
  root.setAttribute("data-calmer", a.calmer ? "on" : "off");
  try {
    window.dispatchEvent(new CustomEvent(APPEARANCE_EVENT, { detail: a }));
  } catch {
    // A failing dispatch changes nothing applied.
  }
}

export function saveAppearance(a: Appearance): void {
  if (typeof window === "undefined") return;
  writeLocal(KEYS.appearance, JSON.stringify(a));
  applyAppearance(a);
}

export function subscribeAppearance(listener: (a: Appearance) => void): () => void {
  if (typeof window === "undefined") return () => {};
  const h = (e: Event) => {
    const d = (e as CustomEvent<Appearance>).detail;
    if (d) listener(d);
  };
  window.addEventListener(APPEARANCE_EVENT, h);
  return () => window.removeEventListener(APPEARANCE_EVENT, h);
}

export function applyTypography(t: Typography): void {
  if (typeof document === "undefined") return;
  const root = document.documentElement;
  root.style.setProperty("--tb-font-scale", String(t.scale));
  root.setAttribute("data-tb-font-family", t.family);
}

export function saveTypography(t: Typography): void {
  if (typeof window === "undefined") return;
  writeLocal(KEYS.typography, JSON.stringify(t));
  applyTypography(t);
}

export function scaledFontSize(size: number | string): string {
  return typeof size === "number" ? `calc(${size}px * var(--tb-font-scale, 1))` : `calc(${size} * var(--tb-font-scale, 1))`;
}

export function notifyAppConfigChanged(): void {
  if (typeof window === "undefined") return;
  window.dispatchEvent(new Event(APP_CONFIG_EVENT));
}

export function subscribeAppConfigChanged(listener: () => void): () => void {
  if (typeof window === "undefined") return () => {};
  window.addEventListener(APP_CONFIG_EVENT, listener);
  return () => window.removeEventListener(APP_CONFIG_EVENT, listener);
}

// An unchosen theme follows the desktop as it changes.
export function followDesktopTheme(win: ThemeWindow = window): void {
  if (typeof win.matchMedia !== "function") return;
  win.matchMedia(DESKTOP_DARK).addEventListener?.("change", () => {
    const a = readAppearance();
    if (a.theme === "system") applyAppearance(a);
  });
}
