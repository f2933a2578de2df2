// Entry of the unlock page's inline script: the bridge object, then the page.
import { installBridge } from "../platform/bridge";
import { startUnlockPage } from "./unlock";

installBridge(window);
startUnlockPage(document, window);
