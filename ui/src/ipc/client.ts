// The one road from the main window's pages to the core: a breadcrumb, then the
// command through the webview bridge. The wrappers only shape the arguments object;
// a failed call rejects with the command's error text and is neither caught nor retried.
import { invoke } from "../platform/bridge";
import { addBreadcrumb } from "../reporting/client";
import { CATALOGUE, type CommandName, type Envelope, type EnvelopeOf } from "./catalogue";
import type { CommandArgs } from "./command_args";
import type { Replies } from "./replies";

export type Args = Record<string, unknown>;

export function invokeCommand<T = unknown>(command: string, args?: Args): Promise<T> {
  addBreadcrumb({ category: "ipc", message: command, level: "info" });
  return invoke<T>(command, args ?? {});
}

type Value = Record<string, unknown> | undefined;
const has = (v: Value, k: string) => v !== undefined && v !== null && Object.prototype.hasOwnProperty.call(v, k) && v[k] !== undefined;
const field = (v: Value, k: string) => (has(v, k) ? v![k] : null);

// The arguments object a wrapper sends for the caller's value.
export function envelope(kind: Envelope, value: unknown): Args {
  const v = (value ?? undefined) as Value;
  switch (kind) {
    case "none":
      return {};
    case "flat":
      return (v ?? {}) as Args;
    case "flat?":
      return (v ?? {}) as Args;
    case "args":
      return { args: value };
    case "args?":
      return { args: value ?? {} };
    case "filter":
      return { filter: field(v, "filter") };
    case "includeArchived":
      return { includeArchived: field(v, "includeArchived") };
    case "includeRealized":
      return { includeRealized: field(v, "includeRealized") };
    case "limit":
      return { limit: field(v, "limit") };
    case "input":
      return { input: value };
    case "contributionLimits":
      return { year: field(v, "year"), ageAtEndOfYear: field(v, "ageAtEndOfYear") };
    case "plaidItems":
      return has(v, "includeDisconnected") ? { args: { includeDisconnected: v!.includeDisconnected } } : {};
    case "plaidSync":
      return has(v, "resetCursor") ? { args: value } : {};
    case "plaidLinkToken":
      return ["itemId", "accountSelectionEnabled", "redirectUri", "hosted"].some((k) => has(v, k)) ? { args: value } : {};
    case "argsInputs":
      return { args: { inputs: value } };
    case "argsEstimates":
      return { args: { estimates: value } };
    case "argsInfo":
      return { args: { info: value } };
    case "annuitySupplement":
      return {
        args: {
          retirementAge: field(v, "retirementAge"),
          yearsOfService: field(v, "yearsOfService"),
          mraYears: field(v, "mraYears"),
          retirementType: field(v, "retirementType"),
          ssPiaAt62Dollars: field(v, "ssPiaAt62Dollars"),
          ...(has(v, "category") ? { category: field(v, "category") } : {}),
          ...(has(v, "civilianYearsOfService") ? { civilianYearsOfService: field(v, "civilianYearsOfService") } : {}),
          ...(has(v, "system") ? { system: field(v, "system") } : {}),
        },
      };
    case "argsOrNull":
      return { args: value ?? null };
    case "argsWhenGiven":
      return value === undefined ? {} : { args: value };
  }
}

type Wire<N extends CommandName> = CommandArgs[N];
type Inner<W> = W extends { args?: infer A } ? Exclude<A, null | undefined> : never;
type Picked<W, K extends keyof W> = { [P in K]?: W[P] | null };

// What the caller hands a wrapper, by how the wrapper shapes it; `undefined` in the
// type makes the value optional. The named envelopes spell the keys the core reads
// inside `args`, which the table gives only as an object.
type ValueFor<K extends Envelope, W> = K extends "none"
  ? undefined
  : K extends "flat"
    ? W
    : K extends "flat?"
      ? W | undefined
      : K extends "args"
        ? Inner<W>
        : K extends "args?" | "argsWhenGiven"
          ? Inner<W> | undefined
          : K extends "argsOrNull"
            ? Inner<W> | null | undefined
            : K extends "filter"
              ? Picked<W, "filter" & keyof W> | undefined
              : K extends "includeArchived"
                ? Picked<W, "includeArchived" & keyof W> | undefined
                : K extends "includeRealized"
                  ? Picked<W, "includeRealized" & keyof W> | undefined
                  : K extends "limit"
                    ? Picked<W, "limit" & keyof W> | undefined
                    : K extends "input"
                      ? W extends { input: infer I } ? I : never
                      : K extends "contributionLimits"
                        ? { year?: number | null; ageAtEndOfYear?: number | null }
                        : K extends "plaidItems"
                          ? { includeDisconnected?: boolean } | undefined
                          : K extends "plaidSync"
                            ? { resetCursor?: boolean } | undefined
                            : K extends "plaidLinkToken"
                              ? { itemId?: string | null; accountSelectionEnabled?: boolean; redirectUri?: string | null; hosted?: boolean } | undefined
                              : K extends "argsInputs" | "argsEstimates" | "argsInfo"
                                ? object
                                : K extends "annuitySupplement"
                                  ? {
                                      retirementAge?: number | null;
                                      yearsOfService?: number | null;
                                      mraYears?: number | null;
                                      retirementType?: string | null;
                                      ssPiaAt62Dollars?: number | null;
                                      category?: string;
                                      civilianYearsOfService?: number;
                                      system?: string;
                                    }
                                  : never;

export type CommandValue<N extends CommandName> = ValueFor<EnvelopeOf<N>, Wire<N>>;
export type CommandReply<N extends CommandName> = Replies[N];
export type Wrapper<N extends CommandName> = undefined extends CommandValue<N>
  ? (value?: CommandValue<N>) => Promise<CommandReply<N>>
  : (value: CommandValue<N>) => Promise<CommandReply<N>>;
export type Client = { readonly [N in CommandName]: Wrapper<N> };

// One wrapper per command of the catalogue: `ipc.trends_summary({startDate, …})`.
export const ipc: Client = Object.freeze(
  Object.fromEntries(CATALOGUE.map(([name, kind]) => [name, (value?: unknown) => invokeCommand(name, envelope(kind, value))])),
) as Client;
