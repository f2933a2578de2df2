#include "services/dashboard/briefing.hpp"

#include <type_traits>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "db/local_user.hpp"
#include "services/accounts/accounts.hpp"
#include "services/csv_import/csv_import.hpp"
#include "services/dashboard/attention_rules.hpp"
#include "services/dashboard/federal_cards.hpp"
#include "services/dashboard/net_worth.hpp"
#include "services/dashboard/sections.hpp"
#include "services/dashboard/what_changed.hpp"
#include "services/money/dollars.hpp"
#include "services/money/rounding.hpp"
#include "services/net_worth/snapshot_store.hpp"
#include "services/plaid/items_store.hpp"
#include "services/plaid/liabilities_store.hpp"
#include "services/recurrence/bill.hpp"
#include "services/retirement_inputs/federal_facts.hpp"
#include "services/recurrence/status.hpp"
#include "services/savings_goals/status.hpp"
#include "services/savings_goals/store.hpp"
#include "services/settings/user_settings_store.hpp"
#include "services/tsp_profile/profile.hpp"

namespace tobrink::services::dashboard {

namespace {

struct SettingsRow {
  std::optional<std::string> display_name, birth_date, fers_start_date;
  std::optional<double> annual_salary, sick_leave_hours, military_service_years, tsp_contribution;
};

using BankItem = plaid::PlaidItemState;

std::optional<double> number_at(const json::Value& doc, std::string_view key) {
  if (!doc.is_object()) return std::nullopt;
  for (const auto& [k, v] : doc.as_object()) {
    if (k != key) continue;
    if (v.kind() == json::Value::Kind::integer) return static_cast<double>(v.as_integer());
    if (v.kind() == json::Value::Kind::floating) return v.as_double();
    return std::nullopt;
  }
  return std::nullopt;
}
const json::Value* member(const json::Value& doc, std::string_view key) {
  if (!doc.is_object()) return nullptr;
  for (const auto& [k, v] : doc.as_object())
    if (k == key) return &v;
  return nullptr;
}

// A failed read as an `other` status: the step's prefix, then the reader's own words.
template <typename E>
std::unexpected<core::Status> failed(const E& error, std::string_view prefix = "") {
  if constexpr (std::is_same_v<E, core::Status>) return std::unexpected(core::Status::other(std::string(prefix) + error.detail));
  else return std::unexpected(core::Status::other(std::string(prefix) + error.message));
}

// The greeting's name and the federal cards' facts. What the user entered in the TSP
// profile and on the retirement page comes before the settings columns.
core::Result<SettingsRow> load_settings(db::Connection& conn, int64_t user_id) {
  auto cells = settings::read_profile_cells(conn, user_id);
  if (!cells) return failed(cells.error());
  SettingsRow s;
  if (*cells) {
    auto& [a, b, c, sal, sal_c, sick, mil, tsp] = **cells;
    for (auto* e : {&a, &b, &c})
      if (!*e) return failed(e->error());
    if (!sal) return failed(sal.error());
    if (!sal_c) return failed(sal_c.error());
    if (!sick) return failed(sick.error());
    if (!mil) return failed(mil.error());
    if (!tsp) return failed(tsp.error());
    s.display_name = *a;
    s.birth_date = *b;
    s.fers_start_date = *c;
    std::optional<int64_t> cents = *sal_c;
    if (!cents && *sal) cents = money::cents_from_dollars_f64(**sal);
    if (cents) s.annual_salary = static_cast<double>(*cents) / 100.0;
    if (*sick) s.sick_leave_hours = static_cast<double>(**sick);
    s.military_service_years = *mil;
    s.tsp_contribution = *tsp;
  }
  auto facts = retirement_inputs::load_federal_facts(conn, user_id);
  if (!facts) return failed(facts.error());
  s.tsp_contribution = retirement_inputs::prefer(facts->tsp_contribution_pct, s.tsp_contribution);
  s.sick_leave_hours = retirement_inputs::prefer(facts->sick_leave_hours, s.sick_leave_hours);
  s.military_service_years = retirement_inputs::prefer(facts->military_service_years, s.military_service_years);
  return s;
}

core::Result<LiabilitiesSnapshot> load_liabilities(db::Connection& conn, int64_t user_id) {
  auto liability_rows = plaid::list_user_liabilities_by_account_name(conn, user_id);
  if (!liability_rows) return failed(liability_rows.error());
  LiabilitiesSnapshot liabilities;
  for (const auto& l : *liability_rows) {
    LiabilityEntry e{l.account_id, l.account_name};
    if (l.type == "credit") e.type = LiabilityKind::credit;
    else if (l.type == "student") e.type = LiabilityKind::student;
    else if (l.type == "mortgage") e.type = LiabilityKind::mortgage;
    else continue;
    json::Value doc = json::parse(l.details_json.value_or("")).value_or(json::Value());
    e.minimum_payment_amount = number_at(doc, "minimum_payment_amount");
    if (!e.minimum_payment_amount) e.minimum_payment_amount = number_at(doc, "next_monthly_payment");
    if (const auto* due = member(doc, "next_payment_due_date"); due && due->is_string()) e.next_payment_due_date = due->as_string();
    if (const auto* aprs = member(doc, "aprs"); aprs && aprs->is_array() && !aprs->as_array().empty())
      e.apr_percentage = number_at(aprs->as_array().front(), "apr_percentage");
    if (!e.apr_percentage) e.apr_percentage = number_at(doc, "interest_rate_percentage");
    if (!e.apr_percentage) e.apr_percentage = number_at(doc, "apr");
    liabilities.items.push_back(std::move(e));
  }
  return liabilities;
}

// Assets less what is owed, as the net-worth snapshot counts them: a card's balance
// is a debt. Saturating, as the holdings total: a sum past the 64-bit range stays at its end.
int64_t included_balance_cents(const std::vector<accounts::Account>& accounts) {
  int64_t included = 0;
  for (const auto& a : accounts) {
    if (!a.included_in_aggregations) continue;
    const int64_t b = a.current_balance_cents.value_or(0);
    const bool asset = net_worth::is_asset_type(a.type);
    const bool over = asset ? __builtin_add_overflow(included, b, &included) : __builtin_sub_overflow(included, b, &included);
    if (over) included = (b > 0) == asset ? INT64_MAX : INT64_MIN;
  }
  return included;
}

struct GoalsPart {
  json::Value::Array items;
  GoalsSnapshot snapshot;
};

// The first three goals with their pace, for the card and for the attention rules.
core::Result<GoalsPart> load_goals(db::Connection& conn, int64_t user_id,
                                   const std::vector<accounts::Account>& accounts, core::TimePoint now) {
  auto goals = savings_goals::list_savings_goals(conn, user_id, false);
  if (!goals) return failed(goals.error(), "savings goals: ");
  if (goals->size() > 3) goals->resize(3);
  std::unordered_map<std::string, int64_t> balances;
  for (const auto& a : accounts) balances[a.id] = a.current_balance_cents.value_or(0);
  GoalsPart out;
  for (const auto& g : *goals) {
    savings_goals::GoalStatusInput in;
    in.goal = g;
    auto snaps = savings_goals::list_goal_snapshots(conn, g.id);
    in.snapshots = snaps ? *snaps : std::vector<savings_goals::GoalManualSnapshot>{};
    auto contribs = savings_goals::list_goal_contributions(conn, user_id, g.id);
    in.contributions = contribs ? *contribs : std::vector<savings_goals::GoalContributionEntry>{};
    if (g.progress_source == savings_goals::GoalProgressSource::linked_account && g.linked_account_id &&
        balances.contains(*g.linked_account_id))
      in.supplied_balance_cents = balances[*g.linked_account_id];
    in.now = now;
    auto st = savings_goals::compute_goal_status(in);
    double pace = 1.0;
    if (st.required_daily_pace_cents && *st.required_daily_pace_cents > 0 && st.observed_pace_cents_per_day)
      pace = std::clamp(*st.observed_pace_cents_per_day / static_cast<double>(*st.required_daily_pace_cents), 0.0, 1.0);
    out.items.push_back(json::ObjectWriter{}
                            .field("id", g.id)
                            .field("name", g.name)
                            .field("progressRatio", std::isfinite(st.progress_fraction) ? json::Value(st.progress_fraction) : json::Value())
                            .field("observedPaceRatio", std::isfinite(pace) ? json::Value(pace) : json::Value())
                            // The goals page's status, so both pages name the same pace.
                            .field("onTrack", st.on_track)
                            .field("hasTargetDate", g.target_date.has_value())
                            .field("currentCents", st.current_balance_cents)
                            .field("targetCents", g.target_amount_cents)
                            .done());
    out.snapshot.items.push_back({g.id, g.name, pace, g.target_amount_cents});
  }
  return out;
}

// The parts the attention rules read besides the goals.
struct AttentionParts {
  const TspSection& tsp_card;
  const std::optional<std::vector<CategorySpendingEntry>>& categories;
  const std::vector<recurrence::RecurringBillEntry>& bills;
  const std::vector<NetWorthRow>& nw_rows;
  int64_t included;
  const std::vector<BankItem>& links;
  LiabilitiesSnapshot liabilities;
  const std::optional<HoldingsSummary>& holdings;
  const PslfRow& pslf_row;
  const tsp_profile::TspProfileDto& profile;
  std::optional<calculations::retirement_systems::RetirementSystem> system;
};

AttentionSnapshot attention_snapshot(AttentionParts p, GoalsSnapshot goal_snapshot, core::TimePoint now) {
  AttentionSnapshot snap;
  // Only FERS and the Foreign Service Pension System have an agency match to miss
  // (5 U.S.C. § 8432(c)); CSRS members get none.
  namespace rs = calculations::retirement_systems;
  const bool matched = !p.system || rs::is_fers_family(*p.system) || rs::is_fsps_family(*p.system);
  if (p.tsp_card.contribution_pct && matched) snap.tsp = TspSnapshot{p.tsp_card.contribution_pct, 0.05};
  if (p.categories) snap.category_spending = CategorySpendingSnapshot{*p.categories};
  RecurringBillsSnapshot bill_snap;
  for (const auto& b : p.bills) {
    auto status = json::enum_from_text(kBillAttentionTexts, b.status);
    bill_snap.items.push_back({b.id, b.description, status ? *status : BillAttentionStatus::active, b.last_expected_at,
                               b.average_amount_cents, b.latest_amount_cents});
  }
  snap.recurring_bills = std::move(bill_snap);
  int64_t nw_current = p.nw_rows.empty() ? p.included : money::dollars_to_cents(p.nw_rows.back().total);
  if (nw_current > 0) {
    NetWorthSnapshot n{nw_current, std::nullopt};
    // A month back by capture date; none when no snapshot is that old.
    if (const auto* prior = row_at_least_days_before_newest(p.nw_rows, 30))
      n.prior_month_cents = money::dollars_to_cents(prior->total);
    snap.net_worth = n;
  }
  snap.forecast = ForecastSnapshot{};
  snap.goals = std::move(goal_snapshot);
  PlaidItemsSnapshot plaid;
  for (const auto& i : p.links) {
    PlaidItemStatus st = i.status == "pending_reauth" ? PlaidItemStatus::pending_reauth
                         : i.status == "disconnected" ? PlaidItemStatus::disconnected
                                                      : PlaidItemStatus::active;
    plaid.items.push_back({std::to_string(i.id), i.institution.value_or("Unknown institution"), st, i.last_error_code,
                           i.new_accounts_available_at});
  }
  snap.plaid_items = std::move(plaid);
  snap.liabilities = std::move(p.liabilities);
  if (p.holdings) snap.investments = InvestmentsSnapshot{p.holdings->total_cents, p.holdings->top};
  if (p.pslf_row.qualifying_payments && *p.pslf_row.qualifying_payments > 0)
    snap.pslf = PslfSnapshot{*p.pslf_row.qualifying_payments};
  auto ymd = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(now)};
  snap.secure603 = Secure603Snapshot{p.profile.prior_year_fica_dollars > 150000.0, 2026, static_cast<int32_t>(ymd.year())};
  return snap;
}

// The bank links' counts, their newest sync and the ones that need the user.
struct SyncStatus {
  // sync_failed: active links whose last sync or refresh failed, or whose transactions
  // have not synced since a failure: connected, but not up to date.
  int64_t active = 0, needs = 0, disconnected = 0, sync_failed = 0;
  std::optional<std::string> last_synced;
  json::Value::Array degraded;
  std::optional<std::string> degraded_name;
};

SyncStatus sync_status(const std::vector<BankItem>& links) {
  SyncStatus s;
  for (const auto& i : links) {
    if (i.status == "active") {
      ++s.active;
      if ((i.last_error_code && !i.last_error_code->empty()) || i.transactions_sync_error) ++s.sync_failed;
    }
    else if (i.status == "pending_reauth") ++s.needs;
    else if (i.status == "disconnected") ++s.disconnected;
    if (i.last_synced_at && (!s.last_synced || *i.last_synced_at > *s.last_synced)) s.last_synced = i.last_synced_at;
    if (i.status != "active") {
      std::string name = i.institution.value_or("Unknown institution");
      if (!s.degraded_name) s.degraded_name = name;
      s.degraded.push_back(json::ObjectWriter{}
                               .field("institutionName", name)
                               .field("status", i.status == "disconnected" ? "disconnected" : "pending_reauth")
                               .field("lastErrorCode", i.last_error_code)
                               .done());
    }
  }
  return s;
}

// Imported accounts are data of their own, and stay in use when every bank link is cut.
std::optional<std::string> empty_state(const SyncStatus& sync, int64_t total, bool any_imported, size_t snapshots) {
  std::optional<std::string> empty_state;
  if (total > 0 || any_imported) {
    if (total > 0 && sync.disconnected == total && sync.active == 0 && !any_imported) empty_state = "disconnected-all";
    else if (snapshots == 1) empty_state = "insufficient-history";
  } else if (snapshots == 0) {
    empty_state = "zero-data";
  } else if (snapshots == 1) {
    empty_state = "insufficient-history";
  }
  return empty_state;
}

}  // namespace

core::Result<json::Value> assemble_briefing(db::Connection& conn, int64_t user_id, std::span<const uint8_t> master_key,
                                            core::TimePoint now, core::dates::Day today) {
  auto email = db::user_email(conn, user_id);
  if (!email) return failed(email.error());
  std::optional<std::string> user_email = std::move(*email);

  auto settings = load_settings(conn, user_id);
  if (!settings) return std::unexpected(std::move(settings.error()));

  auto items = plaid::list_item_states_for_user(conn, user_id, csv_import::kImportedItemIdPrefix);
  if (!items) return failed(items.error());
  // Bank links only; imported accounts are counted on their own.
  std::vector<BankItem> links;
  std::vector<int64_t> imported_items;
  for (auto& i : *items) {
    if (i.imported) imported_items.push_back(i.id);
    else links.push_back(std::move(i));
  }

  auto accounts = accounts::list_user_accounts(conn, user_id);
  if (!accounts) return failed(accounts.error());
  auto liabilities = load_liabilities(conn, user_id);
  if (!liabilities) return std::unexpected(std::move(liabilities.error()));
  auto holdings = top_holdings(conn, user_id);
  if (!holdings) return failed(holdings.error());
  auto nw_rows = net_worth::list_snapshot_series(conn, user_id);
  if (!nw_rows) return failed(nw_rows.error());
  const int64_t included = included_balance_cents(*accounts);
  auto net_worth = net_worth_snapshot_series(*nw_rows, included, now);

  auto bills = recurrence::list_recurring_bills(conn, user_id);
  if (!bills) return failed(bills.error());
  auto bill_summaries = recurrence::summarize_bills_with_status(*bills, now);

  auto tsp_profile = tsp_profile::load_tsp_profile_row(conn, user_id);
  auto tsp_card = build_tsp_section(tsp_profile.current_balance_dollars, settings->tsp_contribution);
  auto fers_card = build_fers_section(FersInputs{settings->birth_date, settings->fers_start_date, settings->annual_salary,
                                                 settings->sick_leave_hours, settings->military_service_years},
                                      now);
  value_fers_at_planned_retirement(fers_card, conn, user_id, now);
  auto pslf_row = load_pslf_row(conn, user_id);
  if (!pslf_row) return failed(pslf_row.error());
  auto pslf_card = build_pslf_section(*pslf_row, now);
  auto slrp_card = build_slrp_section(*pslf_row);

  auto goals = load_goals(conn, user_id, *accounts, now);
  if (!goals) return std::unexpected(std::move(goals.error()));

  auto upcoming = next_seven_days(conn, user_id, now, today);
  if (!upcoming) return std::unexpected(std::move(upcoming.error()));
  auto categories = category_spending_snapshot(conn, user_id, now);
  if (!categories) return failed(categories.error());

  auto snap = attention_snapshot({tsp_card, *categories, bill_summaries, *nw_rows, included, links,
                                  std::move(*liabilities), *holdings, *pslf_row, tsp_profile, fers_card.system},
                                 std::move(goals->snapshot), now);
  auto state = load_briefing_state(conn, user_id);
  auto attention = evaluate_attention_rules(snap, now, EvaluateOptions{state.dismissed_ids, 3});
  auto changed = what_changed(conn, user_id, state.last_view_at);

  SyncStatus sync = sync_status(links);
  int64_t total = static_cast<int64_t>(links.size());
  int64_t imported_accounts = 0;
  for (const auto& a : *accounts)
    if (std::find(imported_items.begin(), imported_items.end(), a.plaid_item_id) != imported_items.end()) ++imported_accounts;
  auto empty = empty_state(sync, total, !imported_items.empty(), nw_rows->size());

  auto ai_brief = latest_ai_brief(conn, user_id, master_key);
  if (!ai_brief) return failed(ai_brief.error());

  return json::ObjectWriter{}
      .field("emptyState", empty)
      .field("greeting", json::ObjectWriter{}
                             .field("displayName", settings->display_name)
                             .field("email", user_email)
                             .field("lastSyncedAt", sync.last_synced)
                             .field("anyNeedsAttention", sync.needs > 0)
                             .field("degradedInstitutionName", sync.degraded_name)
                             .done())
      .field("netWorth", net_worth)
      .field("federal", json::ObjectWriter{}
                            .field("tsp", tsp_card)
                            .field("fers", fers_card)
                            .field("pslf", pslf_card)
                            .field("slrp", slrp_card)
                            .done())
      .field("attention", attention)
      .field("next7Days", *upcoming)
      .field("whatChanged", changed)
      .field("goals", json::ObjectWriter{}.field("items", json::Value(std::move(goals->items))).done())
      .field("ai", *ai_brief)
      .field("accountHealth", json::ObjectWriter{}.field("degradedInstitutions", json::Value(std::move(sync.degraded))).done())
      .field("syncStatus", json::ObjectWriter{}
                               .field("totalItems", total)
                               .field("activeItems", sync.active)
                               .field("needsAttentionItems", sync.needs)
                               .field("disconnectedItems", sync.disconnected)
                               .field("lastSyncedAt", sync.last_synced)
                               .field("importedAccounts", imported_accounts)
                               .field("syncFailedItems", sync.sync_failed)
                               .done())
      .field("briefingState", state)
      .done();
}

}  // namespace tobrink::services::dashboard
