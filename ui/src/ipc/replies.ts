// What each command of the catalogue answers, as the pages read it. The arguments are
// generated from the command table (command_args.ts); the replies are written here,
// one entry per command, so a page reads a reply through its command's name.

export interface AiReply {
  interactionId: number | null;
  authKind: string;
  model: string;
  text: string;
  stopReason?: string;
  inputTokens: number;
  outputTokens: number;
  promptVersion: string;
  bannedPhraseFindings?: { phrase: string; byteOffset: number }[];
}

export interface NotificationRow {
  id: string;
  kind: string;
  severity: string;
  title: string;
  body: string;
  state: string;
  createdAt: string;
  deliveredAt?: string | null;
  dismissedAt?: string | null;
}

export interface BillSkip {
  billId: string;
  dayOfMonth: number;
}

export interface CategorySuggestion {
  id: string;
  dateIso: string;
  merchant: string;
  suggestedCategory: string;
  confidence: "high" | "medium" | "low";
  reason: string;
  amountCents: number;
}

export interface AiCategorySuggestion {
  id: string;
  merchant: string;
  dateIso: string;
  amountCents: number;
  currentCategory: string | null;
  suggestedCategory: string;
  confidence: string;
  reason: string;
}

export interface Transaction {
  categorizedByRuleId?: string | null;
  recurringBillId?: string | null;
  transferPartnerId?: string | null;
  id: string;
  date: string;
  amountCents: number;
  merchantName?: string | null;
  rawDescription?: string | null;
  effectiveCategory?: string | null;
  userCategory?: string | null;
  taxCategory?: string | null;
  plaidCategory?: string | null;
  plaidSubcategory?: string | null;
  excluded?: boolean;
  isTransfer?: boolean;
  pending?: boolean;
  accountId?: string | null;
  itemId?: number | string | null;
}

export interface TransferSuggestion {
  outflowId: string;
  inflowId: string;
  daysApart: number;
  amountRatio: number;
  score: number;
}

export interface FehbPremium {
  planCode: string;
  planName: string;
  enrollment: "self" | "self_plus_one" | "self_and_family";
  biweeklyEmployeeCents: number;
}

export interface EnrollmentArea { areaCode: string; confidence: string; source: string; fallbackReason: string | null }

export interface FehbCurrentPlan { planCode: string; planName: string | null; enrollment: FehbPremium["enrollment"]; enrollmentStart: string; biweeklyPremiumCents: number | null }

export interface TrendsSummary {
  totalSpend: number;
  cumulativeSpendDollars: number;
  txnCount: number;
  windowTotalCount: number;
  startDate: string;
  endDate: string;
  byCategory: { category: string; total: number }[];
  byMerchant: { merchant: string; count: number; total: number }[];
  byMonth: { month: string; total: number }[];
  byDay: { day: string; total: number }[];
  byDayOfWeek: { dow: number; total: number; count: number }[];
}

export interface TaxRow { date: string; merchant: string; amountCents: number; account: string; taxCategory: string; notes: string | null; pending: boolean }

export interface TaxTspContributions { year: number; salaryAvailable: boolean; salaryCents: number; contributionRate: number; rothFraction: number; traditionalCents: number; rothCents: number; totalCents: number }

export interface TaxCategory { id: string; label: string; description: string; citation: string | null; cap?: number | null }

export interface TaxExportPayload { rows: TaxRow[]; totalsByTaxCategory: Record<string, number>; countsByTaxCategory: Record<string, number>; tspContributions: TaxTspContributions; generatedAt: string }

export interface TaxCategoryGroups { a: TaxCategory[]; Schedule_1: TaxCategory[]; informational: TaxCategory[] }

export interface SaltCap { year: number; cap: number; sentence: string }

export interface BackupSnapshot {
  path: string;
  fileName: string;
  kind: string;
  sizeBytes: number;
  modifiedAt: string;
}

export interface AppConfigSummary {
  passwordConfigured: boolean;
  anthropicApiKeySet: boolean;
  anthropicApiKeyMasked: string;
  aiRetentionDays: number;
}

// Life expectancy and the real discount rate every present value of the twin uses.
export interface RetirementAssumptions {
  lifeExpectancyAge: number;
  discountRateRealAnnual: number;
}

export interface NotificationPreferences {
  quietHoursStart: string;
  quietHoursEnd: string;
  osToastDailyCap: number;
  osToastEnabled: boolean;
}

export interface DecisionAlerts {
  alertsEnabled: boolean;
  defaultCadence: string;
}

export type RuleValue = number | string | (number | string)[];

export interface Predicate {
  field: string;
  op: string;
  value?: RuleValue;
}

export type Condition = { all_of: Predicate[] } | { any_of: Predicate[] };

export interface RuleAction {
  set_user_category?: string;
  set_tax_category?: string;
  mark_excluded?: boolean;
  add_note?: string;
}

export interface Rule {
  id: string;
  name: string;
  priority: number;
  enabled: boolean;
  condition: Condition;
  action: RuleAction;
  createdAt: string;
  lastAppliedAt: string | null;
}

// One transaction a rule categorised, with when the rule fired.
export interface RuleFiring {
  transactionId: string;
  ruleId: string;
  firedAt: string;
  date: string;
  merchantName: string | null;
  rawDescription: string | null;
  amountCents: number;
  userCategory: string | null;
}

export interface AiAuth { kind: string; usable: boolean; reason: string | null }

export interface AiInteraction { id: number; createdAt: string; promptVersion: string; modelUsed: string; mode: string; userQuestion: string; structuredInput: string; aiResponse: string }

export interface GsProfile { gsGrade: string | null; gsStep: number | null; localityPay: string | null; gsStepAnchorDate: string | null }

export interface PlannedPromotion { id: number; effectiveDate: string; targetGrade: string; targetStep: number; notes?: string | null; annualSalaryOverrideCents?: number | null }

// The TSP profile command's record, in its own units: percents and stored fund names.
export interface TspProfile {
  currentBalanceDollars: number;
  allocationMode: string;
  selectedLFund: string | null;
  allocG: number;
  allocF: number;
  allocC: number;
  allocS: number;
  allocI: number;
  rothPct: number;
  empPct: number;
  priorYearFicaDollars: number;
  forwardReturnAssumption: string;
  system: string;
  birthDate: string | null;
  retirementDate: string | null;
  currentYos: number;
  annualBasicPayDollars: number;
  salarySource: string;
  manualSalaryDollars: number;
}

export interface SalaryRow {
  id: number;
  startDate: string;
  endDate?: string | null;
  annualSalaryCents: number;
  source?: string;
  notes?: string | null;
}

export interface TwinSnapshot {
  id: number | string;
  snapshotAt: string;
  inputs?: {
    user?: { plannedRetirementAge?: number; discountRateRealAnnual?: number; fersStartDate?: string };
    // The recorded salary history, or the one entry the twin makes from the pay in Your info.
    salaryHistory?: SalaryRow[];
    tsp?: { profile?: Partial<TspProfile>; currentBalanceCents?: number };
    socialSecurity?: { claimAge?: number; piaFraMonthlyCents?: number };
  };
  outputs?: { totalPvCents?: number; components?: Record<string, { available?: boolean; valueCents?: number }> };
}

export interface TwinScenarioReply { delta: { totalPvCents: number; components: Record<string, number> }; baselineOutputs: NonNullable<TwinSnapshot["outputs"]>; scenarioOutputs: NonNullable<TwinSnapshot["outputs"]> }

export interface DriftFinding { detectorId: string; severity: string; headline: string; detail: string; deltaCents: number; deltaPercent: number }

export type AnnuityStep = { kind: string; label: string; formula: string; notes?: string; citation?: { statute?: string }; resultAnnual?: number; inputs?: Record<string, string> };

export interface RetirementResult {
  system: string; retirementType: string; eligibility?: { eligible: boolean; usedCombination?: { minAge?: number | null; minYos: number } }; earliestEligibleDate?: string | null; high3: number; totalServiceMonths: number; sickLeaveServiceMonths: number;
  grossAnnualAnnuity: number; netAnnualAnnuity: number; netMonthlyAnnuity: number;
  reductions?: { id: string; amountAnnual: number; description: string }[];
  warnings?: { code: string; message: string; citation?: { statute?: string } }[];
  breakdown?: AnnuityStep[];
}

export interface AnnuitySupplement { eligible: boolean; ineligibilityReason?: string | null; citation?: string | null; ssEarningsTestLimit2026?: number; amount: null | { monthlyCents: number; annualCents: number; yearsUntilStop: number; reasonIfNoAmount?: string | null } }

export interface TspProjection { projectedBalanceCents: number; averageWeightedReturn?: number; projectionWarningLanguage?: string; yearlyBreakdown?: { year: number; ageAtYearEnd: number; endBalanceCents: number; beginBalanceCents?: number; weightedReturn?: number; totalAnnualAdditionsCents?: number }[] }

export interface TspScenarios { baselineProjectedBalanceCents: number; baselineAverageReturn: number; scenarios: { name: string; projectedBalanceCents: number; deltaFromBaselineCents: number; deltaPercent: number; hitContributionLimit?: boolean; rothMandateTriggered?: boolean; contributionLimitWarning?: string | null; rothMandateNote?: string | null }[] }

export interface ContributionLimits { electiveDeferralCents: number; catchupCents?: number | null; totalAllowedCents: number; catchupType?: string | null; catchupClassification?: string | null }

// The mix of one L fund as tsp_lfund_allocation answers it, in percent.
export interface LFundMix { gPct: number; fPct: number; cPct: number; sPct: number; iPct: number; equityPct: number; asOfQuarter: string }

export interface IncomeSuggestion {
  normalizedMerchant: string;
  displayName?: string | null;
  cadence: string;
  meanNetCents: number;
  occurrenceCount: number;
  nextExpectedDate: string;
  dominantAccountId?: string | null;
  sourceType?: string;
  confidence: number;
}

// One category's monthly spending over the trailing window, by quartile.
export interface VariableSpending {
  category: string;
  p25Cents: number;
  p50Cents: number;
  p75Cents: number;
  monthsOfHistory: number;
  lowConfidence: boolean;
}

export interface ForecastMonth {
  month: string;
  inflowsCents: number;
  actualInflowsCents: number;
  recurringOutflowsCents: number;
  variableOutflowsP50Cents: number;
  plannedEventsCents: number;
  goalContributionsCents: number;
  actualOutflowsCents: number;
  netCashFlowCents: number;
  startingBalanceCents: number;
  endingBalanceCents: number;
  alerts: { reason: string }[];
  threePaycheckMonth: boolean;
}

// Net-worth figures from the stored snapshots: month and year changes, buckets, per-account moves.
export interface BreakdownEntry {
  name: string;
  type: string;
  institution: string;
  balance: number;
  isAsset: boolean;
}

export interface NetWorthSnapshot {
  id: number | string;
  capturedAt: string;
  total: number;
  assets: number;
  liabilities: number;
  breakdown: BreakdownEntry[];
}

// Savings-goal figures the page derives from the goals and their computed statuses.
export interface Goal {
  id: string;
  name: string;
  targetAmountCents: number;
  targetDate: string | null;
  progressSource: string;
  linkedAccountId: string | null;
  archivedAt: string | null;
}

export interface GoalStatus {
  currentBalanceCents: number;
  remainingCents: number;
  progressFraction: number;
  daysRemaining: number | null;
  requiredDailyPaceCents: number | null;
  observedPaceCentsPerDay: number | null;
  onTrack: string;
}

export interface GoalSnapshot { id: number; balanceCents: number; asOfDate: string; note?: string | null }

export interface Account {
  id: string;
  plaidItemId: number;
  name: string;
  officialName?: string | null;
  type: string;
  subtype?: string | null;
  mask?: string | null;
  isoCurrencyCode?: string | null;
  availableBalanceCents: number | null;
  currentBalanceCents: number | null;
  includedInAggregations: boolean;
  lastSyncedAt: string | null;
}

export interface PlaidItem {
  lastSyncedAt: string | null;
  id: number;
  itemId: string;
  institution: string | null;
  status: string;
  lastErrorCode: string | null;
  newAccountsAvailableAt: string | null;
  // The last transactions sync failed with this code at that time; null once one succeeds.
  transactionsSyncErrorCode?: string | null;
  transactionsSyncFailedAt?: string | null;
}

// Which way the import read the file's amounts, as the reply names it.
export interface AmountReading {
  kind: "positive_out" | "negative_out" | "per_row";
  basis: "assumed" | "balance" | "category" | "card_type" | "card_payments" | "direction_column" | "debit_credit_columns";
  column: string | null;
}

export interface ImportReply {
  imported: number;
  skipped: number;
  label: string;
  warnings?: string[];
  amountReading?: AmountReading;
  accountId?: string;
  accountType?: "credit" | "depository";
  // Rows of the file already in that imported account, left out.
  duplicatesSkipped?: number;
  // The rows joined an account imported before.
  existingAccount?: boolean;
}

// What an import would do, read before anything is written.
export interface ImportCheck {
  // What the file says it is from; null when it does not say.
  kind: "credit" | "depository" | null;
  kindBasis: string | null;
  rows: number;
  duplicates: number;
  accountId: string | null;
  accountName: string | null;
  accountType: string | null;
  // Other imports of the same card holding some of the duplicates: the import skips
  // those rows too.
  sameCardNames: string[];
}

export type Severity = "alert" | "attention" | "info";

export interface AttentionItem { id: string; title: string; body: string; deepLink?: string | null; severity: Severity }

export interface NwPoint { dateIso: string; netWorthCents: number }

export type FederalStatus = "on-pace" | "attention" | "behind" | "data-missing";

export interface Briefing {
  greeting: { displayName?: string | null; anyNeedsAttention: boolean; degradedInstitutionName?: string | null; lastSyncedAt?: string | null };
  netWorth: null | {
    currentCents: number; deltaWeekCents: number; deltaMonthCents: number; deltaYtdCents: number; sparkline: NwPoint[];
    primaryAttributionName?: string | null; primaryAttributionShare?: number | null;
  };
  federal: {
    tsp: { status: FederalStatus; balanceCents?: number | null; contributionPct?: number | null; matchFullAt?: number | null; projectionAt62Cents?: number | null };
    fers: { status: FederalStatus; annualProjectionCents?: number | null; mraDateIso?: string | null; yearsToMra?: number | null; serviceStartIso?: string; earliestEligibleIso?: string; yearsToEarliest?: number; basis?: "planned_retirement" | "mra_estimate"; annuityStartIso?: string | null; system?: string | null; eligibleAtRetirement?: boolean | null; ineligibleReason?: string | null; missingInputs?: string[] };
    pslf: { status: FederalStatus; qualifyingPayments?: number | null; forgivenessProjectedIso?: string | null };
    slrp: { status: FederalStatus; currentYear?: number | null; maxYears?: number | null; receivedCents?: number | null };
  };
  next7Days: { dateIso: string; direction: "in" | "out"; amountCents: number; kind: string; description: string }[];
  attention: AttentionItem[];
  goals: { items: { id: string; name: string; currentCents: number; targetCents: number; progressRatio: number; observedPaceRatio: number; onTrack?: string; hasTargetDate?: boolean }[] };
  whatChanged: { sinceIso?: string | null; netWorthDeltaCents: number; newTransactionsCount: number; institutionsReconnectedCount: number; billsFlippedOverdueCount: number; hasAnythingMaterial: boolean };
  accountHealth: { degradedInstitutions: { institutionName: string; status: string }[] };
  // Bank links only; importedAccounts counts the accounts imported from files, which are never synced;
  // syncFailedItems, the active links that are not up to date (isUpToDate in ipc/items).
  syncStatus: { totalItems: number; activeItems: number; needsAttentionItems: number; disconnectedItems: number; lastSyncedAt?: string | null; importedAccounts?: number; syncFailedItems?: number };
  briefingState: { lastViewAt?: string | null };
  ai: { body?: string | null; lastRunIso?: string | null };
  emptyState: null | "zero-data" | "insufficient-history" | "disconnected-all";
}

export interface PslfLoan { accountId: string; accountName: string; loanName: string; loanBalanceDollars: number; minimumPaymentDollars: number; qualifyingPayments?: number; lastSyncedAt: string }

export interface PslfInfo { qualifyingPayments: number | null; monthlyPayment: number | null; loanBalance: number | null; slrpYears: number[]; servicer?: string | null; idrPlan?: string | null; employmentStart?: string | null; certifications?: unknown; notes?: string | null; fersStartDate?: string | null }

export interface PslfProjection { paymentsRemaining: number; forgivenessDate: string; totalPaidThroughPslf: number; savingsVsPayoff: number; alreadyEligible: boolean }

// Holdings by asset class, the optional TSP fold-in, and the sync report's toast.
export interface Holding {
  accountId: string;
  securityId: string;
  plaidItemId: number;
  tickerSymbol: string | null;
  securityName: string | null;
  securityType: string | null;
  quantity: number | null;
  institutionPriceCents: number | null;
  institutionValueCents: number | null;
  costBasisCents: number | null;
}

// CalendarDecision calendar rules: the month in the address, snooze dates, the queue order,
// the month grid and the year ribbon.
export interface CalendarDecision {
  id: string;
  decisionKind: string;
  anchorDate: string;
  surfacingDate: string;
  expirationDate: string;
  severity: string;
  shortLabel: string;
  bodyText: string;
  dollarImpactCents: number | null;
  evidenceRefs: unknown[];
  state: string;
  snoozedUntil: string | null;
  aiExplanationText: string | null;
  aiExplanationPromptVersion: string | null;
  aiExplanationBannedHits: unknown[] | null;
  aiExplanationGeneratedAt: string | null;
}

export interface FederalEvent {
  id: string;
  kind: string;
  year: number;
  startDate: string | null;
  effectiveDate: string | null;
  endDate: string | null;
  status: string;
  estimatedConfidence: string | null;
  notes: string | null;
}

export interface TwinWhatIf { id: string; runAt: string; delta?: { totalPvCents?: number } }

export interface RecurringBill {
  amountClass?: string;
  source?: string;
  id: string;
  name: string;
  normalizedMerchant?: string | null;
  cadence: string;
  cadenceCustomDays?: number | null;
  expectedAmountCents?: number | null;
  lastMatchedAmountCents?: number | null;
  expectedDayOfMonth?: number | null;
  lastMatchedDate?: string | null;
  accountId?: string | null;
  category?: string | null;
  enabled: boolean;
}

export interface IncomeStream {
  id: string;
  name: string;
  sourceType: string;
  cadence: string;
  cadenceCustomDays?: number | null;
  expectedNetCents: number;
  nextExpectedDate: string;
  accountId?: string | null;
  enabled: boolean;
  // The last day a federal salary pays (the planned separation), or the supplement (the month of
  // the 62nd birthday); absent: it goes on.
  paidThrough?: string;
  // "planned_annuity" and "planned_supplement" for the annuity and the supplement the listing adds
  // after the separation; absent for stored streams.
  origin?: string;
  // On the planned annuity: its law's yearly raise ("full" or "fers", none on a December 1 before
  // `from`), which the forecast engine applies; the page passes it back untouched.
  annuityCola?: { law: "full" | "fers"; from?: string };
}

export interface ForecastSettings {
  includedAccountIds: string[];
  horizonMonths: number;
  colaPercent: number;
  factorInGoals: boolean;
  threshold: { kind: string; absoluteCents?: number; emergencyGoalId?: string; monthsExpenses?: number } | null;
  // Categories the trailing average leaves out (transfers, by default).
  excludedCategories: string[];
}

export interface PlannedEvent { id: string; name: string; kind: string; amountCents: number; expectedDate: string; category?: string | null; realizedTransactionId?: string | null }

export interface ForecastScenario { id: string; name: string; description: string | null; modifications: Record<string, unknown>[]; updatedAt: string }

export interface TspDistribution { p10: number; p50: number; p90: number }

// A payee the ledger shows paid on a cadence that no bill covers yet.
export interface BillSuggestion {
  normalizedMerchant: string; displayName: string; cadence: string; amountClass: string; meanAmountCents: number; stdevAmountCents: number; modalIntervalDays: number;
  occurrenceCount: number; mostRecentDate: string; nextExpectedDate: string; confidence: number; transactionIds: string[]; dominantAccountId: string | null;
}

// A budget: its monthly limit in cents and the bank categories it counts.
export interface BudgetCategory { id: string; name: string; limit: number; color?: string | null; plaidCats: string[] }

// A bank-link session: its token and, for the hosted flow, the vendor's sign-in page.
export interface LinkToken { linkToken: string; expiration: string; hostedLinkUrl?: string }
export interface LinkedItem { publicToken: string; institutionName?: string | null; institutionId?: string | null }
export interface LinkSession { status?: string; linkedItems?: LinkedItem[] }

export interface SyncReport {
  itemsProcessed?: number;
  itemsApplied?: number;
  itemsNeedsReauth?: number;
  itemsErrored?: number;
  totalTransactionsAdded?: number;
  totalTransactionsModified?: number;
  totalTransactionsGenuinelyNew?: number;
  results?: { itemId?: string; outcome?: string; errorCode?: string | null }[];
}

// The figures every military retired-pay system answers, with its cautions.
export interface MilitaryPay {
  systemId: string;
  // The retired-pay figures, absent when `retiredPayIneligible` says why there are none.
  payBase?: number;
  multiplier?: number;
  monthlyGrossRetiredPay?: number;
  annualGrossRetiredPay?: number;
  colaTreatment?: string;
  // A reservist short of 20 qualifying years: the refusal, with only the BRS
  // continuation-pay offer beside it.
  retiredPayIneligible?: string;
  warnings: { code: string; message: string }[];
  // Reserve and Guard: 60, or earlier for qualifying active duty.
  retiredPayEligibilityAge?: number;
  // REDUX: the pay after the one-time recomputation at 62.
  postAge62MonthlyGross?: number;
  // BRS: the government's automatic 1% to the TSP, and the continuation pay offered from
  // 8 to 12 years of service (no amount once past 12), and the days 8 and 12 years are reached.
  tspAutoContributionAnnual?: number;
  continuationPayAvailableAt12Yos?: number;
  continuationPayOffer?: { window: "not_yet" | "open" | "closed"; from?: string; until?: string };
}

// What the wipe could undo at the bank-link service.
export interface RemoteTeardown {
  plaidLiveItems?: number;
  plaidRemoteFailed?: number;
  plaidRemoteSkipped?: boolean;
}

// The twin's drift limits and whether crossing one raises an alert.
export interface DriftThresholds {
  thresholds: { totalPvPct: number; fersAnnuityDropCents: number; tspGlidePathPct: number; fehbFiveYearRuleRiskMonths: number };
  alertsEnabled: boolean;
}

export type DbState = "open" | "closed" | "needs_unlock" | "fresh_install";

// A command whose reply no page reads answers `unknown`.
export interface Replies {
  tobrink_version: string;
  db_open: { state?: DbState };
  db_status: { state?: DbState };
  accounts_list: Account[];
  accounts_set_included: unknown;
  accounts_set_item_included: number;
  accounts_summary: { activeInstitutionCount: number };
  accounts_import_csv: ImportReply;
  accounts_import_csv_check: ImportCheck;
  accounts_correct_imported: Account;
  rules_list: Rule[];
  rules_recent_firings: RuleFiring[];
  rules_create: Rule;
  rules_update: unknown;
  rules_delete: unknown;
  rules_preview_matches: { matched: number; scanned: number; samples: { transactionId: string; date: string; merchantName?: string; rawDescription?: string; amountCents: number }[] };
  rules_apply_all_retroactive: { rulesRun: number; scanned: number; matched: number; applied: number };
  transactions_list: Transaction[];
  transactions_splits_list: { category: string; amountCents: number; note: string | null }[];
  transactions_tags_list: { id: number; label: string }[];
  transactions_tags_for_txn: { id: number }[];
  transactions_set_user_overlay: unknown;
  transactions_backfill_credit_card_payment_flags: unknown;
  transactions_rerun_plaid_categorization: number;
  transactions_bulk_set_tax_category: number;
  transactions_bulk_set_user_category: number;
  transactions_mark_transfer_pair: unknown;
  transactions_suggest_cross_institution_transfers: TransferSuggestion[];
  transactions_ai_categorize: { suggestions: AiCategorySuggestion[]; totalCandidates: number; aiProcessed: number; model?: string | null };
  transactions_suggest_categorizations: { suggestions: CategorySuggestion[]; totalUncategorized: number; standardCategories: string[] };
  transactions_apply_categorizations: { applied: number; rulesCreated: number };
  transactions_splits_replace: unknown;
  transactions_splits_delete: unknown;
  transactions_tags_create: unknown;
  transactions_tags_set_for_txn: unknown;
  transactions_tags_delete: unknown;
  transactions_unmark_transfer_pair: unknown;
  categories_list: { id: string; name: string }[];
  categories_create: { id: string; name: string };
  categories_delete: boolean;
  savings_goals_list: Goal[];
  savings_goals_create: { name?: string };
  savings_goals_update: unknown;
  savings_goals_archive: unknown;
  savings_goals_unarchive: unknown;
  savings_goals_snapshots_add: unknown;
  savings_goals_snapshots_list: GoalSnapshot[];
  savings_goals_snapshots_delete: unknown;
  savings_goals_link_transaction: unknown;
  savings_goals_compute_status: GoalStatus;
  recurring_bills_list: RecurringBill[];
  recurring_bills_create: unknown;
  recurring_bills_update: unknown;
  recurring_bills_delete: number;
  recurring_bills_dismiss_signature: unknown;
  recurring_bills_undismiss_signature: unknown;
  recurring_bills_list_dismissed: { normalizedMerchant: string }[];
  recurring_bills_classify_status: { status: string };
  recurring_bills_normalize_merchant: string;
  recurring_bills_find_matches: ({ bill: { id: string }; amountVaried: boolean } | null)[];
  recurring_bills_link_transaction: unknown;
  recurring_bills_unlink_transaction: unknown;
  recurring_bills_skip_for_month: unknown;
  recurring_bills_unskip_for_month: unknown;
  recurring_bills_skips_for_month: BillSkip[];
  recurring_bills_detect_suggestions: { suggestions: BillSuggestion[]; totalDetected: number };
  recurring_bills_scan_and_link_unmatched: unknown;
  forecast_income_list: IncomeStream[];
  forecast_income_create: unknown;
  forecast_income_update: unknown;
  forecast_income_delete: unknown;
  forecast_planned_list: PlannedEvent[];
  forecast_planned_create: unknown;
  forecast_planned_delete: unknown;
  forecast_planned_update: unknown;
  forecast_planned_realize: unknown;
  forecast_settings_get: ForecastSettings;
  forecast_settings_update: unknown;
  forecast_compute: ForecastMonth[];
  forecast_variable_spending_for_window: VariableSpending[];
  forecast_detect_income_suggestions: { suggestions: IncomeSuggestion[]; totalDetected: number };
  forecast_dismiss_income_signature: unknown;
  forecast_undismiss_income_signature: unknown;
  forecast_list_dismissed_income_signatures: { normalizedMerchant: string }[];
  forecast_scenario_apply: Record<string, unknown>;
  forecast_scenarios_list: ForecastScenario[];
  forecast_scenarios_create: ForecastScenario;
  forecast_scenarios_update: unknown;
  forecast_scenarios_delete: unknown;
  forecast_scenarios_promote: { applied?: unknown; skipped?: { reason: string }[] } | null;
  forecast_scenarios_shutdown_template: Record<string, unknown>[];
  dashboard_briefing_state_get: { dismissedIds?: string[] };
  dashboard_briefing_state_touch: unknown;
  dashboard_briefing_state_add_dismissed: unknown;
  dashboard_briefing_state_set_dismissed: unknown;
  dashboard_briefing_state_remove_dismissed: unknown;
  dashboard_assemble_briefing: Briefing;
  tsp_profile_get: TspProfile | null;
  tsp_profile_upsert: unknown;
  tsp_profile_set_hire_date: unknown;
  tsp_profile_salary_list: SalaryRow[];
  tsp_profile_salary_insert: unknown;
  tsp_profile_salary_update: unknown;
  tsp_profile_salary_delete: unknown;
  tsp_profile_salary_upsert_current: { closedId?: number | null };
  tsp_profile_salary_detect_gaps: { from: string; to: string }[];
  tsp_get_contribution_limits: ContributionLimits;
  tsp_project_scenarios: TspScenarios;
  tsp_project_balance: TspProjection;
  tsp_lfund_allocation: LFundMix;
  settings_get_gs_profile: GsProfile;
  settings_set_gs_profile: unknown;
  settings_list_localities: { code: string; label: string }[];
  settings_gs_salary_lookup: number | { annualSalaryDollars?: number };
  gs_project_salary_schedule: number[];
  gs_project_salary_periods: { from: string; annualSalaryCents: number }[] | null;
  planned_promotions_list: PlannedPromotion[];
  planned_promotions_insert: unknown;
  planned_promotions_update: unknown;
  planned_promotions_delete: unknown;
  notifications_list: NotificationRow[];
  notifications_mark_read: number;
  notifications_preferences_get: NotificationPreferences;
  notifications_preferences_update: unknown;
  net_worth_list: NetWorthSnapshot[];
  net_worth_latest: NetWorthSnapshot | null;
  net_worth_ensure_todays: { status: string; total?: number; snapshot?: NetWorthSnapshot };
  setup_show_window: unknown;
  plaid_items_list: PlaidItem[];
  plaid_holdings_list: Holding[];
  plaid_sync_holdings: Record<string, unknown>;
  plaid_sync_transactions: SyncReport | null;
  plaid_create_link_token: LinkToken;
  plaid_link_token_get: LinkSession;
  plaid_exchange_public_token: { plaidItemId: string; status: string };
  plaid_item_remove: { removedUpstream: boolean; deletedLocal: boolean };
  plaid_sync_liabilities: unknown;
  plaid_webhook_poll: unknown;
  plaid_finalize_update_mode: unknown;
  plaid_refresh_accounts: { itemId: string; plaidItemPk: number; accountsPersisted: number };
  budget_list: BudgetCategory[];
  budget_create: unknown;
  budget_update: unknown;
  budget_delete: unknown;
  budget_seed_defaults: number;
  budget_matches_bulk: boolean[][];
  budget_sum_spent_cents: number;
  tax_list_taggable_categories: { id: string; label: string }[];
  tax_categories_by_schedule: TaxCategoryGroups;
  tax_salt_cap_for_year: SaltCap | null;
  tax_disclaimer: string;
  tax_export_payload: TaxExportPayload;
  tax_export_csv: string;
  tax_export_summary_lines: string[];
  calendar_federal_events_for_year: FederalEvent[];
  calendar_list_decisions: CalendarDecision[];
  calendar_patch_decision: unknown;
  calendar_refresh_decisions: { inserted: number; updated: number; expired: number; remindersDispatched: number };
  calendar_decision_explain: { kind: string; text?: string; reason?: string };
  calendar_fehb_premiums_2026: FehbPremium[];
  calendar_fehb_resolve_enrollment_area: EnrollmentArea;
  calendar_fehb_list_selectable_areas: { code: string; displayName: string }[];
  calendar_fehb_find_plans_by_state: string[];
  retirement_inputs_get: Record<string, unknown>;
  retirement_inputs_save: unknown;
  household_facts_get: HouseholdFacts;
  // piaAtFraDollars: present only when the statement's full-age figure was entered.
  social_security_estimates_get: { piaAt62Dollars: number | null; estimateAsOfDate: string | null; piaAtFraDollars?: number | null };
  social_security_estimates_save: unknown;
  retirement_compute: RetirementResult;
  retirement_compute_high3_from_history: { high3: number; windowStart: string; windowEnd: string; insufficientHistory: boolean } | null;
  pslf_load_plaid_prefill: { loans?: PslfLoan[] };
  pslf_compute: PslfProjection;
  pslf_info_get: PslfInfo;
  pslf_info_save: unknown;
  retirement_compute_annuity_supplement: AnnuitySupplement;
  military_retirement_compute: { tag: string; result: MilitaryPay };
  trends_summary: TrendsSummary;
  settings_get_display_name: string | null;
  settings_set_display_name: unknown;
  settings_get_fehb_area_override: string | null;
  settings_set_fehb_area_override: unknown;
  settings_get_fehb_current_plan: FehbCurrentPlan | null;
  settings_set_fehb_current_plan: unknown;
  settings_get_retirement_assumptions: RetirementAssumptions;
  settings_set_retirement_assumptions: unknown;
  settings_get_fers_supplement: boolean;
  settings_set_fers_supplement: unknown;
  settings_get_decision_alerts: DecisionAlerts;
  settings_set_decision_alerts: unknown;
  telemetry_get_reporting_enabled: boolean;
  telemetry_set_reporting_enabled: unknown;
  telemetry_get_crash_upload_enabled: boolean;
  telemetry_set_crash_upload_enabled: unknown;
  backup_list_snapshots: BackupSnapshot[];
  backup_is_stale: boolean;
  backup_run_now: string;
  backup_restore_from: { safetySnapshotPath: string };
  wipe_all_data: { bytesFreed: number; deletedBackupFiles: number; deletedCrashFiles: number; remoteTeardown?: RemoteTeardown | null };
  ai_resolve_auth: AiAuth;
  ai_system_prompt_preview: { systemText: string; bannedPhraseFindings: unknown[] };
  ai_extended_context: { formatted: string; data: unknown };
  ai_analyze: AiReply;
  ai_analyze_stream: AiReply;
  ai_interactions_list: AiInteraction[];
  ai_chat_history_clear: number;
  app_config_summary: AppConfigSummary | null;
  app_config_set: unknown;
  password_set: unknown;
  password_change: unknown;
  password_remove: unknown;
  twin_recompute: TwinSnapshot;
  twin_get_latest: TwinSnapshot | null;
  twin_list: TwinSnapshot[] | { snapshots?: TwinSnapshot[] };
  twin_drift_detect: DriftFinding[] | { findings?: DriftFinding[] };
  twin_drift_thresholds_get: DriftThresholds;
  twin_drift_thresholds_update: DriftThresholds;
  twin_drift_narrate: { narration: string; fellBackToDeterministic: boolean };
  twin_scenario_run: TwinScenarioReply;
  twin_monte_carlo_tsp_run: { distribution?: TspDistribution };
  twin_snapshot_delete: unknown;
  twin_scenarios_list: TwinWhatIf[];
  twin_scenario_delete: unknown;
  twin_monte_carlo_clear_cache: { deleted?: number };
}

// The household's facts as every page shows them; the derived values are counted from
// the dates when read, an override typed over one is shown beside it.
export interface HouseholdFacts {
  birthDate: string | null;
  hireDate: string | null;
  plannedRetirementAge: number | null;
  enteredRetirementDate: string | null;
  plannedRetirementDate: string | null;
  retirementSystem: string | null;
  specialCategory: string | null;
  civilianMonthsToRetirement: number | null;
  civilianMonthsOverride: number | null;
  civilianMonths: number | null;
  serviceMonthsToday: number | null;
  ageAtRetirement: number | null;
  sickLeaveHours: number | null;
  militaryMonths: number | null;
  militaryDeposited: boolean | null;
  socialSecurityAt62Yearly: number | null;
  socialSecurityAtFullAgeYearly: number | null;
  socialSecurityAtFullAgeEntered: boolean;
  fehbPlanCode: string | null;
  fehbEnrollment: string | null;
  fehbEnrollmentStart: string | null;
}
