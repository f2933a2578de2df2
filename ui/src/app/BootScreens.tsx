// What the main window shows while the database opens, waits for the unlock window,
// or could not start; and the error element and 404 of the pages.
import { useEffect, useRef, type ReactNode } from "react";
import { Link, useLocation, useNavigate, useRouteError, isRouteErrorResponse } from "react-router";

import { SurfacePage } from "../components";
import { ipc } from "../ipc/client";
import { captureException } from "../reporting/client";
import { scaledFontSize as fs } from "../theme/appearance";
import { tb } from "../theme/tokens";
import { reloadAt } from "./boot";

function BrandFrame({ primary, secondary, children }: { primary: string; secondary?: string; children?: ReactNode }) {
  return (
    <main style={{ minHeight: "100vh", display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 14, padding: 32, textAlign: "center", background: tb.canvas, boxSizing: "border-box" }}>
      <h1 style={{ fontFamily: tb.serif, fontSize: fs(32), fontWeight: 400, letterSpacing: "-0.02em", margin: 0 }}>Tobrink</h1>
      <p style={{ fontSize: fs(16), color: tb.ink1, maxWidth: 480, margin: 0 }}>{primary}</p>
      {secondary && <p style={{ fontSize: fs(14), color: tb.ink2, maxWidth: 480, margin: 0 }}>{secondary}</p>}
      {children}
    </main>
  );
}

function RetryButton() {
  return (
    <button type="button" onClick={() => reloadAt("/")}
      style={{ background: tb.emeraldDeep, color: tb.emeraldDeepInk, padding: "9px 18px", borderRadius: 8, fontWeight: 600, fontSize: fs(13), border: "none", cursor: "pointer" }}>
      Retry
    </button>
  );
}

export function BootLoadingScreen() {
  return <BrandFrame primary="Opening encrypted database…" />;
}

export function UnlockPendingPage() {
  // The unlock window focuses this one once it has opened the database: look again
  // then, instead of waiting for Retry.
  useEffect(() => {
    let moved = false;
    const onFocus = () => {
      ipc
        .db_status()
        .then((s) => {
          if (!moved && s?.state !== "needs_unlock") {
            moved = true;
            reloadAt("/");
          }
        })
        // Retry below still looks again; a failed look on focus only waits for it.
        .catch((e) => console.warn("Checking the database on focus failed; waiting for Retry", e));
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, []);
  return (
    <BrandFrame primary="Tobrink is waiting for you to unlock the database." secondary="Use the unlock window to enter your password, then click Retry below.">
      <RetryButton />
    </BrandFrame>
  );
}

export function BootErrorScreen() {
  const error = useRouteError();
  const last = useRef<unknown>(undefined);
  useEffect(() => {
    if (error == null || error === last.current) return;
    last.current = error;
    captureException(error, { tags: { boundary: "boot" } }, "BootError: ");
  }, [error]);
  return (
    <BrandFrame primary="Tobrink couldn't finish starting up.">
      <RetryButton />
    </BrandFrame>
  );
}

export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (isRouteErrorResponse(error)) return `${error.status} ${error.statusText}`;
  if (error instanceof Error) return error.message || "internal_error";
  return String(error);
}

export function RouteErrorBoundary({ surface }: { surface?: string }) {
  const error = useRouteError();
  const navigate = useNavigate();
  const last = useRef<unknown>(undefined);
  const text = errorText(error);
  useEffect(() => {
    if (error === last.current) return;
    last.current = error;
    console.error("RouteErrorBoundary caught:", error);
    captureException(error, { tags: { boundary: "route", surface: surface ?? "" } }, "RouteError: ");
  }, [error, surface]);
  const button = { padding: "8px 14px", borderRadius: 8, border: `1px solid ${tb.border}`, background: tb.surface, color: tb.ink1, cursor: "pointer", fontSize: fs(13) };
  return (
    <div role="alert" style={{ maxWidth: 640, margin: "48px auto", padding: 24, borderRadius: 16, border: `1px solid color-mix(in srgb, ${tb.rose} 40%, transparent)`, background: tb.canvasElevated }}>
      <div style={{ fontFamily: tb.mono, fontSize: fs(10), letterSpacing: "0.1em", color: tb.rose }}>Something didn't load</div>
      <h1 style={{ fontFamily: tb.serif, fontWeight: 400, fontSize: fs(28), margin: "8px 0" }}>
        Couldn't load <em>{surface ?? "this page"}</em>.
      </h1>
      <p style={{ color: tb.ink2, fontSize: fs(14) }}>Something hiccupped fetching the data for this surface. The rest of Tobrink is unaffected — retry just this page, or head back to the dashboard.</p>
      <pre style={{ fontFamily: tb.mono, fontSize: fs(12), color: tb.ink2, whiteSpace: "pre-wrap" }}>{text}</pre>
      <div style={{ display: "flex", gap: 8 }}>
        <button type="button" style={button} onClick={() => navigate(0)}> Retry</button>
        <button type="button" style={button} onClick={() => navigate("/dashboard")}> Dashboard</button>
      </div>
    </div>
  );
}

export function NotFoundPage() {
  const { pathname } = useLocation();
  return (
    <SurfacePage eyebrow="404" title={<>That page doesn't <em>exist</em></>} summary={<>There's no page at {pathname}. Use the sidebar to find what you need.</>}>
      <Link to="/dashboard" style={{ color: tb.emerald, textDecoration: "underline", fontSize: fs(14) }}>Back to the dashboard</Link>
    </SurfacePage>
  );
}
