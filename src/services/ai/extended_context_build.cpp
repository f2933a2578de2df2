/*
 * Gathers one user's finances from the database into an ExtendedContext: the structured data and a
 * text block rendered from it. The build reads the sources one after another, maps the stored
 * types to this module's own rows and entries, and renders the text last, from the finished data.
 * Where a read returns an error result, the build ends with a labelled error, except for the
 * federal facts, which just refine the TSP system. The account list is shared by the investments
 * and the savings goals. Stored texts pass through the sanitiser when they are rendered, not when
 * they enter the data object.
 */
#include "services/ai/extended_context_build.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/dates/ymd.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "core/money_text.hpp"
#include "db/row_read.hpp"
#include "services/accounts/accounts.hpp"
#include "services/forecast/income.hpp"
#include "services/forecast/planned.hpp"
#include "services/money/rounding.hpp"
#include "services/net_worth/snapshot_store.hpp"
#include "services/plaid/items_store.hpp"
#include "services/plaid/product_sync.hpp"
#include "services/recurrence/bill.hpp"
#include "services/recurrence/status.hpp"
#include "services/retirement_inputs/federal_facts.hpp"
#include "services/savings_goals/status.hpp"
#include "services/savings_goals/store.hpp"
#include "services/tsp_profile/profile.hpp"

namespace tobrink::ai {

namespace {

namespace sg = services::savings_goals;
namespace rc = services::recurrence;
namespace money = services::money;
using core::dates::Day;

// The label names the step that failed: "net_worth" with the detail "locked" gives "service error:
// net_worth: locked". The unexpected value converts to the Result of the caller, so a step can
// return it directly.
std::unexpected<core::Status> failed(std::string_view label, std::string_view why) {
  return std::unexpected(core::Status::other("service error: " + std::string(label) + ": " + std::string(why)));
}

// The first ten bytes when they end on a character boundary, else the whole text.
std::string date_part(std::string_view text) { return std::string(core::dates::leading_ten(text).value_or(text)); }

// Local to this file; the function of the same name in extended_context.cpp has internal linkage
// too, so the two do not clash.
double dollars(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }


HoldingRow holding_row(const services::plaid::StoredHolding& s) {
  HoldingRow h;
  h.account_id = s.account_id;
  h.name = s.security_name;
  h.ticker = s.ticker_symbol;
  h.type = s.security_type;
  h.quantity = s.quantity;
  // Stays optional here. A missing value becomes 0 dollars later, in collect_holding_summaries.
  h.value_cents = s.institution_value_cents;
  return h;
}

PlannedEventRow planned_row(const services::forecast::PlannedEvent& e) {
  // Filled by position in the member order of PlannedEventRow. A kind other than inflow counts as
  // an outflow.
  return {e.name, e.kind == services::forecast::PlannedEventKind::inflow, e.amount_cents, e.expected_date};
}

IncomeCadence income_cadence(services::forecast::IncomeCadence c) {
  using F = services::forecast::IncomeCadence;
  // There is no default label, so a compiler can warn when the forecast enum gains a value that is
  // not mapped. The return after the switch covers values that match no case.
  switch (c) {
    case F::biweekly: return IncomeCadence::biweekly;
    case F::monthly: return IncomeCadence::monthly;
    case F::semi_monthly: return IncomeCadence::semi_monthly;
    case F::quarterly: return IncomeCadence::quarterly;
    case F::annual: return IncomeCadence::annual;
    case F::custom: return IncomeCadence::custom;
  }
  return IncomeCadence::custom;
}

IncomeRecurrenceRow income_row(const services::forecast::IncomeRecurrence& s) {
  IncomeRecurrenceRow r;
  r.name = s.name;
  r.source_type = std::string(json::enum_text(services::forecast::kIncomeSourceTypeTexts, s.source_type));
  r.cadence = income_cadence(s.cadence);
  // Copied whatever the cadence is; income_cadence_text ignores it unless the cadence is custom.
  r.custom_days = s.cadence_custom_days;
  r.expected_net_cents = s.expected_net_cents;
  r.expected_gross_cents = s.expected_gross_cents;
  r.next_expected_date = s.next_expected_date;
  r.enabled = s.enabled;
  return r;
}

// Uses the wording of income_cadence_text, so bills and income read alike: custom with 10 days
// gives "every 10d", custom without days gives "custom".
std::string bill_cadence(const rc::RecurringBill& b) {
  if (b.cadence == rc::RecurrenceCadence::custom)
    return b.cadence_custom_days ? fmt::format("every {}d", *b.cadence_custom_days) : std::string("custom");
  return std::string(json::enum_text(rc::kCadenceTexts, b.cadence));
}

// Decides whether the profile says enough to be shown. A chosen L fund or one non-zero value in
// the list is enough. The contribution rates, the dates and the prior-year FICA wages do not
// count: a profile with just an employee rate of 5 gives no TSP section.
bool usable(const services::tsp_profile::TspProfileDto& p) {
  if (p.selected_l_fund) return true;
  for (double v : {p.current_balance_dollars, p.alloc_g, p.alloc_f, p.alloc_c, p.alloc_s, p.alloc_i, p.current_yos,
                   p.annual_basic_pay_dollars})
    if (v != 0) return true;  // NaN is not 0
  return false;
}

TspProfileEntry tsp_entry(const services::tsp_profile::TspProfileDto& p) {
  TspProfileEntry e;
  e.total_balance_dollars = p.current_balance_dollars;
  e.allocation_mode = std::string(json::enum_text(services::tsp_profile::kAllocationModeTexts, p.allocation_mode));
  e.selected_l_fund = p.selected_l_fund;
  e.alloc_g = p.alloc_g, e.alloc_f = p.alloc_f, e.alloc_c = p.alloc_c, e.alloc_s = p.alloc_s, e.alloc_i = p.alloc_i;
  e.roth_pct = p.roth_pct;
  e.emp_pct = p.emp_pct;
  // A two-way choice: whatever is not BRS is called FERS at this point. build_extended_context may
  // then replace FERS with a more exact system.
  e.system = p.system == services::tsp_profile::TspSystem::brs ? "BRS" : "FERS";
  e.forward_return_assumption =
      p.forward_return_assumption == services::tsp_profile::ForwardReturnAssumption::conservative ? "conservative"
                                                                                                   : "historical_long_term";
  e.retirement_date_iso = p.retirement_date;
  e.birth_date_iso = p.birth_date;
  e.current_yos = p.current_yos;
  e.annual_basic_pay_dollars = p.annual_basic_pay_dollars;
  e.prior_year_fica_dollars = p.prior_year_fica_dollars;
  return e;
}

// Expects the snapshots newest first, since the front one is taken as the latest. Without
// snapshots there is no entry, and the section is left out of the text.
std::optional<NetWorthEntry> net_worth_entry(const std::vector<services::net_worth::NetWorthSnapshotRecord>& snaps) {
  if (snaps.empty()) return std::nullopt;
  NetWorthEntry e;
  e.latest_dollars = snaps.front().total;
  // Keeps the full stored timestamp, while the history points below carry the date part alone. The
  // text block shortens it when printing.
  e.latest_date_iso = snaps.front().captured_at;
  std::optional<Day> cutoff;
  // The window counts back from the newest snapshot, not from today, so a user whose last snapshot
  // is old still gets a history. If the newest date cannot be read there is no cut-off and every
  // snapshot is kept.
  if (auto newest = core::dates::parse_ymd_calendar(date_part(snaps.front().captured_at)))
    cutoff = *newest - std::chrono::days(kSnapshotWindowDays);
  for (const auto& s : snaps)
    if (is_on_or_after_cutoff(s.captured_at, cutoff)) e.history.push_back({date_part(s.captured_at), s.total});
  // Turns newest first into oldest first, the order that net_worth_lines relies on when it
  // searches for last week's point and prints the list.
  std::reverse(e.history.begin(), e.history.end());
  return e;
}

}  // namespace

json::Value to_json(const ExtendedContext& c) {
  return json::ObjectWriter{}.field("data", write_extended_context_data(c.data)).field("formatted", c.formatted).done();
}

core::Result<ExtendedContext> build_extended_context(db::Connection& conn, std::int64_t user_id,
                                                                            core::TimePoint now) {
  // Sections are filled in place through d. An early error return discards what was gathered so
  // far, so the caller gets a complete context or an error.
  ExtendedContext out;
  ExtendedContextData& d = out.data;

  // The loader returns a profile and not a Result, so there is no error to pass on; usable()
  // decides whether the section appears.
  const auto tsp = services::tsp_profile::load_tsp_profile_row(conn, user_id);
  if (usable(tsp)) {
    d.tsp_profile = tsp_entry(tsp);
    // A civilian profile says FERS for every civilian; a CSRS member is told as CSRS,
    // whose TSP has no agency money, and a Foreign Service member by the own system.
    if (d.tsp_profile->system == "FERS")
      if (auto facts = services::retirement_inputs::load_federal_facts(conn, user_id); facts && facts->retirement_system) {
        // Runs for profiles marked FERS; BRS is left as it is. CSRS and CSRS_OFFSET are compared
        // as whole texts, the Foreign Service systems by their beginning, so a suffix does not
        // matter. With another text, or when the facts cannot be loaded, the system stays FERS.
        const std::string& system = *facts->retirement_system;
        if (system == "CSRS") d.tsp_profile->system = "CSRS";
        else if (system == "CSRS_OFFSET") d.tsp_profile->system = "CSRS Offset";
        else if (system.starts_with("FSPS")) d.tsp_profile->system = "FSPS";
        else if (system.starts_with("FSRDS")) d.tsp_profile->system = "FSRDS";
      }
  }

  // The limit caps the number of rows read; net_worth_entry then narrows them further by date.
  auto snaps = services::net_worth::list_net_worth_snapshots(conn, user_id, kContextSnapshotLimit);
  if (!snaps) return failed("net_worth", snaps.error().detail);
  d.net_worth = net_worth_entry(*snaps);

  auto accounts = services::accounts::list_user_accounts(conn, user_id);
  if (!accounts) return failed("accounts", accounts.error().detail);
  auto items = services::plaid::list_plaid_items_for_user(conn, user_id, false);
  if (!items) return failed("plaid_items", items.error().detail);
  // Serves two purposes: it gives the institution name for an account, and its keys tell which
  // accounts count as linked. An account whose item is not in the map is left out of the
  // investments.
  std::map<std::int64_t, std::string> institutions;
  for (const auto& item : *items)
    institutions[item.id] = item.institution ? *item.institution : std::string(kInstitutionFallback);

  // Holds pointers into *accounts, so that list must not be changed or moved from while invest is
  // in use.
  std::vector<const services::accounts::Account*> invest;
  for (const auto& a : *accounts)
    if (institutions.contains(a.plaid_item_id) && (a.type == "investment" || a.type == "brokerage")) invest.push_back(&a);
  // Without an investment account the holdings are not read at all and the section stays empty,
  // which is different from a section with a total of 0.
  if (!invest.empty()) {
    auto stored = services::plaid::read_holdings_for_user(conn, user_id);
    if (!stored) return failed("holdings", stored.error().detail);
    std::vector<HoldingRow> holdings;
    for (const auto& s : *stored) holdings.push_back(holding_row(s));
    std::set<std::string, std::less<>> ids;
    std::map<std::string, std::int64_t, std::less<>> per_account;
    // Counts all holdings read, also those of accounts outside the selection; such counts are
    // simply not looked up below.
    for (const auto& h : holdings) ++per_account[h.account_id];
    InvestmentsEntry inv;
    // Summed in 128 bits, because adding two large 64-bit balances could overflow, which is
    // undefined behaviour for signed integers.
    __int128 total = 0;
    for (const auto* a : invest) {
      ids.insert(a->id);
      // An account without a balance is still listed, with 0 dollars, and adds nothing to the
      // total.
      const std::int64_t cents = a->current_balance_cents.value_or(0);
      total += cents;
      // Filled by position in the member order of InvestmentAccountEntry. The institution lookup
      // finds an existing key, as the selection above required it; the count is tested first, so
      // an account without holdings gets 0.
      inv.accounts.push_back({a->name, institutions[a->plaid_item_id], a->subtype, dollars(cents),
                              per_account.contains(a->id) ? per_account[a->id] : 0});
    }
    // Brings the sum back into the 64-bit range before the narrowing cast, so an extreme total is
    // capped and does not wrap around.
    total = std::clamp<__int128>(total, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    inv.total_value_dollars = dollars(static_cast<std::int64_t>(total));
    inv.account_count = static_cast<std::int64_t>(invest.size());
    sort_accounts_by_balance(inv.accounts);
    const auto kept = holdings_of_accounts(holdings, ids);
    // Counted after the filter but before the shortening to kTopHoldingsLimit. With 40 matching
    // holdings this is 40 while top_holdings has 15 entries, and the text says "Top 15 of 40".
    inv.total_holdings_count = static_cast<std::int64_t>(kept.size());
    inv.top_holdings = collect_holding_summaries(kept, kTopHoldingsLimit);
    d.investments = std::move(inv);
  }

  auto goals = sg::list_savings_goals(conn, user_id, false);
  if (!goals) return failed("savings_goals", goals.error().detail);
  for (const auto& g : *goals) {
    // A fresh input for each goal, so that snapshots, contributions or a balance of the previous
    // goal cannot carry over.
    sg::GoalStatusInput in;
    in.goal = g;
    in.now = now;
    // The progress source decides which extra data the status calculation gets: snapshots,
    // contributions or the balance of the linked account. A failed read ends the whole build, not
    // just this goal. If the linked account is not in the list, no balance is supplied.
    if (g.progress_source == sg::GoalProgressSource::manual) {
      auto s = sg::list_goal_snapshots(conn, g.id);
      if (!s) return failed("snapshots", s.error().detail);
      in.snapshots = std::move(*s);
    } else if (g.progress_source == sg::GoalProgressSource::tagged_transactions) {
      auto c = sg::list_goal_contributions(conn, user_id, g.id);
      if (!c) return failed("contributions", c.error().detail);
      in.contributions = std::move(*c);
    } else if (g.progress_source == sg::GoalProgressSource::linked_account && g.linked_account_id) {
      // The linked account's balance, as the dashboard shows the goal.
      for (const auto& a : *accounts)
        if (a.id == *g.linked_account_id) in.supplied_balance_cents = a.current_balance_cents;
    }
    const auto st = sg::compute_goal_status(in);
    SavingsGoalEntry e;
    e.name = g.name;
    e.target_dollars = dollars(g.target_amount_cents);
    e.current_dollars = dollars(st.current_balance_cents);
    e.remaining_dollars = dollars(st.remaining_cents);
    // Scaling by 1000, rounding and dividing by 10 keeps one decimal: 333.33 of 1000 gives 333.33,
    // then 333, then 33.3. The result is not capped, so 1500 of 1000 gives 150. A target of 0 or
    // less gives 0, which avoids a division by zero.
    e.progress_percent =
        e.target_dollars > 0
            ? static_cast<double>(money::round_to_int64_saturating(e.current_dollars / e.target_dollars * 1000.0)) / 10.0
            : 0.0;
    e.on_track = std::string(json::enum_text(sg::kTrackStatusTexts, st.on_track));
    e.days_remaining = st.days_remaining;
    e.target_date_iso = g.target_date;
    e.progress_source = std::string(sg::progress_source_db_text(g.progress_source));
    d.savings_goals.push_back(std::move(e));
  }

  auto bills = rc::list_recurring_bills(conn, user_id);
  if (!bills) return failed("recurrence", bills.error().detail);
  for (const auto& b : *bills) {
    RecurringBillContextEntry e;
    e.name = b.name;
    e.cadence = bill_cadence(b);
    // Left empty when no amount is stored; the text then says "amount varies" instead of "$0".
    if (b.expected_amount_cents) e.expected_amount_dollars = dollars(*b.expected_amount_cents);
    e.expected_day_of_month = b.expected_day_of_month;
    // The status is worked out at build time from `now` and not read from storage, so the same
    // bill can get another status in a later build.
    e.status = std::string(rc::bill_status_context_text(rc::classify_bill_status(b, now)));
    e.enabled = b.enabled;
    e.source = std::string(json::enum_text(rc::kBillSourceTexts, b.source));
    e.last_matched_date_iso = b.last_matched_date;
    d.recurring_bills.push_back(std::move(e));
  }

  auto planned = services::forecast::list_planned_events(conn, user_id, false);
  if (!planned) return failed("planned", planned.error().detail);
  // Goes through plain rows, so that planned_event_entries does not depend on the forecast types.
  // The income section below works in the same way.
  std::vector<PlannedEventRow> planned_rows;
  for (const auto& e : *planned) planned_rows.push_back(planned_row(e));
  d.planned_events = planned_event_entries(planned_rows);

  auto income = services::forecast::list_income_recurrences(conn, user_id);
  if (!income) return failed("income", income.error().detail);
  std::vector<IncomeRecurrenceRow> income_rows;
  for (const auto& i : *income) income_rows.push_back(income_row(i));
  d.income_recurrences = income_recurrence_entries(income_rows);

  // Has to come after the last section is filled: the text is a snapshot of d, and a later change
  // to d would make the two halves of the result disagree.
  out.formatted = render_extended_context_text(d);
  return out;
}

// ---- the text block ----

std::string plain_decimal(double value) {
  // Infinity and NaN have no digits to tidy, so their text is returned as it is.
  if (!std::isfinite(value)) return fmt::format("{}", value);
  // The default format gives the shortest text that reads back as the same value, so 0.1 stays
  // "0.1".
  std::string s = fmt::format("{}", value);
  if (s.find('e') != std::string::npos) {
    // Without exponent: enough fixed digits to read back the same value.
    for (int prec = 0; prec <= 340; ++prec) {
      // Raises the number of decimals until the text reads back equal. 1e-07 fails with 0 to 6
      // decimals and ends at 7 as "0.0000001"; 1e+20 already fits with none.
      s = fmt::format("{:.{}f}", value, prec);
      if (std::stod(s) == value) break;
    }
  }
  // Zeros are removed behind a decimal point alone: "5.0" becomes "5", while "100" has to keep its
  // zeros. The point also stops the loop, so the text cannot run empty.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string quantity_text(double q) {
  // A whole quantity prints without decimals, so 10.0 gives "10"; beyond the 64-bit range it is
  // capped.
  if (std::isfinite(q) && q - std::trunc(q) == 0) return std::to_string(money::round_to_int64_saturating(q));
  // Six decimals at most, then trailing zeros go: 1.2345 is written as "1.234500" and ends as
  // "1.2345". A tiny 0.0000001 ends as "0".
  std::string s = fmt::format("{:.6f}", q);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

namespace {

// Every text of the block that came from storage, names or not, is one safe line: the
// page sends the block back as system text, and a stored ticker or date is outside input
// too.
std::string Z(std::string_view text) { return sanitize_context_text(text); }

std::string change_text(double latest, double reference) {
  // Rounds the difference, not the two amounts. 1000.4 against 999.6 gives "+$1" although both
  // amounts print as $1,000, so the change may differ by a dollar from what the printed amounts
  // suggest.
  const std::int64_t n = money::round_to_int64_saturating(latest - reference);
  if (n > 0) return "+$" + core::group_thousands(core::magnitude(n));
  if (n < 0) return "-$" + core::group_thousands(core::magnitude(n));
  return "$0";
}

void tsp_lines(std::vector<std::string>& out, const TspProfileEntry& t) {
  out.push_back("TSP PROFILE (deterministic \xE2\x80\x94 do not recompute):");
  out.push_back("  Total balance: " + format_dollar_amount(t.total_balance_dollars));
  // Needs both the mode and a chosen fund. In lfund mode without a fund, or in custom mode with a
  // fund still stored, the percentages are printed.
  if (t.allocation_mode == "lfund" && t.selected_l_fund) {
    out.push_back("  Allocation: L Fund " + Z(*t.selected_l_fund) + " (target-date)");
  } else {
    out.push_back(fmt::format("  Allocation: G {}% / F {}% / C {}% / S {}% / I {}%", plain_decimal(t.alloc_g),
                              plain_decimal(t.alloc_f), plain_decimal(t.alloc_c), plain_decimal(t.alloc_s),
                              plain_decimal(t.alloc_i)));
  }
  out.push_back("  Roth fraction: " + plain_decimal(t.roth_pct) + "%");
  out.push_back("  Employee deferral rate: " + plain_decimal(t.emp_pct) + "% (system: " + Z(t.system) + ")");
  // Amounts and years of 0 are left out here and below, so a value that was not filled in does not
  // read as a statement about the user.
  if (t.annual_basic_pay_dollars > 0)
    out.push_back("  Annual basic pay (TSP profile): " + format_dollar_amount(t.annual_basic_pay_dollars));
  if (t.current_yos > 0) out.push_back("  Current years of service: " + plain_decimal(t.current_yos));
  if (t.retirement_date_iso) out.push_back("  Planned retirement date: " + Z(*t.retirement_date_iso));
  if (t.birth_date_iso) out.push_back("  Birth date (TSP profile): " + Z(*t.birth_date_iso));
  if (t.prior_year_fica_dollars > 0)
    out.push_back("  Prior-year FICA wages: " + format_dollar_amount(t.prior_year_fica_dollars) +
                  " (relevant to SECURE 2.0 \xC2\xA7 603 Roth catch-up mandate)");
  out.push_back("  Forward return assumption: " + Z(t.forward_return_assumption));
}

void net_worth_lines(std::vector<std::string>& out, const NetWorthEntry& n) {
  out.push_back("NET WORTH (recent snapshots \xE2\x80\x94 current week + prior week; UTC dates):");
  out.push_back("  Latest: " + format_signed_dollars(n.latest_dollars) + " as of " + Z(date_part(n.latest_date_iso)));
  const NetWorthPoint* reference = nullptr;
  // A comparison needs a second snapshot. The guard also keeps back() and the index below within
  // an empty history's limits.
  if (n.history.size() >= 2) {
    if (auto newest = core::dates::parse_ymd_calendar(n.history.back().date_iso)) {
      const Day target = *newest - std::chrono::days(kWeekOffsetDays);
      // Walks from the second newest point back to the oldest; testing before decrementing lets
      // the unsigned index reach 0 without wrapping. The first match is the closest one that is
      // old enough. With an offset of 7 days, a newest date of 2025-03-15 and points on 03-05,
      // 03-07 and 03-10, it takes 03-07.
      for (std::size_t i = n.history.size() - 1; i-- > 0;) {
        auto day = core::dates::parse_ymd_calendar(n.history[i].date_iso);
        // Points that are too recent or have an unreadable date are passed over, and the search
        // goes on to older ones.
        if (!day || *day > target) continue;
        reference = &n.history[i];
        break;
      }
    }
  }
  // There is no reference when the history has fewer than two points, the newest date is
  // unreadable or no point is old enough. The text then says so, so that the absence is not taken
  // for a change of zero.
  if (reference)
    out.push_back("  Change vs ~1 week ago (" + Z(reference->date_iso) + "): " +
                  change_text(n.latest_dollars, reference->total_dollars));
  else
    out.push_back("  Change vs ~1 week ago: no snapshot from a week ago to compare");
  // A single point would just repeat the "Latest" line.
  if (n.history.size() >= 2) {
    out.push_back("  Snapshots (oldest \xE2\x86\x92 newest):");
    for (const auto& p : n.history) out.push_back("    " + Z(p.date_iso) + "  " + format_signed_dollars(p.total_dollars));
  }
}

void investment_lines(std::vector<std::string>& out, const InvestmentsEntry& inv) {
  out.push_back("INVESTMENTS (Plaid-linked brokerage / investment accounts; TSP is reported separately above):");
  out.push_back(fmt::format("  Total value: {} across {} account{}", format_dollar_amount(inv.total_value_dollars),
                            inv.account_count, inv.account_count == 1 ? "" : "s"));
  // Each account gets a line, in the order of the entry; the line limit of the later sections does
  // not apply here.
  for (const auto& a : inv.accounts) {
    std::string line = "    - " + Z(a.institution) + " " + Z(a.name);
    if (a.subtype) line += " " + Z(*a.subtype);
    line += ": " + format_dollar_amount(a.balance_dollars);
    // A count of 0 is not mentioned.
    if (a.holdings_count > 0) line += fmt::format(", {} holding{}", a.holdings_count, a.holdings_count == 1 ? "" : "s");
    out.push_back(std::move(line));
  }
  if (!inv.top_holdings.empty()) {
    const auto listed = static_cast<std::int64_t>(inv.top_holdings.size());
    // Says "Top" just when holdings were left out, so the reader knows whether the list is
    // complete.
    if (inv.total_holdings_count > listed)
      out.push_back(fmt::format("  Top {} of {} holdings (by value):", listed, inv.total_holdings_count));
    else
      out.push_back("  Holdings (by value):");
  }
  // Ticker and type appear when present, as in "    - Index Fund [ABC] (etf): $1,235 (10 units)".
  for (const auto& h : inv.top_holdings) {
    std::string line = "    - " + Z(h.name);
    if (h.ticker) line += " [" + Z(*h.ticker) + "]";
    if (h.type) line += " (" + Z(*h.type) + ")";
    line += ": " + format_dollar_amount(h.value_dollars) + " (" + quantity_text(h.quantity) + " units)";
    out.push_back(std::move(line));
  }
}

// Bounds the loops of the list sections. Their headings spell out "top 50" as text, so a change of
// kContextListLines has to be made there too.
template <typename T>
std::size_t listed(const std::vector<T>& v) {
  return std::min(v.size(), kContextListLines);
}

}  // namespace

std::string render_extended_context_text(const ExtendedContextData& d) {
  std::vector<std::string> lines;
  // Puts an empty line before each section, the first one included, so a non-empty block starts
  // with a line break.
  auto section = [&] { lines.emplace_back(); };
  // The comma operator guarantees that the empty line is added before the section's own lines.
  if (d.tsp_profile) section(), tsp_lines(lines, *d.tsp_profile);
  if (d.net_worth) section(), net_worth_lines(lines, *d.net_worth);
  if (d.investments) section(), investment_lines(lines, *d.investments);
  if (!d.savings_goals.empty()) {
    section();
    const std::size_t n = d.savings_goals.size();
    // The heading gives the full number of goals when the list is cut, so the reader can tell that
    // entries are left out.
    lines.push_back(n > kContextListLines ? fmt::format("SAVINGS GOALS (top 50 of {}):", n) : "SAVINGS GOALS:");
    for (std::size_t i = 0; i < listed(d.savings_goals); ++i) {
      const auto& g = d.savings_goals[i];
      // Opens a parenthesis that is closed after the source below; the target date and the
      // remaining days are inserted in between when known.
      std::string line = "  - " + Z(g.name) + ": " + format_dollar_amount(g.current_dollars) + " of " +
                         format_dollar_amount(g.target_dollars) + " (" + plain_decimal(g.progress_percent) + "%, " +
                         Z(g.on_track);
      if (g.target_date_iso) line += ", target " + Z(*g.target_date_iso);
      if (g.days_remaining) line += fmt::format(", {} days remaining", *g.days_remaining);
      line += "; source: " + Z(g.progress_source) + ")";
      lines.push_back(std::move(line));
    }
  }
  if (!d.recurring_bills.empty()) {
    section();
    const std::size_t n = d.recurring_bills.size();
    lines.push_back(n > kContextListLines ? fmt::format("RECURRING BILLS (top 50 of {}, user-configured):", n)
                                          : "RECURRING BILLS (user-configured, distinct from Plaid-detected streams):");
    for (std::size_t i = 0; i < listed(d.recurring_bills); ++i) {
      const auto& b = d.recurring_bills[i];
      std::string line = "  - " + Z(b.name) + ": " +
                         (b.expected_amount_dollars ? format_dollar_amount(*b.expected_amount_dollars) : "amount varies") +
                         " (" + Z(b.cadence);
      if (b.expected_day_of_month) line += fmt::format(", day ~{}", *b.expected_day_of_month);
      // Disabled bills stay in the list with a mark, so they are not mistaken for active ones.
      line += "; status: " + Z(b.status) + "; source: " + Z(b.source) + ")" + (b.enabled ? "" : " [disabled]");
      lines.push_back(std::move(line));
    }
  }
  if (!d.planned_events.empty()) {
    section();
    const std::size_t n = d.planned_events.size();
    lines.push_back(n > kContextListLines ? fmt::format("PLANNED EVENTS (top 50 of {}):", n)
                                          : "PLANNED EVENTS (upcoming one-offs the user has logged):");
    for (std::size_t i = 0; i < listed(d.planned_events); ++i) {
      const auto& e = d.planned_events[i];
      // The arrow shows the direction, and a kind other than "inflow" gets the outflow arrow. The
      // kind is also written out at the end of the line.
      lines.push_back("  - " + Z(e.expected_date_iso) + " " + (e.kind == "inflow" ? "\xE2\x86\x90" : "\xE2\x86\x92") + " " +
                      Z(e.name) + ": " + format_dollar_amount(e.amount_dollars) + " " + Z(e.kind));
    }
  }
  if (!d.income_recurrences.empty()) {
    section();
    const std::size_t n = d.income_recurrences.size();
    lines.push_back(n > kContextListLines ? fmt::format("INCOME RECURRENCES (top 50 of {}):", n)
                                          : "INCOME RECURRENCES (manually configured income streams):");
    for (std::size_t i = 0; i < listed(d.income_recurrences); ++i) {
      const auto& r = d.income_recurrences[i];
      // Builds lines such as "  - Salary: $2,000 net (gross $2,600), biweekly, next 2025-03-14
      // (federal_salary)"; without a gross amount that parenthesis is left out.
      std::string line = "  - " + Z(r.name) + ": " + format_dollar_amount(r.expected_net_dollars) + " net";
      if (r.expected_gross_dollars) line += " (gross " + format_dollar_amount(*r.expected_gross_dollars) + ")";
      line += ", " + Z(r.cadence) + ", next " + Z(r.next_expected_date_iso) + " (" + Z(r.source_type) + ")" +
              (r.enabled ? "" : " [disabled]");
      lines.push_back(std::move(line));
    }
  }
  std::string out;
  // Line breaks go between the lines, so the block does not end with one. Without any section the
  // result is an empty string.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace tobrink::ai
