#include "services/ai/extended_context.hpp"

#include <algorithm>

#include "core/json/write.hpp"
#include "core/log.hpp"
#include "core/money_text.hpp"
#include "services/money/rounding.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::ai {

namespace {

double dollars(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

void replace_all(std::string& s, std::string_view what, std::string_view with) {
  std::size_t at = 0;
  while ((at = s.find(what, at)) != std::string::npos) {
    s.replace(at, what.size(), with);
    at += with.size();
  }
}

}  // namespace

json::Value to_json(const TspProfileEntry& e) {
  return json::ObjectWriter{}
      .field("totalBalanceDollars", e.total_balance_dollars)
      .field("allocationMode", e.allocation_mode)
      .field("selectedLFund", e.selected_l_fund)
      .field("allocG", e.alloc_g)
      .field("allocF", e.alloc_f)
      .field("allocC", e.alloc_c)
      .field("allocS", e.alloc_s)
      .field("allocI", e.alloc_i)
      .field("rothPct", e.roth_pct)
      .field("empPct", e.emp_pct)
      .field("system", e.system)
      .field("forwardReturnAssumption", e.forward_return_assumption)
      .field("retirementDateIso", e.retirement_date_iso)
      .field("birthDateIso", e.birth_date_iso)
      .field("currentYos", e.current_yos)
      .field("annualBasicPayDollars", e.annual_basic_pay_dollars)
      .field("priorYearFicaDollars", e.prior_year_fica_dollars)
      .done();
}

json::Value to_json(const NetWorthPoint& e) {
  return json::ObjectWriter{}.field("dateIso", e.date_iso).field("totalDollars", e.total_dollars).done();
}

json::Value to_json(const NetWorthEntry& e) {
  return json::ObjectWriter{}
      .field("latestDollars", e.latest_dollars)
      .field("latestDateIso", e.latest_date_iso)
      .field("history", e.history)
      .done();
}

json::Value to_json(const InvestmentAccountEntry& e) {
  return json::ObjectWriter{}
      .field("name", e.name)
      .field("institution", e.institution)
      .field("subtype", e.subtype)
      .field("balanceDollars", e.balance_dollars)
      .field("holdingsCount", e.holdings_count)
      .done();
}

json::Value to_json(const HoldingSummary& e) {
  return json::ObjectWriter{}
      .field("name", e.name)
      .field("ticker", e.ticker)
      .field("type", e.type)
      .field("valueDollars", e.value_dollars)
      .field("quantity", e.quantity)
      .done();
}

json::Value to_json(const InvestmentsEntry& e) {
  return json::ObjectWriter{}
      .field("totalValueDollars", e.total_value_dollars)
      .field("accountCount", e.account_count)
      .field("accounts", e.accounts)
      .field("topHoldings", e.top_holdings)
      .field("totalHoldingsCount", e.total_holdings_count)
      .done();
}

json::Value to_json(const SavingsGoalEntry& e) {
  return json::ObjectWriter{}
      .field("name", e.name)
      .field("targetDollars", e.target_dollars)
      .field("currentDollars", e.current_dollars)
      .field("remainingDollars", e.remaining_dollars)
      .field("progressPercent", e.progress_percent)
      .field("onTrack", e.on_track)
      .field("daysRemaining", e.days_remaining)
      .field("targetDateIso", e.target_date_iso)
      .field("progressSource", e.progress_source)
      .done();
}

json::Value to_json(const RecurringBillContextEntry& e) {
  return json::ObjectWriter{}
      .field("name", e.name)
      .field("cadence", e.cadence)
      .field("expectedAmountDollars", e.expected_amount_dollars)
      .field("expectedDayOfMonth", e.expected_day_of_month)
      .field("status", e.status)
      .field("enabled", e.enabled)
      .field("source", e.source)
      .field("lastMatchedDateIso", e.last_matched_date_iso)
      .done();
}

json::Value to_json(const PlannedEventEntry& e) {
  return json::ObjectWriter{}
      .field("name", e.name)
      .field("kind", e.kind)
      .field("amountDollars", e.amount_dollars)
      .field("expectedDateIso", e.expected_date_iso)
      .done();
}

json::Value to_json(const IncomeRecurrenceEntry& e) {
  return json::ObjectWriter{}
      .field("name", e.name)
      .field("sourceType", e.source_type)
      .field("cadence", e.cadence)
      .field("expectedNetDollars", e.expected_net_dollars)
      .field("expectedGrossDollars", e.expected_gross_dollars)
      .field("nextExpectedDateIso", e.next_expected_date_iso)
      .field("enabled", e.enabled)
      .done();
}

json::Value to_json(const ExtendedContextData& e) {
  return json::ObjectWriter{}
      .field("tspProfile", e.tsp_profile)
      .field("netWorth", e.net_worth)
      .field("investments", e.investments)
      .field("savingsGoals", e.savings_goals)
      .field("recurringBills", e.recurring_bills)
      .field("plannedEvents", e.planned_events)
      .field("incomeRecurrences", e.income_recurrences)
      .done();
}

json::Value write_extended_context_data(const ExtendedContextData& data) { return to_json(data); }

std::vector<PlannedEventEntry> planned_event_entries(const std::vector<PlannedEventRow>& rows) {
  std::vector<PlannedEventEntry> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({r.name, r.inflow ? "inflow" : "outflow", dollars(r.amount_cents), r.expected_date});
  return out;
}

std::string income_cadence_text(IncomeCadence cadence, std::optional<std::int64_t> custom_days) {
  switch (cadence) {
    case IncomeCadence::biweekly: return "biweekly";
    case IncomeCadence::monthly: return "monthly";
    case IncomeCadence::semi_monthly: return "semi_monthly";
    case IncomeCadence::quarterly: return "quarterly";
    case IncomeCadence::annual: return "annual";
    case IncomeCadence::custom: break;
  }
  return custom_days ? "every " + std::to_string(*custom_days) + "d" : "custom";
}

std::vector<IncomeRecurrenceEntry> income_recurrence_entries(const std::vector<IncomeRecurrenceRow>& rows) {
  std::vector<IncomeRecurrenceEntry> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    IncomeRecurrenceEntry e;
    e.name = r.name;
    e.source_type = r.source_type;
    e.cadence = income_cadence_text(r.cadence, r.custom_days);
    e.expected_net_dollars = dollars(r.expected_net_cents);
    if (r.expected_gross_cents) e.expected_gross_dollars = dollars(*r.expected_gross_cents);
    e.next_expected_date_iso = r.next_expected_date;
    e.enabled = r.enabled;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<HoldingRow> holdings_of_accounts(const std::vector<HoldingRow>& holdings,
                                             const std::set<std::string, std::less<>>& account_ids) {
  std::vector<HoldingRow> out;
  for (const auto& h : holdings)
    if (account_ids.contains(h.account_id)) out.push_back(h);
  return out;
}

std::vector<HoldingSummary> collect_holding_summaries(const std::vector<HoldingRow>& holdings, std::size_t limit) {
  std::vector<HoldingSummary> out;
  for (const auto& h : holdings) {
    if (out.size() >= limit) break;
    HoldingSummary s;
    s.name = h.name ? *h.name : h.ticker ? *h.ticker : std::string("(unknown security)");
    s.ticker = h.ticker;
    s.type = h.type;
    s.value_dollars = h.value_cents ? dollars(*h.value_cents) : 0.0;
    s.quantity = h.quantity;
    out.push_back(std::move(s));
  }
  return out;
}

void sort_accounts_by_balance(std::vector<InvestmentAccountEntry>& accounts) {
  std::stable_sort(accounts.begin(), accounts.end(),
                   [](const auto& a, const auto& b) { return a.balance_dollars > b.balance_dollars; });
}

std::string format_dollar_amount(double v) {
  const std::int64_t n = services::money::round_to_int64_saturating(v);
  return (n < 0 ? "$-" : "$") + core::group_thousands(core::magnitude(n));
}

std::string format_signed_dollars(double v) {
  const std::int64_t n = services::money::round_to_int64_saturating(v);
  return (n < 0 ? "-$" : "$") + core::group_thousands(core::magnitude(n));
}

std::string sanitize_context_text(std::string_view text) {
  // The first 120 characters (scalar values).
  std::size_t chars = 0, at = 0;
  for (; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
      if (chars == kContextTextLimit) break;
      ++chars;
    }
  std::string s;
  s.reserve(at);
  for (std::size_t i = 0; i < at; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      s.push_back(' ');
    } else if (b == 0xC2 && i + 1 < at && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      s.push_back(' ');  // U+0080..U+009F
      ++i;
    } else {
      s.push_back(text[i]);
    }
  }
  replace_all(s, "]]]", "]] ]");
  replace_all(s, "]]>", "]] >");
  replace_all(s, "<!--", "<!- -");
  replace_all(s, "-->", "- ->");
  return services::transactions::collapse_white_space(s);
}

bool is_on_or_after_cutoff(std::string_view date_text, std::optional<core::dates::Day> cutoff) {
  if (!cutoff) return true;
  const std::string_view head = core::dates::leading_ten(date_text).value_or(date_text);
  const auto day = core::dates::parse_ymd_calendar(head);
  return !day || *day >= *cutoff;
}

void log_context_row_read_failure(const db::SqlError& error) {
  if (error.kind == db::SqlError::Kind::NoRows) return;
  log::warn(kExtendedContextTarget, "build_user_context_from_db: row read failed", {{"error", error.message}});
}

}  // namespace tobrink::ai
