import { describe, expect, test } from "vitest";

import { parseAppearance, parseTypography, scaledFontSize, shownTheme, type Appearance } from "./appearance";
import { auroraIntensity } from "../shell/Decorations";

describe("stored appearance and typography", () => {
  test.each([
    [{ theme: "Light" }, { theme: "system", calmer: false, auroraIntensity: 0.2, showGrain: false }],
    [{ theme: "dark" }, { theme: "dark", calmer: false, auroraIntensity: 0.2, showGrain: false }],
    [{ theme: "light", calmer: "yes", auroraIntensity: 1.5, showGrain: true }, { theme: "light", calmer: false, auroraIntensity: 0.2, showGrain: true }],
    [{ auroraIntensity: 0, calmer: true }, { theme: "system", calmer: true, auroraIntensity: 0, showGrain: false }],
    [null, { theme: "system", calmer: false, auroraIntensity: 0.2, showGrain: false }],
  ])("appearance %j", (stored, want) => {
    expect(parseAppearance(stored as Record<string, unknown> | null)).toEqual(want);
  });

  // Unchosen, the theme is the desktop's in the desktop window, and dark in a browser.
  test.each([
    ["system", true, true, "dark"],
    ["system", true, false, "light"],
    ["system", false, false, "dark"],
    ["light", true, true, "light"],
    ["dark", true, false, "dark"],
  ] as const)("theme %s, desktop window %s, desktop dark %s shows %s", (theme, desktop, dark, want) => {
    const win = { webkit: desktop ? { messageHandlers: { tobrink: {} } } : undefined, matchMedia: () => ({ matches: dark }) };
    const a: Appearance = { theme, calmer: false, auroraIntensity: 0.2, showGrain: false };
    expect(shownTheme(a, win as never)).toBe(want);
  });

  test.each([
    [{ scale: 1.5 }, 1],
    [{ scale: 0.85 }, 0.85],
    [{ scale: 1.4, family: "serif-display" }, 1.4],
    [{ scale: "1.2" }, 1],
  ])("typography %j has scale %d", (stored, scale) => {
    expect(parseTypography(stored).scale).toBe(scale);
  });

  test("sizes scale with the font factor", () => {
    expect(scaledFontSize(13)).toBe("calc(13px * var(--tb-font-scale, 1))");
    expect(scaledFontSize("clamp(32px, 4.2vw, 52px)")).toBe("calc(clamp(32px, 4.2vw, 52px) * var(--tb-font-scale, 1))");
  });

  test.each([["off", 0], ["hero", 1], [1.7, 1], [-1, 0], [NaN, 0.2], [undefined, 0.2]] as const)("aurora intensity %j is %d", (v, want) => {
    expect(auroraIntensity(v as never)).toBe(want);
  });
});
