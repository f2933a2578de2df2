// The attention snapshot (a compact summary of the user's figures), its strict JSON
// reader, and the thirteen rules that turn it into a short ranked list of findings.
// The evaluation is pure: it reads the snapshot, the options and the `now` handed in;
// a rule that stops with a programming error is contained to that rule. Safe on any
// thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json/read.hpp"
#include "core/json/value.hpp"

namespace tobrink::services::dashboard {

inline constexpr const char* kAttentionTarget = "tobrink_lib::services::dashboard::attention_rules";

struct TspSnapshot {
  std::optional<double> contribution_pct;
  double match_full_at = 0;
};

struct CategorySpendingEntry {
  std::string category;
  int64_t month_to_date_cents = 0;
  int64_t trailing_6mo_average_cents = 0;
  // The months the average is over: fewer than six while the history is younger.
  int32_t trailing_months = 6;
};
struct CategorySpendingSnapshot {
  std::vector<CategorySpendingEntry> entries;
};

enum class BillAttentionStatus { active, stopped, amount_varied, pending };
inline constexpr json::EnumText<BillAttentionStatus> kBillAttentionTexts[] = {
    {BillAttentionStatus::active, "active"},
    {BillAttentionStatus::stopped, "stopped"},
    {BillAttentionStatus::amount_varied, "amount_varied"},
    {BillAttentionStatus::pending, "pending"}};
constexpr std::span<const json::EnumText<BillAttentionStatus>> json_enum_texts(BillAttentionStatus) {
  return kBillAttentionTexts;
}

struct RecurringBillEntry {
  std::string id;
  std::string description;
  BillAttentionStatus status = BillAttentionStatus::active;
  std::optional<std::string> last_expected_at;
  int64_t average_amount_cents = 0;
  std::optional<int64_t> latest_amount_cents;
};
struct RecurringBillsSnapshot {
  std::vector<RecurringBillEntry> items;
};

struct NetWorthSnapshot {
  int64_t current_cents = 0;
  std::optional<int64_t> prior_month_cents;
};

struct ForecastSnapshot {
  std::optional<int64_t> p25_ending_cents;
  std::optional<int64_t> threshold_cents;
  std::optional<std::string> first_breach_month_label;
  std::optional<int64_t> months_to_breach;
};

struct GoalEntry {
  std::string id;
  std::string name;
  double observed_pace_ratio = 1.0;
  int64_t target_amount_cents = 0;
};
struct GoalsSnapshot {
  std::vector<GoalEntry> items;
};

enum class PlaidItemStatus { active, pending_reauth, disconnected };
inline constexpr json::EnumText<PlaidItemStatus> kPlaidItemStatusTexts[] = {
    {PlaidItemStatus::active, "active"},
    {PlaidItemStatus::pending_reauth, "pending_reauth"},
    {PlaidItemStatus::disconnected, "disconnected"}};
constexpr std::span<const json::EnumText<PlaidItemStatus>> json_enum_texts(PlaidItemStatus) {
  return kPlaidItemStatusTexts;
}

struct PlaidItemEntry {
  std::string id;
  std::string institution_name;
  PlaidItemStatus status = PlaidItemStatus::active;
  std::optional<std::string> last_error_code;
  std::optional<std::string> new_accounts_available_at;
};
struct PlaidItemsSnapshot {
  std::vector<PlaidItemEntry> items;
};

enum class LiabilityKind { credit, student, mortgage };
inline constexpr json::EnumText<LiabilityKind> kLiabilityKindTexts[] = {
    {LiabilityKind::credit, "credit"}, {LiabilityKind::student, "student"}, {LiabilityKind::mortgage, "mortgage"}};
constexpr std::span<const json::EnumText<LiabilityKind>> json_enum_texts(LiabilityKind) { return kLiabilityKindTexts; }

struct LiabilityEntry {
  std::string account_id;
  std::string account_name;
  LiabilityKind type = LiabilityKind::credit;
  std::optional<double> minimum_payment_amount;
  std::optional<std::string> next_payment_due_date;
  std::optional<double> apr_percentage;
};
struct LiabilitiesSnapshot {
  std::vector<LiabilityEntry> items;
};

struct InvestmentHolding {
  std::optional<std::string> ticker_symbol;
  std::optional<std::string> security_name;
  int64_t institution_value_cents = 0;
};
struct InvestmentsSnapshot {
  int64_t total_value_cents = 0;
  std::vector<InvestmentHolding> top_holdings;
};

struct PslfSnapshot {
  int64_t qualifying_payments = 0;
};

struct Secure603Snapshot {
  bool is_mandated = false;
  int32_t effective_year = 0;
  int32_t current_year = 0;
};

struct AttentionSnapshot {
  std::optional<TspSnapshot> tsp;
  std::optional<CategorySpendingSnapshot> category_spending;
  std::optional<RecurringBillsSnapshot> recurring_bills;
  std::optional<NetWorthSnapshot> net_worth;
  std::optional<ForecastSnapshot> forecast;
  std::optional<GoalsSnapshot> goals;
  std::optional<PlaidItemsSnapshot> plaid_items;
  std::optional<LiabilitiesSnapshot> liabilities;
  std::optional<InvestmentsSnapshot> investments;
  std::optional<PslfSnapshot> pslf;
  std::optional<Secure603Snapshot> secure603;
};

struct EvaluateOptions {
  std::optional<std::vector<std::string>> dismissed_ids;
  std::optional<uint64_t> max;
};

struct EvaluateAttentionRulesArgs {
  AttentionSnapshot snapshot;
  std::optional<EvaluateOptions> options;
};

json::Status from_json(json::Input in, TspSnapshot& out);
json::Status from_json(json::Input in, CategorySpendingEntry& out);
json::Status from_json(json::Input in, CategorySpendingSnapshot& out);
json::Status from_json(json::Input in, RecurringBillEntry& out);
json::Status from_json(json::Input in, RecurringBillsSnapshot& out);
json::Status from_json(json::Input in, NetWorthSnapshot& out);
json::Status from_json(json::Input in, ForecastSnapshot& out);
json::Status from_json(json::Input in, GoalEntry& out);
json::Status from_json(json::Input in, GoalsSnapshot& out);
json::Status from_json(json::Input in, PlaidItemEntry& out);
json::Status from_json(json::Input in, PlaidItemsSnapshot& out);
json::Status from_json(json::Input in, LiabilityEntry& out);
json::Status from_json(json::Input in, LiabilitiesSnapshot& out);
json::Status from_json(json::Input in, InvestmentHolding& out);
json::Status from_json(json::Input in, InvestmentsSnapshot& out);
json::Status from_json(json::Input in, PslfSnapshot& out);
json::Status from_json(json::Input in, Secure603Snapshot& out);
json::Status from_json(json::Input in, AttentionSnapshot& out);
json::Status from_json(json::Input in, EvaluateOptions& out);
json::Status from_json(json::Input in, EvaluateAttentionRulesArgs& out);

enum class AttentionSeverity { alert, attention, info };
inline constexpr json::EnumText<AttentionSeverity> kSeverityTexts[] = {
    {AttentionSeverity::alert, "alert"},
    {AttentionSeverity::attention, "attention"},
    {AttentionSeverity::info, "info"}};
constexpr std::span<const json::EnumText<AttentionSeverity>> json_enum_texts(AttentionSeverity) {
  return kSeverityTexts;
}

struct AttentionItem {
  std::string id;
  std::string rule_id;
  std::string title;
  std::string body;
  AttentionSeverity severity = AttentionSeverity::info;
  std::optional<std::string> deep_link;
};
// deepLink is left out when absent.
json::Value to_json(const AttentionItem& item);

using AttentionRule = std::optional<AttentionItem> (*)(const AttentionSnapshot&, core::TimePoint now);

// The rules in evaluation order.
std::span<const AttentionRule> attention_rules();

// Runs the rules (each contained), drops dismissed ids, ranks by severity keeping
// table order on ties, cuts to max (3 when absent).
std::vector<AttentionItem> evaluate_attention_rules(const AttentionSnapshot& snapshot, core::TimePoint now,
                                                    const EvaluateOptions& options,
                                                    std::span<const AttentionRule> rules = attention_rules());

// "2025-03" of the UTC date of now.
std::string month_key(core::TimePoint now);
// "1,234,567", "-2,500".
std::string format_whole_dollars(int64_t dollars);
// "FOOD_AND_DRINK" -> "Food and Drink"; a key with lower case and no "_" unchanged.
std::string title_case_name(std::string_view key);
// Full lower case with every Unicode white-space character as "_".
std::string category_key(std::string_view category);

}  // namespace tobrink::services::dashboard
