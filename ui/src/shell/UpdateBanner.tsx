// Offers a signed update; dismissing skips that version.
import { Download, X } from "lucide-react";
import { useState } from "react";

import { formatUpdateProgress, type UpdateOffer } from "../platform/updateClient";
import { KEYS, writeLocal } from "../theme/storage";
import { scaledFontSize as fs } from "../theme/appearance";
import { tb } from "../theme/tokens";

export function UpdateBanner({ offer, onDismissed }: { offer: UpdateOffer; onDismissed: () => void }) {
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const install = async () => {
    setInstalling(true);
    setFailure(null);
    try {
      await offer.downloadAndInstall((p) => setProgress(formatUpdateProgress(p)));
    } catch (e) {
      setInstalling(false);
      setFailure(e instanceof Error ? e.message : String(e));
    }
  };
  return (
    <div style={{ position: "sticky", top: 0, zIndex: 30, background: tb.emeraldDeep, color: tb.emeraldDeepInk, padding: "10px 18px", fontSize: fs(13), display: "flex", alignItems: "center", gap: 10 }}>
      <Download size={14} aria-hidden="true" />
      <b>Tobrink {offer.version} is available</b>
      <span>you're on {offer.currentVersion}</span>
      {installing && progress && <span>· {progress}</span>}
      {failure && <span>· failed: {failure}</span>}
      <span style={{ flex: 1 }} />
      <button type="button" disabled={installing} onClick={() => void install()} style={{ background: tb.emeraldDeepInk, color: tb.emeraldDeep, border: "none", borderRadius: 6, padding: "5px 10px", fontWeight: 600, cursor: "pointer" }}>{installing ? "Installing…" : "Install + restart"}</button>
      <button type="button" disabled={installing} aria-label="Dismiss update banner" title="Dismiss · we'll skip this version until the next release"
        onClick={() => { writeLocal(KEYS.updateDismissedPrefix + offer.version, "1"); onDismissed(); }}
        style={{ background: "transparent", border: "none", color: "inherit", cursor: "pointer" }}><X size={14} aria-hidden="true" /></button>
    </div>
  );
}
