// Settings of the page build (VITE_ variables at build time). None names an outside
// service by default; what is unset reads as such on the pages.
const env = (import.meta.env ?? {}) as Record<string, string | undefined>;
const text = (k: string) => (env[k] ?? "").trim();

export const SETTINGS = {
  relayHost: text("VITE_TOBRINK_RELAY_HOST"),
  supportEmail: text("VITE_TOBRINK_SUPPORT_EMAIL"),
  emailPlaceholder: text("VITE_TOBRINK_EMAIL_PLACEHOLDER") || "you@example.com",
  fiduciaryUrl: text("VITE_TOBRINK_FIDUCIARY_URL") || "https://www.consumerfinance.gov/",
  ownerNotice: text("VITE_TOBRINK_OWNER_NOTICE") || "Tobrink",
};

export const NOT_CONFIGURED = "not configured";
export const supportAddress = () => SETTINGS.supportEmail || "the support address of your build";
