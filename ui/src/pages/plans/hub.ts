// What the hub hands its tabs.
import type { Budget, Bill, Income, IncomeMonth, LedgerRow, Planned, Skip } from "./logic";

export interface Account {
  id: string;
  name: string;
  mask?: string | null;
  type?: string;
}
export interface IncomeSuggestion {
  normalizedMerchant: string;
  displayName?: string | null;
  cadence: string;
  meanNetCents: number;
  nextExpectedDate: string;
  dominantAccountId?: string | null;
  sourceType?: string;
  occurrenceCount: number;
  confidence: number;
}

export interface HubData {
  income: Income[];
  incomeSuggestions: { suggestions: IncomeSuggestion[]; totalDetected: number };
  bills: Bill[];
  planned: Planned[];
  budgets: Budget[];
  txns: LedgerRow[];
  excludedTxns: LedgerRow[];
  transferTxns: LedgerRow[];
  userCategoryNames: string[];
  accounts: Account[];
  skipsCurrentMonth: Skip[];
  // Reads that failed and feed the summary, by what they hold.
  failed: string[];
}

export interface Hub {
  data: HubData;
  monthKey: string;
  monthLabel: string;
  isCurrent: boolean;
  rows: LedgerRow[];
  excludedRows: LedgerRow[];
  transferRows: LedgerRow[];
  skips: Skip[];
  skip: (billId: string, day: number) => void;
  unskip: (billId: string, day: number) => void;
  refresh: () => void;
  incomeByStream: Map<string, IncomeMonth>;
  other: { rows: LedgerRow[]; loading: boolean };
  spentByBudget: Map<string, number>;
}

export const TABS = [
  ["overview", "Overview"],
  ["income", "Income"],
  ["bills", "Bills"],
  ["budgets", "Budgets"],
  ["other", "Other"],
  ["planned", "Planned"],
  ["transfers", "Transfers"],
  ["excluded", "Excluded"],
] as const;
export type TabId = (typeof TABS)[number][0];

export function tabFromQuery(v: string | null): TabId {
  return (TABS.find(([id]) => id === v)?.[0] ?? "overview") as TabId;
}
