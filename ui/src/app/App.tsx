// The application module: route table and shell, rendered on the root element.
import { StrictMode } from "react";
import { createRoot, type ErrorInfo } from "react-dom/client";
import { createBrowserRouter, RouterProvider } from "react-router";

import { captureException } from "../reporting/client";
import { installPageLinks } from "./links";
import { routes } from "./routes";

const report = (error: unknown, info: ErrorInfo) =>
  captureException(error, { tags: { boundary: "react-root" }, extra: info.componentStack ? { componentStack: info.componentStack } : {} }, "Render error: ");

export function renderApp(root: HTMLElement) {
  const router = createBrowserRouter(routes);
  void installPageLinks((to) => router.navigate(to));
  createRoot(root, { onUncaughtError: report, onCaughtError: report }).render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
}
