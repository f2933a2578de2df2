/*
 * Turns rows that were already read into the entries of the extended context, and holds the
 * formatting and cleaning helpers that its text block is written with. Cents become dollars as the
 * entries are built, so both the JSON and the text work with dollar values. Each entry type has
 * one field list that fixes its JSON keys, and a to_json that passes the list to the shared
 * writer; the list for ExtendedContextData ties the sections together. The text helpers share no
 * state, so they can be called in any order.
 */
#include "services/ai/extended_context.hpp"

#include <algorithm>

#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "core/log.hpp"
#include "core/money_text.hpp"
#include "services/money/rounding.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::ai {

namespace {

// Converts before dividing, so the cents survive: 123456 gives 1234.56, where an integer division
// would give 1234.
double dollars(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// Goes on searching behind the inserted text, so a replacement is not scanned again. `what` must
// not be empty: an empty pattern matches at every position and the loop would not end.
void replace_all(std::string& s, std::string_view what, std::string_view with) {
  std::size_t at = 0;
  while ((at = s.find(what, at)) != std::string::npos) {
    s.replace(at, what.size(), with);
    at += with.size();
  }
}

}  // namespace

// The strings are the keys the page receives and sends back, so renaming one changes the exchanged
// format, while renaming a C++ member does not. The five alloc values and the two Pct values are
// percentages, not fractions: the text block prints them with a % sign as they stand.
constexpr auto tsp_profile_entry_fields = [](auto& x, auto& f) {
  f.required("totalBalanceDollars", x.total_balance_dollars);
  f.required("allocationMode", x.allocation_mode);
  f.optional("selectedLFund", x.selected_l_fund);
  f.required("allocG", x.alloc_g);
  f.required("allocF", x.alloc_f);
  f.required("allocC", x.alloc_c);
  f.required("allocS", x.alloc_s);
  f.required("allocI", x.alloc_i);
  f.required("rothPct", x.roth_pct);
  f.required("empPct", x.emp_pct);
  f.required("system", x.system);
  f.required("forwardReturnAssumption", x.forward_return_assumption);
  f.optional("retirementDateIso", x.retirement_date_iso);
  f.optional("birthDateIso", x.birth_date_iso);
  f.required("currentYos", x.current_yos);
  f.required("annualBasicPayDollars", x.annual_basic_pay_dollars);
  f.required("priorYearFicaDollars", x.prior_year_fica_dollars);
};

json::Value to_json(const TspProfileEntry& e) { return json::write_fields(e, tsp_profile_entry_fields); }

constexpr auto net_worth_point_fields = [](auto& x, auto& f) {
  f.required("dateIso", x.date_iso);
  f.required("totalDollars", x.total_dollars);
};

json::Value to_json(const NetWorthPoint& e) { return json::write_fields(e, net_worth_point_fields); }

// latestDollars and latestDateIso stand apart from history, so a reader needs no knowledge of the
// order of the points to find the newest value.
constexpr auto net_worth_entry_fields = [](auto& x, auto& f) {
  f.required("latestDollars", x.latest_dollars);
  f.required("latestDateIso", x.latest_date_iso);
  f.required("history", x.history);
};

json::Value to_json(const NetWorthEntry& e) { return json::write_fields(e, net_worth_entry_fields); }

// holdingsCount belongs to this one account. The count over the investment accounts together is
// totalHoldingsCount in the investments entry.
constexpr auto investment_account_entry_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  f.required("institution", x.institution);
  f.optional("subtype", x.subtype);
  f.required("balanceDollars", x.balance_dollars);
  f.required("holdingsCount", x.holdings_count);
};

json::Value to_json(const InvestmentAccountEntry& e) {
  return json::write_fields(e, investment_account_entry_fields);
}

constexpr auto holding_summary_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  f.optional("ticker", x.ticker);
  f.optional("type", x.type);
  f.required("valueDollars", x.value_dollars);
  f.required("quantity", x.quantity);
};

json::Value to_json(const HoldingSummary& e) { return json::write_fields(e, holding_summary_fields); }

// topHoldings may be shorter than totalHoldingsCount says; the text block compares the two to
// choose between a "Top 15 of 40" heading and a plain one.
constexpr auto investments_entry_fields = [](auto& x, auto& f) {
  f.required("totalValueDollars", x.total_value_dollars);
  f.required("accountCount", x.account_count);
  f.required("accounts", x.accounts);
  f.required("topHoldings", x.top_holdings);
  f.required("totalHoldingsCount", x.total_holdings_count);
};

json::Value to_json(const InvestmentsEntry& e) { return json::write_fields(e, investments_entry_fields); }

constexpr auto savings_goal_entry_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  f.required("targetDollars", x.target_dollars);
  f.required("currentDollars", x.current_dollars);
  f.required("remainingDollars", x.remaining_dollars);
  f.required("progressPercent", x.progress_percent);
  f.required("onTrack", x.on_track);
  f.optional("daysRemaining", x.days_remaining);
  f.optional("targetDateIso", x.target_date_iso);
  f.required("progressSource", x.progress_source);
};

json::Value to_json(const SavingsGoalEntry& e) { return json::write_fields(e, savings_goal_entry_fields); }

// An absent expectedAmountDollars means that the amount varies, which is different from 0.
// lastMatchedDateIso is carried in the data object but not printed in the text block.
constexpr auto recurring_bill_context_entry_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  f.required("cadence", x.cadence);
  f.optional("expectedAmountDollars", x.expected_amount_dollars);
  f.optional("expectedDayOfMonth", x.expected_day_of_month);
  f.required("status", x.status);
  f.required("enabled", x.enabled);
  f.required("source", x.source);
  f.optional("lastMatchedDateIso", x.last_matched_date_iso);
};

json::Value to_json(const RecurringBillContextEntry& e) {
  return json::write_fields(e, recurring_bill_context_entry_fields);
}

// The direction of the money is in kind; amountDollars is converted from the row without a change
// of sign.
constexpr auto planned_event_entry_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  f.required("kind", x.kind);
  f.required("amountDollars", x.amount_dollars);
  f.required("expectedDateIso", x.expected_date_iso);
};

json::Value to_json(const PlannedEventEntry& e) { return json::write_fields(e, planned_event_entry_fields); }

constexpr auto income_recurrence_entry_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  f.required("sourceType", x.source_type);
  f.required("cadence", x.cadence);
  f.required("expectedNetDollars", x.expected_net_dollars);
  f.optional("expectedGrossDollars", x.expected_gross_dollars);
  f.required("nextExpectedDateIso", x.next_expected_date_iso);
  f.required("enabled", x.enabled);
};

json::Value to_json(const IncomeRecurrenceEntry& e) { return json::write_fields(e, income_recurrence_entry_fields); }

// The first three sections are optional objects, the last four are lists. "No data" is therefore
// an absent value for the former and an empty list for the latter.
constexpr auto extended_context_data_fields = [](auto& x, auto& f) {
  f.optional("tspProfile", x.tsp_profile);
  f.optional("netWorth", x.net_worth);
  f.optional("investments", x.investments);
  f.required("savingsGoals", x.savings_goals);
  f.required("recurringBills", x.recurring_bills);
  f.required("plannedEvents", x.planned_events);
  f.required("incomeRecurrences", x.income_recurrences);
};

json::Value to_json(const ExtendedContextData& e) { return json::write_fields(e, extended_context_data_fields); }

json::Value write_extended_context_data(const ExtendedContextData& data) { return to_json(data); }

std::vector<PlannedEventEntry> planned_event_entries(const std::vector<PlannedEventRow>& rows) {
  std::vector<PlannedEventEntry> out;
  out.reserve(rows.size());
  // The entry is filled by position (name, kind, amount, date). Three of the four members are
  // strings, so reordering them in the struct would still compile and swap the values.
  for (const auto& r : rows) out.push_back({r.name, r.inflow ? "inflow" : "outflow", dollars(r.amount_cents), r.expected_date});
  return out;
}

std::string income_cadence_text(IncomeCadence cadence, std::optional<std::int64_t> custom_days) {
  // custom_days is read for the custom cadence alone; with the other cadences a stored number of
  // days has no effect.
  switch (cadence) {
    case IncomeCadence::biweekly: return "biweekly";
    case IncomeCadence::monthly: return "monthly";
    case IncomeCadence::semi_monthly: return "semi_monthly";
    case IncomeCadence::quarterly: return "quarterly";
    case IncomeCadence::annual: return "annual";
    case IncomeCadence::custom: break;
  }
  // Reached for custom: 45 days gives "every 45d", and a missing number gives plain "custom".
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
    // A missing gross amount stays empty instead of becoming 0, so the text block can leave out
    // the gross part.
    if (r.expected_gross_cents) e.expected_gross_dollars = dollars(*r.expected_gross_cents);
    e.next_expected_date_iso = r.next_expected_date;
    e.enabled = r.enabled;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<HoldingRow> holdings_of_accounts(const std::vector<HoldingRow>& holdings,
                                             const std::set<std::string, std::less<>>& account_ids) {
  // An empty id set gives an empty result. The filter has to run before collect_holding_summaries,
  // or holdings of other accounts would use up places within its limit.
  std::vector<HoldingRow> out;
  for (const auto& h : holdings)
    if (account_ids.contains(h.account_id)) out.push_back(h);
  return out;
}

std::vector<HoldingSummary> collect_holding_summaries(const std::vector<HoldingRow>& holdings, std::size_t limit) {
  std::vector<HoldingSummary> out;
  // Does not sort: the first `limit` holdings in the given order are kept, so the caller's order
  // decides which ones survive. A limit of 0 gives an empty list.
  for (const auto& h : holdings) {
    if (out.size() >= limit) break;
    HoldingSummary s;
    // Falls back from name to ticker to the fixed text. The ticker is also kept in its own field,
    // so a holding without a name shows it twice.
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
  // Largest first. The comparison needs balances that are not NaN to be a valid ordering; the
  // builder's balances come from integer cents and meet this.
  std::stable_sort(accounts.begin(), accounts.end(),
                   [](const auto& a, const auto& b) { return a.balance_dollars > b.balance_dollars; });
}

std::string format_dollar_amount(double v) {
  // The sign is taken after rounding, so -0.4 gives "$0" and not a negative zero. For a negative
  // result the minus follows the dollar sign: -1234.6 gives "$-1,235".
  const std::int64_t n = services::money::round_to_int64_saturating(v);
  return (n < 0 ? "$-" : "$") + core::group_thousands(core::magnitude(n));
}

std::string format_signed_dollars(double v) {
  // Same rounding as format_dollar_amount, but with the minus in front of the dollar sign. Net
  // worth amounts use this form.
  const std::int64_t n = services::money::round_to_int64_saturating(v);
  return (n < 0 ? "-$" : "$") + core::group_thousands(core::magnitude(n));
}

std::string sanitize_context_text(std::string_view text) {
  // The first 120 characters (scalar values).
  std::size_t chars = 0, at = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so counting the other bytes counts
  // characters: "é" is two bytes but adds one. The loop stops at the first byte of the character
  // beyond the limit, so the cut does not split a character.
  for (; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
      if (chars == kContextTextLimit) break;
      ++chars;
    }
  std::string s;
  s.reserve(at);
  // Works on the part before the cut. The limit is thus measured on the input, before the
  // replacements below, each of which adds a space.
  for (std::size_t i = 0; i < at; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // ASCII control characters, line breaks and tabs included, become spaces, which keeps a stored
    // text from starting a new line in the block.
    if (b < 0x20 || b == 0x7F) {
      s.push_back(' ');
    } else if (b == 0xC2 && i + 1 < at && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // The two bytes become one space, hence the extra step of i. C2 85 is replaced this way,
      // while C2 A7 is a printable character and is kept.
      s.push_back(' ');  // U+0080..U+009F
      ++i;
    } else {
      s.push_back(text[i]);
    }
  }
  // These run after the control characters have become spaces and before white space is collapsed.
  // For example "a-->b" becomes "a- ->b".
  replace_all(s, "]]]", "]] ]");
  replace_all(s, "]]>", "]] >");
  replace_all(s, "<!--", "<!- -");
  replace_all(s, "-->", "- ->");
  return services::transactions::collapse_white_space(s);
}

bool is_on_or_after_cutoff(std::string_view date_text, std::optional<core::dates::Day> cutoff) {
  if (!cutoff) return true;
  // A timestamp such as "2025-03-10T04:00:00" is compared by its date alone, so the time of day
  // does not matter at the cut-off.
  const std::string_view head = core::dates::leading_ten(date_text).value_or(date_text);
  const auto day = core::dates::parse_ymd_calendar(head);
  // An unreadable date keeps its row: showing a row too many is preferred here to dropping it
  // silently. The cut-off day itself is included.
  return !day || *day >= *cutoff;
}

void log_context_row_read_failure(const core::Status& error) {
  // A missing row is a normal state for a user who has not filled in a section, so it leaves no
  // trace in the log.
  if (error.code == core::Code::not_found) return;
  log::warn(kExtendedContextTarget, "build_user_context_from_db: row read failed", {{"error", error.detail}});
}

}  // namespace tobrink::ai
