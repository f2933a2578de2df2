/*
 * Keeps a user's dashboard view state and turns stored data into the change summary and the AI
 * brief shown there. Database access goes through the stores of other services; the code here
 * decides how their failures read. Loading and summarising turn a failure into empty or zero
 * values, while saving the dismissed ids and touching the visit pass write errors on, after first
 * ensuring the settings row. The change summary measures from a point its caller supplies. Each
 * field list names the wire keys that its to_json hands to json::write_fields.
 */
#include "services/dashboard/what_changed.hpp"

#include <limits>
#include <unordered_set>

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "crypto/row_wrap.hpp"
#include "services/ai/interactions.hpp"
#include "services/csv_import/csv_import.hpp"
#include "services/money/saturating.hpp"
#include "services/net_worth/snapshot_store.hpp"
#include "services/plaid/items_store.hpp"
#include "services/recurrence/bill.hpp"
#include "services/recurrence/status.hpp"
#include "services/settings/user_settings_store.hpp"
#include "services/transactions/ledger_store.hpp"

namespace tobrink::services::dashboard {

// A generic lambda, so the list of keys and members is written once and works with whatever field
// visitor json::write_fields passes in as f.
constexpr auto briefing_state_fields = [](auto& x, auto& f) {
  f.optional("lastViewAt", x.last_view_at);
  f.required("dismissedIds", x.dismissed_ids);
};

json::Value to_json(const BriefingState& s) { return json::write_fields(s, briefing_state_fields); }

constexpr auto what_changed_fields = [](auto& x, auto& f) {
  f.optional("sinceIso", x.since_iso);
  f.required("netWorthDeltaCents", x.net_worth_delta_cents);
  f.required("newTransactionsCount", x.new_transactions_count);
  f.required("institutionsReconnectedCount", x.institutions_reconnected_count);
  f.required("billsFlippedOverdueCount", x.bills_flipped_overdue_count);
  f.required("hasAnythingMaterial", x.has_anything_material);
};

json::Value to_json(const WhatChanged& w) { return json::write_fields(w, what_changed_fields); }

constexpr auto ai_brief_section_fields = [](auto& x, auto& f) {
  f.optional("lastRunIso", x.last_run_iso);
  f.optional("body", x.body);
};

json::Value to_json(const AiBriefSection& a) { return json::write_fields(a, ai_brief_section_fields); }

namespace {

// Only string elements are kept: ["a", 5, "b"] gives a and b. Text that does not parse, or is not
// an array, gives an empty list.
std::vector<std::string> read_dismissed(std::string_view text) {
  std::vector<std::string> out;
  auto v = json::parse(text);
  if (!v || !v->is_array()) return out;
  for (const auto& e : v->as_array())
    if (e.is_string()) out.push_back(e.as_string());
  return out;
}

}  // namespace

BriefingState load_briefing_state(db::Connection& conn, int64_t user_id) {
  BriefingState s;
  auto row = services::settings::read_dashboard_columns(conn, user_id);
  // The outer test catches a failed read, the inner one a user without a settings row; both answer
  // the default state.
  if (!row || !*row) return s;
  s.last_view_at = (*row)->last_view_at;
  if ((*row)->dismissed_attention_ids_json) s.dismissed_ids = read_dismissed(*(*row)->dismissed_attention_ids_json);
  return s;
}

core::Result<void> ensure_user_settings_row(db::Connection& conn, int64_t user_id) {
  return services::settings::ensure_row(conn, user_id);
}

core::Result<void> save_dismissed_attention_ids(db::Connection& conn, int64_t user_id,
                                                 const std::vector<std::string>& ids) {
  if (auto e = ensure_user_settings_row(conn, user_id); !e) return e;
  // insert reports true only for an id not met before, so a, b, a is stored as ["a","b"]. The
  // separate vector keeps the caller's order, which the set does not.
  std::unordered_set<std::string> seen;
  std::vector<std::string> unique;
  for (const auto& id : ids)
    if (seen.insert(id).second) unique.push_back(id);
  std::string text = json::to_text(unique);
  return services::settings::write_dismissed_attention_ids_json(conn, user_id, text);
}

core::Result<std::optional<std::string>> touch_briefing_state(db::Connection& conn, int64_t user_id) {
  if (auto e = ensure_user_settings_row(conn, user_id); !e) return std::unexpected(e.error());
  std::optional<std::string> previous;
  // A failed read of the last visit reads as none; the write still happens.
  auto prev = services::settings::read_last_dashboard_view_at(conn, user_id);
  if (prev && *prev) previous = **prev;
  // The write has to follow the read above, or the answer would be the new visit instead of the
  // previous one.
  if (auto r = services::settings::write_last_dashboard_view_at(conn, user_id, core::now_rfc3339_millis()); !r)
    return std::unexpected(r.error());
  return previous;
}

namespace {

std::optional<int64_t> total_cents(db::Connection& conn, int64_t user_id, const std::optional<std::string>& at_or_before) {
  auto cents = net_worth::newest_total_cents(conn, user_id, at_or_before);
  if (!cents) return std::nullopt;
  return *cents;
}

}  // namespace

WhatChanged what_changed(db::Connection& conn, int64_t user_id, const std::optional<std::string>& since) {
  WhatChanged w;
  if (auto bills = recurrence::list_recurring_bills(conn, user_id)) {
    auto now = core::now();
    for (const auto& b : *bills) {
      // A disabled bill is not expected to charge, so it cannot have gone overdue.
      if (!b.enabled) continue;
      auto s = recurrence::classify_bill_status(b, now);
      if (s == recurrence::BillStatus::overdue || s == recurrence::BillStatus::stopped) ++w.bills_flipped_overdue_count;
    }
  }
  // Without a comparison point the overdue count is the only figure filled, and
  // has_anything_material stays false.
  if (!since) return w;
  auto newest = total_cents(conn, user_id, std::nullopt);
  auto at_point = total_cents(conn, user_id, since);
  // With either total missing the delta stays 0, so a first snapshot does not show up as a change
  // of the whole balance.
  if (newest && at_point) w.net_worth_delta_cents = money::saturating_sub(*newest, *at_point);
  // The leading ten characters hold the date: 2025-03-04T09:30:00.000Z gives 2025-03-04. A shorter
  // text is taken whole.
  std::string day = since->substr(0, std::min<size_t>(10, since->size()));
  auto added = transactions::count_transactions_after(conn, user_id, day);
  w.new_transactions_count = added ? *added : 0;
  auto reconnected = plaid::count_items_linked_since(conn, user_id, *since, csv_import::kImportedItemIdPrefix);
  w.institutions_reconnected_count = reconnected ? *reconnected : 0;
  w.since_iso = since;
  w.has_anything_material = w.net_worth_delta_cents != 0 || w.new_transactions_count > 0 ||
                            w.institutions_reconnected_count > 0 || w.bills_flipped_overdue_count > 0;
  return w;
}

core::Result<AiBriefSection> latest_ai_brief(db::Connection& conn, int64_t user_id,
                                              std::span<const uint8_t> master_key) {
  auto row = ai::latest_brief(conn, user_id);
  if (!row) return std::unexpected(row.error());
  AiBriefSection out;
  // No brief and an empty brief both give an empty section; only a failed query is an error.
  if (!*row || (*row)->ai_response.empty()) return out;
  std::string body = (*row)->ai_response;
  // Text without this prefix is used as stored. Text that carries it but cannot be decrypted, or
  // decrypts to nothing, also gives the empty section.
  if (body.starts_with("enc:v1:")) {
    auto plain = crypto::maybe_decrypt(master_key, body);
    if (!plain || plain->empty()) return out;
    body = std::move(*plain);
  }
  // Set only once the text is known to be readable, so a run time does not appear without its
  // body.
  out.last_run_iso = (*row)->created_at;
  out.body = std::move(body);
  return out;
}

}  // namespace tobrink::services::dashboard
