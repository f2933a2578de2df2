// Entry of the setup page's inline script: the bridge object, then the wizard.
import { installBridge } from "../platform/bridge";
import { startSetupPage } from "./setup";

installBridge(window);
startSetupPage(document, window);
