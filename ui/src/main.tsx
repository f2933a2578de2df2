// Entry of the main window: the bridge, the style sheet and the router.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createBrowserRouter, RouterProvider } from "react-router";

import { showSetupWhenUnacknowledged } from "./firstRun";
import { installBridge } from "./platform/bridge";
import { ShellPlaceholder } from "./ShellPlaceholder";
import "./styles.css";

installBridge(window);
void showSetupWhenUnacknowledged();

// The area pages and their loaders join this table as they are built.
const router = createBrowserRouter([{ path: "*", element: <ShellPlaceholder /> }]);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <RouterProvider router={router} />
  </StrictMode>,
);
