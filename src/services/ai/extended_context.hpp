// The extended context's data object (what ai_extended_context returns and the page
// sends back as a question's structured input) and the small routines used while its
// formatted text is written: dollar formats, the sanitising of user and bank texts, the
// date cut-off test and the holding summaries. Pure functions over values already
// read; any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates/ymd.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"

namespace tobrink::ai {

inline constexpr const char* kExtendedContextTarget = "tobrink_lib::ai::extended_context";
inline constexpr std::size_t kTopHoldingsLimit = 15;
inline constexpr std::size_t kContextTextLimit = 120;

struct TspProfileEntry {
  double total_balance_dollars = 0;
  std::string allocation_mode;  // "custom" or "lfund"
  std::optional<std::string> selected_l_fund;
  double alloc_g = 0, alloc_f = 0, alloc_c = 0, alloc_s = 0, alloc_i = 0;
  double roth_pct = 0;
  double emp_pct = 0;
  std::string system;                     // "FERS" or "BRS"
  std::string forward_return_assumption;  // "conservative" or "historical_long_term"
  std::optional<std::string> retirement_date_iso;
  std::optional<std::string> birth_date_iso;
  double current_yos = 0;
  double annual_basic_pay_dollars = 0;
  double prior_year_fica_dollars = 0;
};

struct NetWorthPoint {
  std::string date_iso;
  double total_dollars = 0;
};

struct NetWorthEntry {
  double latest_dollars = 0;
  std::string latest_date_iso;
  std::vector<NetWorthPoint> history;  // oldest first
};

struct InvestmentAccountEntry {
  std::string name;
  std::string institution;
  std::optional<std::string> subtype;
  double balance_dollars = 0;
  std::int64_t holdings_count = 0;
};

struct HoldingSummary {
  std::string name;
  std::optional<std::string> ticker;
  std::optional<std::string> type;
  double value_dollars = 0;
  double quantity = 0;
};

struct InvestmentsEntry {
  double total_value_dollars = 0;
  std::int64_t account_count = 0;
  std::vector<InvestmentAccountEntry> accounts;  // largest balance first
  std::vector<HoldingSummary> top_holdings;      // at most 15
  std::int64_t total_holdings_count = 0;
};

struct SavingsGoalEntry {
  std::string name;
  double target_dollars = 0, current_dollars = 0, remaining_dollars = 0, progress_percent = 0;
  std::string on_track;
  std::optional<std::int64_t> days_remaining;
  std::optional<std::string> target_date_iso;
  std::string progress_source;
};

struct RecurringBillContextEntry {
  std::string name;
  std::string cadence;
  std::optional<double> expected_amount_dollars;
  std::optional<std::int64_t> expected_day_of_month;
  std::string status;
  bool enabled = true;
  std::string source;
  std::optional<std::string> last_matched_date_iso;
};

struct PlannedEventEntry {
  std::string name;
  std::string kind;  // "inflow" or "outflow"
  double amount_dollars = 0;
  std::string expected_date_iso;
};

struct IncomeRecurrenceEntry {
  std::string name;
  std::string source_type;  // "federal_salary", "other_salary", "recurring_other", "one_time"
  std::string cadence;      // "biweekly" … "annual", "every Nd", "custom"
  double expected_net_dollars = 0;
  std::optional<double> expected_gross_dollars;
  std::string next_expected_date_iso;
  bool enabled = true;
};

struct ExtendedContextData {
  std::optional<TspProfileEntry> tsp_profile;
  std::optional<NetWorthEntry> net_worth;
  std::optional<InvestmentsEntry> investments;
  std::vector<SavingsGoalEntry> savings_goals;
  std::vector<RecurringBillContextEntry> recurring_bills;
  std::vector<PlannedEventEntry> planned_events;
  std::vector<IncomeRecurrenceEntry> income_recurrences;
};

json::Value to_json(const TspProfileEntry& e);
json::Value to_json(const NetWorthPoint& e);
json::Value to_json(const NetWorthEntry& e);
json::Value to_json(const InvestmentAccountEntry& e);
json::Value to_json(const HoldingSummary& e);
json::Value to_json(const InvestmentsEntry& e);
json::Value to_json(const SavingsGoalEntry& e);
json::Value to_json(const RecurringBillContextEntry& e);
json::Value to_json(const PlannedEventEntry& e);
json::Value to_json(const IncomeRecurrenceEntry& e);
json::Value to_json(const ExtendedContextData& e);
// The data object in its key order (sections without data as null or []).
json::Value write_extended_context_data(const ExtendedContextData& data);

// ---- entry builders, from rows already read ----

struct PlannedEventRow {
  std::string name;
  bool inflow = false;
  std::int64_t amount_cents = 0;
  std::string expected_date;
};
std::vector<PlannedEventEntry> planned_event_entries(const std::vector<PlannedEventRow>& rows);

enum class IncomeCadence { biweekly, monthly, semi_monthly, quarterly, annual, custom };
struct IncomeRecurrenceRow {
  std::string name;
  std::string source_type;
  IncomeCadence cadence = IncomeCadence::monthly;
  std::optional<std::int64_t> custom_days;  // for custom
  std::int64_t expected_net_cents = 0;
  std::optional<std::int64_t> expected_gross_cents;
  std::string next_expected_date;
  bool enabled = true;
};
std::string income_cadence_text(IncomeCadence cadence, std::optional<std::int64_t> custom_days);
std::vector<IncomeRecurrenceEntry> income_recurrence_entries(const std::vector<IncomeRecurrenceRow>& rows);

struct HoldingRow {
  std::string account_id;
  std::optional<std::string> name;
  std::optional<std::string> ticker;
  std::optional<std::string> type;
  std::optional<std::int64_t> value_cents;
  double quantity = 0;
};
// The holdings of the given accounts, in the order given.
std::vector<HoldingRow> holdings_of_accounts(const std::vector<HoldingRow>& holdings,
                                             const std::set<std::string, std::less<>>& account_ids);
// At most `limit`; a holding without name or ticker is "(unknown security)", without a
// value 0 dollars.
std::vector<HoldingSummary> collect_holding_summaries(const std::vector<HoldingRow>& holdings, std::size_t limit);
// Stable: equal balances keep their order.
void sort_accounts_by_balance(std::vector<InvestmentAccountEntry>& accounts);

// ---- text routines ----

// "$1,235"; not a number counts as 0, beyond the 64-bit range is capped.
std::string format_dollar_amount(double dollars);
// "-$1,235" for a negative rounded amount.
std::string format_signed_dollars(double dollars);
// At most 120 characters, control characters as spaces, the delimiters "]]]", "]]>",
// "<!--" and "-->" broken up, white space collapsed.
std::string sanitize_context_text(std::string_view text);
// True without a cut-off, for a text that is no date, or for a date on or after it.
bool is_on_or_after_cutoff(std::string_view date_text, std::optional<core::dates::Day> cutoff);
// A missing row passes silently; any other read error is a warning and the read goes on.
void log_context_row_read_failure(const core::Status& error);

}  // namespace tobrink::ai
