// Everything the page-side error reports carry passes through here: no user folder
// names, no AI keys, no URL queries or fragments.
export const AI_KEY_PREFIX = "sk-ant-";
export const QUERY_REDACTED = " [query+hash redacted]";

const URL_TAIL = /(https?:\/\/[^\s?#"'`]*)[?#][^\s"'`]*/gi;

export function redactUrlQuery(text: string): string {
  return text.replace(URL_TAIL, (_, head: string) => head + QUERY_REDACTED);
}

// C:\Users\<name>, /Users/<name>, /home/<name>: the name segment becomes <USER>.
const WINDOWS_PROFILE = /([A-Za-z]:[\\/]+Users[\\/]+)[^\\/\s"]+/g;
const UNIX_HOME = /((?:^|[^A-Za-z0-9_.-])\/(?:Users|home)\/+)[^\\/\s"]+/g;
const AI_KEY = /sk-ant-[A-Za-z0-9_-]{20,}/g;

export function scrubText(text: string): string {
  if (!text.includes("\\Users\\") && !text.includes("/Users/") && !text.includes("/home/") && !text.includes(AI_KEY_PREFIX))
    return text;
  return text
    .replace(WINDOWS_PROFILE, "$1<USER>")
    .replace(UNIX_HOME, "$1<USER>")
    .replace(AI_KEY, `${AI_KEY_PREFIX}<REDACTED>`);
}

export function scrubDeep<T>(value: T): T {
  if (typeof value === "string") return scrubText(redactUrlQuery(value)) as T;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length; i++) value[i] = scrubDeep(value[i]);
    return value;
  }
  if (value && typeof value === "object") {
    const o = value as Record<string, unknown>;
    for (const k of Object.keys(o)) o[k] = scrubDeep(o[k]);
    return value;
  }
  return value;
}

export function redactUrlForLog(address: string, base = typeof location !== "undefined" ? location.href : "http://localhost/"): string {
  try {
    const u = new URL(address, base);
    const had = u.search !== "" || u.hash !== "" || /[?#]/.test(address);
    u.search = "";
    u.hash = "";
    return u.toString() + (had ? QUERY_REDACTED : "");
  } catch {
    const m = /^(https?:\/\/[^/?#\s]+)/i.exec(address);
    return m ? `${m[1]} [unparseable tail redacted]` : "[unparseable url]";
  }
}
