// The aurora behind everything and the optional grain above it.
export const AURORA_LEVELS = { off: 0, subtle: 0.2, standard: 0.5, hero: 1 } as const;

export function auroraIntensity(v: keyof typeof AURORA_LEVELS | number | undefined): number {
  if (v === undefined) return 0.2;
  if (typeof v === "string") return AURORA_LEVELS[v];
  if (!Number.isFinite(v)) return 0.2;
  return Math.min(1, Math.max(0, v));
}

const CIRCLES = [
  { token: "--tb-emerald", size: 720, opacity: 0.6, blur: 120, pos: { top: -220, left: -180 }, anim: "v2-aurora-drift-emerald", period: 26 },
  { token: "--tb-amber", size: 600, opacity: 0.45, blur: 110, pos: { top: "30%", right: -120 }, anim: "v2-aurora-drift-amber", period: 32 },
  { token: "--tb-brand-teal", size: 500, opacity: 0.4, blur: 110, pos: { bottom: -100, left: "30%" }, anim: "v2-aurora-drift-teal", period: 38 },
];

export function AuroraBackdrop({ intensity = "subtle" }: { intensity?: keyof typeof AURORA_LEVELS | number }) {
  const k = auroraIntensity(intensity);
  if (k === 0) return null;
  return (
    <div data-v2-aurora="" aria-hidden="true" style={{ position: "fixed", inset: 0, pointerEvents: "none", overflow: "hidden", zIndex: 0 }}>
      {CIRCLES.map((c) => (
        <div key={c.token} className="tb-aurora-circle"
          style={{ ...c.pos, width: c.size, height: c.size, opacity: c.opacity * k, filter: `blur(${c.blur}px)`, background: `radial-gradient(circle, var(${c.token}) 0%, transparent 60%)`, animationName: c.anim, animationDuration: `${c.period}s` }} />
      ))}
    </div>
  );
}

const NOISE = encodeURIComponent(
  `<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200"><filter id="n"><feTurbulence type="fractalNoise" baseFrequency="0.9" numOctaves="2" stitchTiles="stitch"/><feColorMatrix values="0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0.9 0"/></filter><rect width="200" height="200" filter="url(#n)"/></svg>`,
);

export function GrainOverlay({ enabled, opacity = 0.06 }: { enabled: boolean; opacity?: number }) {
  if (!enabled) return null;
  return <div data-v2-grain="" aria-hidden="true" style={{ position: "fixed", inset: 0, pointerEvents: "none", mixBlendMode: "overlay", opacity, zIndex: 1, backgroundImage: `url("data:image/svg+xml,${NOISE}")` }} />;
}
