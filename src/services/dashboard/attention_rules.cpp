#include "services/dashboard/attention_rules.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/log.hpp"
#include "core/money_text.hpp"
#include "core/programming_error.hpp"
#include "core/text_case.hpp"
#include "services/money/rounding.hpp"

namespace tobrink::services::dashboard {
using money::round_to_int64_saturating;

// ---- reading ----

// Each snapshot record's fields once, in wire order.

constexpr auto tsp_snapshot_fields = [](auto& x, auto& f) {
  f.optional("contributionPct", x.contribution_pct);
  f.required("matchFullAt", x.match_full_at);
};

json::Status from_json(json::Input in, TspSnapshot& out) {
  return json::read_fields(in, out, "TspSnapshot", tsp_snapshot_fields);
}

constexpr auto category_spending_entry_fields = [](auto& x, auto& f) {
  f.required("category", x.category);
  f.required("monthToDateCents", x.month_to_date_cents);
  f.required("trailing6moAverageCents", x.trailing_6mo_average_cents);
};

json::Status from_json(json::Input in, CategorySpendingEntry& out) {
  return json::read_fields(in, out, "CategorySpendingEntry", category_spending_entry_fields);
}

constexpr auto category_spending_snapshot_fields = [](auto& x, auto& f) {
  f.required("entries", x.entries);
};

json::Status from_json(json::Input in, CategorySpendingSnapshot& out) {
  return json::read_fields(in, out, "CategorySpendingSnapshot", category_spending_snapshot_fields);
}

constexpr auto recurring_bill_entry_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("description", x.description);
  f.required("status", x.status);
  f.optional("lastExpectedAt", x.last_expected_at);
  f.required("averageAmountCents", x.average_amount_cents);
  f.optional("latestAmountCents", x.latest_amount_cents);
};

json::Status from_json(json::Input in, RecurringBillEntry& out) {
  return json::read_fields(in, out, "RecurringBillEntry", recurring_bill_entry_fields);
}

constexpr auto recurring_bills_snapshot_fields = [](auto& x, auto& f) {
  f.required("items", x.items);
};

json::Status from_json(json::Input in, RecurringBillsSnapshot& out) {
  return json::read_fields(in, out, "RecurringBillsSnapshot", recurring_bills_snapshot_fields);
}

constexpr auto net_worth_snapshot_fields = [](auto& x, auto& f) {
  f.required("currentCents", x.current_cents);
  f.optional("priorMonthCents", x.prior_month_cents);
};

json::Status from_json(json::Input in, NetWorthSnapshot& out) {
  return json::read_fields(in, out, "NetWorthSnapshot", net_worth_snapshot_fields);
}

constexpr auto forecast_snapshot_fields = [](auto& x, auto& f) {
  f.optional("p25EndingCents", x.p25_ending_cents);
  f.optional("thresholdCents", x.threshold_cents);
  f.optional("firstBreachMonthLabel", x.first_breach_month_label);
  f.optional("monthsToBreach", x.months_to_breach);
};

json::Status from_json(json::Input in, ForecastSnapshot& out) {
  return json::read_fields(in, out, "ForecastSnapshot", forecast_snapshot_fields);
}

constexpr auto goal_entry_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("name", x.name);
  f.required("observedPaceRatio", x.observed_pace_ratio);
  f.required("targetAmountCents", x.target_amount_cents);
};

json::Status from_json(json::Input in, GoalEntry& out) {
  return json::read_fields(in, out, "GoalEntry", goal_entry_fields);
}

constexpr auto goals_snapshot_fields = [](auto& x, auto& f) {
  f.required("items", x.items);
};

json::Status from_json(json::Input in, GoalsSnapshot& out) {
  return json::read_fields(in, out, "GoalsSnapshot", goals_snapshot_fields);
}

constexpr auto plaid_item_entry_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("institutionName", x.institution_name);
  f.required("status", x.status);
  f.optional("lastErrorCode", x.last_error_code);
  f.optional("newAccountsAvailableAt", x.new_accounts_available_at);
};

json::Status from_json(json::Input in, PlaidItemEntry& out) {
  return json::read_fields(in, out, "PlaidItemEntry", plaid_item_entry_fields);
}

constexpr auto plaid_items_snapshot_fields = [](auto& x, auto& f) {
  f.required("items", x.items);
};

json::Status from_json(json::Input in, PlaidItemsSnapshot& out) {
  return json::read_fields(in, out, "PlaidItemsSnapshot", plaid_items_snapshot_fields);
}

constexpr auto liability_entry_fields = [](auto& x, auto& f) {
  f.required("accountId", x.account_id);
  f.required("accountName", x.account_name);
  f.required("type", x.type);
  f.optional("minimumPaymentAmount", x.minimum_payment_amount);
  f.optional("nextPaymentDueDate", x.next_payment_due_date);
  f.optional("aprPercentage", x.apr_percentage);
};

json::Status from_json(json::Input in, LiabilityEntry& out) {
  return json::read_fields(in, out, "LiabilityEntry", liability_entry_fields);
}

constexpr auto liabilities_snapshot_fields = [](auto& x, auto& f) {
  f.required("items", x.items);
};

json::Status from_json(json::Input in, LiabilitiesSnapshot& out) {
  return json::read_fields(in, out, "LiabilitiesSnapshot", liabilities_snapshot_fields);
}

constexpr auto investment_holding_fields = [](auto& x, auto& f) {
  f.optional("tickerSymbol", x.ticker_symbol);
  f.optional("securityName", x.security_name);
  f.required("institutionValueCents", x.institution_value_cents);
};

json::Status from_json(json::Input in, InvestmentHolding& out) {
  return json::read_fields(in, out, "InvestmentHolding", investment_holding_fields);
}

constexpr auto investments_snapshot_fields = [](auto& x, auto& f) {
  f.required("totalValueCents", x.total_value_cents);
  f.required("topHoldings", x.top_holdings);
};

json::Status from_json(json::Input in, InvestmentsSnapshot& out) {
  return json::read_fields(in, out, "InvestmentsSnapshot", investments_snapshot_fields);
}

constexpr auto pslf_snapshot_fields = [](auto& x, auto& f) {
  f.required("qualifyingPayments", x.qualifying_payments);
};

json::Status from_json(json::Input in, PslfSnapshot& out) {
  return json::read_fields(in, out, "PslfSnapshot", pslf_snapshot_fields);
}

constexpr auto secure603_snapshot_fields = [](auto& x, auto& f) {
  f.required("isMandated", x.is_mandated);
  f.required("effectiveYear", x.effective_year);
  f.required("currentYear", x.current_year);
};

json::Status from_json(json::Input in, Secure603Snapshot& out) {
  return json::read_fields(in, out, "Secure603Snapshot", secure603_snapshot_fields);
}

constexpr auto attention_snapshot_fields = [](auto& x, auto& f) {
  f.optional("tsp", x.tsp);
  f.optional("categorySpending", x.category_spending);
  f.optional("recurringBills", x.recurring_bills);
  f.optional("netWorth", x.net_worth);
  f.optional("forecast", x.forecast);
  f.optional("goals", x.goals);
  f.optional("plaidItems", x.plaid_items);
  f.optional("liabilities", x.liabilities);
  f.optional("investments", x.investments);
  f.optional("pslf", x.pslf);
  f.optional("secure603", x.secure603);
};

json::Status from_json(json::Input in, AttentionSnapshot& out) {
  return json::read_fields(in, out, "AttentionSnapshot", attention_snapshot_fields);
}

constexpr auto evaluate_options_fields = [](auto& x, auto& f) {
  f.optional("dismissedIds", x.dismissed_ids);
  f.optional("max", x.max);
};

json::Status from_json(json::Input in, EvaluateOptions& out) {
  return json::read_fields(in, out, "EvaluateOptions", evaluate_options_fields);
}

constexpr auto evaluate_attention_rules_args_fields = [](auto& x, auto& f) {
  f.required("snapshot", x.snapshot);
  f.optional("options", x.options);
};

json::Status from_json(json::Input in, EvaluateAttentionRulesArgs& out) {
  return json::read_fields(in, out, "EvaluateAttentionRulesArgs", evaluate_attention_rules_args_fields);
}

constexpr auto attention_item_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("ruleId", x.rule_id);
  f.required("title", x.title);
  f.required("body", x.body);
  f.required("severity", x.severity);
  f.sparse("deepLink", x.deep_link);
};

json::Value to_json(const AttentionItem& item) { return json::write_fields(item, attention_item_fields); }

// ---- number and text helpers ----

namespace {

std::string fixed(double v, int digits) { return fmt::format("{:.{}f}", v, digits); }

std::chrono::year_month_day utc_date(core::TimePoint now) {
  return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(now)};
}

AttentionItem item(std::string id, const char* rule, std::string title, std::string body, AttentionSeverity s,
                   const char* link) {
  return AttentionItem{std::move(id), rule, std::move(title), std::move(body), s, std::string(link)};
}

}  // namespace

std::string month_key(core::TimePoint now) {
  auto d = utc_date(now);
  return fmt::format("{:04}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()));
}

std::string format_whole_dollars(int64_t dollars) { return core::group_thousands_signed(dollars); }

std::string category_key(std::string_view category) {
  std::string lower = core::unicode_lower(category);
  std::string out;
  out.reserve(lower.size());
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(lower.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(lower.data(), i, n, c);
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      out.push_back('_');
    } else {
      out.append(lower, static_cast<size_t>(start), static_cast<size_t>(i - start));
    }
  }
  return out;
}

std::string title_case_name(std::string_view key) {
  bool has_lower = false;
  {
    int32_t i = 0;
    const int32_t n = static_cast<int32_t>(key.size());
    while (i < n) {
      UChar32 c;
      U8_NEXT(key.data(), i, n, c);
      if (c >= 0 && u_isULowercase(c)) {
        has_lower = true;
        break;
      }
    }
  }
  if (has_lower && key.find('_') == std::string_view::npos) return std::string(key);
  static constexpr std::string_view kStop[] = {"and", "or", "the", "of", "in", "to", "for"};
  std::string out;
  size_t index = 0;
  size_t pos = 0;
  while (pos <= key.size()) {
    size_t end = key.find('_', pos);
    if (end == std::string_view::npos) end = key.size();
    std::string_view piece = key.substr(pos, end - pos);
    pos = end + 1;
    if (piece.empty()) continue;
    std::string word = core::unicode_lower(piece);
    bool stop = index > 0 && std::find(std::begin(kStop), std::end(kStop), word) != std::end(kStop);
    if (!stop) {
      int32_t i = 0;
      UChar32 c;
      U8_NEXT(word.data(), i, static_cast<int32_t>(word.size()), c);
      word = core::unicode_upper(std::string_view(word).substr(0, static_cast<size_t>(i))) + word.substr(static_cast<size_t>(i));
    }
    if (!out.empty()) out.push_back(' ');
    out += word;
    ++index;
  }
  return out;
}

// ---- the rules ----

namespace {

std::optional<AttentionItem> tsp_match_gap(const AttentionSnapshot& s, core::TimePoint) {
  if (!s.tsp || !s.tsp->contribution_pct) return std::nullopt;
  double c = *s.tsp->contribution_pct, m = s.tsp->match_full_at;
  if (!(c < m)) return std::nullopt;
  return item("tsp_match_gap", "tsp_match_gap", "TSP match threshold",
              fmt::format("TSP contribution rate is {}%. Full match engages at {}%.", round_to_int64_saturating(c * 100),
                          round_to_int64_saturating(m * 100)),
              AttentionSeverity::attention, "/tsp-profile");
}

std::optional<AttentionItem> category_spend_spike(const AttentionSnapshot& s, core::TimePoint now) {
  if (!s.category_spending) return std::nullopt;
  const CategorySpendingEntry* best = nullptr;
  double best_ratio = 0;
  for (const auto& e : s.category_spending->entries) {
    if (e.trailing_6mo_average_cents <= 0) continue;
    double r = static_cast<double>(e.month_to_date_cents) / static_cast<double>(e.trailing_6mo_average_cents);
    if (!(r > 1.3)) continue;
    if (!best || r > best_ratio) {
      best = &e;
      best_ratio = r;
    }
  }
  if (!best) return std::nullopt;
  std::string name = title_case_name(best->category);
  std::string body;
  const int32_t months = best->trailing_months > 0 ? best->trailing_months : 6;
  const std::string span = months == 1 ? "last month's spending" : fmt::format("the trailing {}-month average", months);
  if (best_ratio < 5) {
    body = fmt::format("{} is {}% above {} month-to-date.", name, round_to_int64_saturating((best_ratio - 1) * 100), span);
  } else {
    std::string x = best_ratio < 10 ? fixed(best_ratio, 1) : std::to_string(round_to_int64_saturating(best_ratio));
    body = fmt::format("{} is {}\u00D7 {} month-to-date.", name, x, span);
  }
  return item("category_spike_" + category_key(best->category) + "_" + month_key(now), "category_spend_spike",
              name + " above trailing average", std::move(body), AttentionSeverity::attention, "/trends");
}

std::optional<AttentionItem> recurring_bill_stopped(const AttentionSnapshot& s, core::TimePoint) {
  if (!s.recurring_bills) return std::nullopt;
  for (const auto& b : s.recurring_bills->items) {
    if (b.status != BillAttentionStatus::stopped) continue;
    return item("bill_stopped_" + b.id, "recurring_bill_stopped", b.description + " is stopped",
                b.description + " has no matching charge within 2\u00D7 its typical cadence.",
                AttentionSeverity::attention, "/plan#bills");
  }
  return std::nullopt;
}

std::optional<AttentionItem> recurring_bill_amount_varied(const AttentionSnapshot& s, core::TimePoint now) {
  if (!s.recurring_bills) return std::nullopt;
  for (const auto& b : s.recurring_bills->items) {
    if (b.status != BillAttentionStatus::amount_varied) continue;
    std::string body =
        b.average_amount_cents > 0 && b.latest_amount_cents
            ? fmt::format("{} charged ${} this cycle vs ${} average.", b.description,
                          fixed(static_cast<double>(*b.latest_amount_cents) / 100.0, 2),
                          fixed(static_cast<double>(b.average_amount_cents) / 100.0, 2))
            : b.description + " charged a different amount than its typical cycle.";
    return item("bill_varied_" + b.id + "_" + month_key(now), "recurring_bill_amount_varied",
                b.description + " amount changed", std::move(body), AttentionSeverity::info, "/plan#bills");
  }
  return std::nullopt;
}

std::optional<AttentionItem> net_worth_drop(const AttentionSnapshot& s, core::TimePoint now) {
  if (!s.net_worth || !s.net_worth->prior_month_cents || *s.net_worth->prior_month_cents <= 0) return std::nullopt;
  double cur = static_cast<double>(s.net_worth->current_cents);
  double prior = static_cast<double>(*s.net_worth->prior_month_cents);
  double change = (cur - prior) / prior;
  if (!(change <= -0.05)) return std::nullopt;
  return item("net_worth_drop_" + month_key(now), "net_worth_drop", "Net worth declined month-over-month",
              fmt::format("Net worth ${} is down {}% from ${} a month ago.",
                          format_whole_dollars(round_to_int64_saturating(cur / 100)),
                          round_to_int64_saturating(std::fabs(change * 100)),
                          format_whole_dollars(round_to_int64_saturating(prior / 100))),
              AttentionSeverity::attention, "/net-worth");
}

std::optional<AttentionItem> forecast_threshold_breach(const AttentionSnapshot& s, core::TimePoint) {
  if (!s.forecast || !s.forecast->months_to_breach || !s.forecast->first_breach_month_label) return std::nullopt;
  if (!(*s.forecast->months_to_breach < 2)) return std::nullopt;
  const std::string& label = *s.forecast->first_breach_month_label;
  std::string id_label = label;
  std::replace(id_label.begin(), id_label.end(), ' ', '_');
  return item("forecast_breach_" + id_label, "forecast_threshold_breach", "Forecast approaching threshold",
              "Forecast p25 ending balance breaches threshold in " + label + ".", AttentionSeverity::alert,
              "/cash-flow");
}

std::optional<AttentionItem> goal_behind_pace(const AttentionSnapshot& s, core::TimePoint) {
  if (!s.goals) return std::nullopt;
  const GoalEntry* best = nullptr;
  for (const auto& g : s.goals->items) {
    if (!(g.observed_pace_ratio < 0.9)) continue;
    if (!best || g.observed_pace_ratio < best->observed_pace_ratio) best = &g;
  }
  if (!best) return std::nullopt;
  return item("goal_behind_" + best->id, "goal_behind_pace", best->name + " is behind pace",
              fmt::format("{} is {}% behind required pace year-to-date.", best->name,
                          round_to_int64_saturating((1 - best->observed_pace_ratio) * 100)),
              AttentionSeverity::attention, "/savings-goals");
}

std::optional<AttentionItem> plaid_item_needs_attention(const AttentionSnapshot& s, core::TimePoint) {
  if (!s.plaid_items) return std::nullopt;
  for (const auto& p : s.plaid_items->items) {
    if (p.status == PlaidItemStatus::active) continue;
    std::string body = p.status == PlaidItemStatus::disconnected
                           ? p.institution_name + " is disconnected from Plaid."
                           : p.institution_name + " login expired \u2014 Plaid stopped syncing this account.";
    return item("plaid_item_" + p.id, "plaid_item_needs_attention", p.institution_name + " needs attention",
                std::move(body), AttentionSeverity::alert, "/accounts");
  }
  return std::nullopt;
}

std::optional<AttentionItem> plaid_new_accounts_available(const AttentionSnapshot& s, core::TimePoint) {
  if (!s.plaid_items) return std::nullopt;
  for (const auto& p : s.plaid_items->items) {
    if (!p.new_accounts_available_at) continue;
    return item("plaid_new_accounts_" + p.id, "plaid_new_accounts_available", p.institution_name + " has new accounts",
                p.institution_name +
                    " has accounts that aren't connected yet \u2014 open Choose accounts to add to opt in.",
                AttentionSeverity::info, "/accounts");
  }
  return std::nullopt;
}

std::optional<AttentionItem> liability_payment_due_soon(const AttentionSnapshot& s, core::TimePoint now) {
  if (!s.liabilities) return std::nullopt;
  auto today = std::chrono::floor<std::chrono::days>(now);
  const LiabilityEntry* best = nullptr;
  int64_t best_d = 0;
  for (const auto& l : s.liabilities->items) {
    if (l.type == LiabilityKind::mortgage) continue;
    if (!l.minimum_payment_amount || !(*l.minimum_payment_amount > 0) || !l.next_payment_due_date) continue;
    const std::string_view text = *l.next_payment_due_date;
    // Strict "%Y-%m-%d": ten bytes and a real date.
    auto due = core::dates::is_ymd_shape(text) ? core::dates::parse_ymd_calendar(text) : std::nullopt;
    if (!due) continue;
    int64_t d = (*due - today).count();
    if (d < -1 || d > 7) continue;
    if (!best || d < best_d) {
      best = &l;
      best_d = d;
    }
  }
  if (!best) return std::nullopt;
  std::string amount = fixed(*best->minimum_payment_amount, 2);
  std::string id = "liability_due_" + best->account_id + "_" + *best->next_payment_due_date;
  if (best_d == -1) {
    // A payment whose day has passed is not "due today".
    return item(std::move(id), "liability_payment_due_soon", best->account_name + " payment due yesterday",
                fmt::format("{} minimum payment of ${} was due yesterday.", best->account_name, amount),
                AttentionSeverity::alert, "/accounts");
  }
  std::string when = best_d == 0 ? "today" : best_d == 1 ? "tomorrow" : fmt::format("in {} days", best_d);
  return item(std::move(id), "liability_payment_due_soon", best->account_name + " payment due " + when,
              fmt::format("{} minimum payment of ${} is due {}.", best->account_name, amount, when),
              AttentionSeverity::alert, "/accounts");
}

std::optional<AttentionItem> holdings_concentration(const AttentionSnapshot& s, core::TimePoint) {
  if (!s.investments || s.investments->total_value_cents <= 0 || s.investments->top_holdings.empty())
    return std::nullopt;
  const auto& h = s.investments->top_holdings.front();
  if (h.institution_value_cents <= 0) return std::nullopt;
  double share = static_cast<double>(h.institution_value_cents) / static_cast<double>(s.investments->total_value_cents);
  if (!(share >= 0.6)) return std::nullopt;
  int64_t p = round_to_int64_saturating(share * 100);
  std::string label = h.ticker_symbol ? *h.ticker_symbol : h.security_name ? *h.security_name : "a single holding";
  std::string key = h.ticker_symbol ? *h.ticker_symbol : h.security_name ? *h.security_name : "top";
  return item("holdings_concentration_" + key, "holdings_concentration",
              fmt::format("{}% of investments are in {}", p, label),
              fmt::format("{} accounts for {}% of your linked non-TSP investment value.", label, p),
              AttentionSeverity::info, "/accounts");
}

std::optional<AttentionItem> pslf_milestone(const AttentionSnapshot& s, core::TimePoint) {
  if (!s.pslf) return std::nullopt;
  int64_t n = s.pslf->qualifying_payments;
  if (n <= 0 || n >= 120) return std::nullopt;
  if (n >= 100) {
    return item(fmt::format("pslf_final_{}", n), "pslf_milestone", "PSLF forgiveness approaching",
                fmt::format("{} of 120 qualifying payments; {} to go.", n, 120 - n), AttentionSeverity::info, "/pslf");
  }
  int64_t m = (n + 19) / 20 * 20;
  int64_t r = m - n;
  if (r < 1 || r > 5) return std::nullopt;
  return item(fmt::format("pslf_milestone_{}", m), "pslf_milestone", fmt::format("PSLF nearing {}-payment milestone", m),
              fmt::format("{} of 120 qualifying payments; {} from the {} milestone.", n, r, m), AttentionSeverity::info,
              "/pslf");
}

std::optional<AttentionItem> secure603_approaching(const AttentionSnapshot& s, core::TimePoint) {
  if (!s.secure603 || !s.secure603->is_mandated) return std::nullopt;
  int64_t gap = int64_t{s.secure603->effective_year} - s.secure603->current_year;
  if (gap == 0) {
    return item(fmt::format("secure603_active_{}", s.secure603->current_year), "secure603_approaching",
                "Roth catch-up mandate active this year",
                "SECURE 2.0 \u00A7 603 routes age-50 catch-up contributions to Roth for prior-year wages above the FICA "
                "threshold.",
                AttentionSeverity::info, "/tsp-profile");
  }
  if (gap == 1) {
    return item(fmt::format("secure603_next_{}", s.secure603->effective_year), "secure603_approaching",
                "Roth catch-up mandate next year",
                fmt::format("SECURE 2.0 \u00A7 603 takes effect in {} for prior-year FICA wages above the \u00A7 603 "
                            "threshold.",
                            s.secure603->effective_year),
                AttentionSeverity::info, "/tsp-profile");
  }
  return std::nullopt;
}

constexpr AttentionRule kRules[] = {
    tsp_match_gap,        category_spend_spike,       recurring_bill_stopped,     recurring_bill_amount_varied,
    net_worth_drop,       forecast_threshold_breach,  goal_behind_pace,           plaid_item_needs_attention,
    plaid_new_accounts_available, liability_payment_due_soon, holdings_concentration, pslf_milestone,
    secure603_approaching,
};

int rank(AttentionSeverity s) { return static_cast<int>(s); }

}  // namespace

std::span<const AttentionRule> attention_rules() { return kRules; }

std::vector<AttentionItem> evaluate_attention_rules(const AttentionSnapshot& snapshot, core::TimePoint now,
                                                    const EvaluateOptions& options,
                                                    std::span<const AttentionRule> rules) {
  std::unordered_set<std::string> dismissed;
  if (options.dismissed_ids) dismissed.insert(options.dismissed_ids->begin(), options.dismissed_ids->end());
  std::vector<AttentionItem> out;
  for (AttentionRule rule : rules) {
    std::optional<AttentionItem> found;
    try {
      found = rule(snapshot, now);
    } catch (const ProgrammingError&) {
      log::error(kAttentionTarget, "attention-rules: a rule panicked");
      continue;
    }
    if (!found || dismissed.contains(found->id)) continue;
    out.push_back(std::move(*found));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const AttentionItem& a, const AttentionItem& b) { return rank(a.severity) < rank(b.severity); });
  uint64_t max = options.max.value_or(3);
  if (out.size() > max) out.resize(static_cast<size_t>(max));
  return out;
}

}  // namespace tobrink::services::dashboard
