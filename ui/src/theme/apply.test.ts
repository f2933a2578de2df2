// @vitest-environment happy-dom
import { expect, test } from "vitest";

import { APPEARANCE_EVENT, readAppearance, saveAppearance, saveTypography, subscribeAppearance } from "./appearance";

test("saving the light theme switches the root at once and fires one event", () => {
  const seen: unknown[] = [];
  const off = subscribeAppearance((a) => seen.push(a.theme));
  const a = { theme: "light" as const, calmer: true, auroraIntensity: 0, showGrain: false };
  saveAppearance(a);
  off();
  const root = document.documentElement;
  expect([root.getAttribute("data-theme"), root.style.colorScheme, root.getAttribute("data-calmer")]).toEqual(["light", "light", "on"]);
  expect(seen).toEqual(["light"]);
  expect(readAppearance()).toEqual(a);
  saveTypography({ scale: 1.2, family: "serif-display" });
  expect([root.style.getPropertyValue("--tb-font-scale"), root.getAttribute("data-tb-font-family")]).toEqual(["1.2", "serif-display"]);
  localStorage.setItem("tobrink.v2.appearance", "{not json");
  expect(readAppearance().theme).toBe("system");
  expect(APPEARANCE_EVENT).toBe("tobrink:appearance-changed");
});
