// Entry of the main window: the page bootstrap, in order.
import "./styles.css";

import { installBridge } from "./platform/bridge";
import { captureException, configureReporting } from "./reporting/client";
import { installExternalLinkInterceptor } from "./reporting/links";
import { installPlaidOAuthListener } from "./reporting/plaidOAuth";
import { applyAppearance, applyTypography, followDesktopTheme, readAppearance, readTypography } from "./theme/appearance";

installBridge(window);
// 1. Page-side error reporting (nothing without a reporting address, nothing when opted out).
configureReporting();
// 2. Typography, then appearance.
applyTypography(readTypography());
applyAppearance(readAppearance());
followDesktopTheme();
// 3, 4. Outside links and the bank's OAuth hand-off.
installExternalLinkInterceptor(window);
void installPlaidOAuthListener();

// 5.
const root = document.getElementById("root");
if (!root) throw new Error("Tobrink: #root element missing from index.html");

function staticFallback(el: HTMLElement) {
  el.replaceChildren();
  const col = document.createElement("div");
  Object.assign(col.style, { minHeight: "100vh", display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: "14px", padding: "32px", fontFamily: "system-ui, sans-serif", background: "var(--tb-canvas, #0b0b0f)", color: "var(--tb-ink-1, #e8e8ea)", boxSizing: "border-box" });
  const h = document.createElement("h1");
  h.textContent = "Tobrink";
  Object.assign(h.style, { fontWeight: "400", margin: "0" });
  const p = document.createElement("p");
  p.textContent = "The app couldn't finish loading. This usually clears after restarting Tobrink.";
  const b = document.createElement("button");
  b.type = "button";
  b.textContent = "Reload";
  Object.assign(b.style, { padding: "8px 14px", borderRadius: "6px", border: "1px solid var(--tb-border, #444)", background: "var(--tb-surface-hi, #1a1a20)", color: "inherit" });
  b.addEventListener("click", () => window.location.reload());
  col.append(h, p, b);
  el.append(col);
}

// 6, 7. The application module, then the render root.
import("./app/App")
  .then(({ renderApp }) => renderApp(root))
  .catch((e) => {
    captureException(e, {}, "App chunk load failed: ");
    staticFallback(root);
  });
