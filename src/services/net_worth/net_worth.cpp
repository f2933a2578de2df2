/*
 * Turns the user's linked bank accounts into a breakdown with asset and liability totals, and
 * defines the JSON form of its entries. One field list serves both the writing and the reading of
 * an entry, so a key changed there changes in both directions. Totals are summed as doubles from
 * balances converted from cents; the net figure is left to whoever uses the two totals.
 */
#include "services/net_worth/net_worth.hpp"

#include <algorithm>
#include <cmath>

#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "services/money/rounding.hpp"
#include "services/plaid/items_store.hpp"

namespace tobrink::services::net_worth {

namespace {

constexpr const char* kDefaultInstitution = "Bank";
constexpr const char* kEllipsis = "\xE2\x80\xA6";

json::Status read_balance(json::Input in, double& out) {
  if (!in->is_number()) return json::from_json(in, out);  // the reader's own refusal
  out = in->as_number();
  return {};
}

}  // namespace

bool is_asset_type(std::string_view type) {
  return type == "depository" || type == "investment" || type == "brokerage";
}

// A balance that is not finite is written as null, as a double always is.
constexpr auto breakdown_entry_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  f.required("institution", x.institution);
  f.required("type", x.type);
  f.required("balance", x.balance, read_balance);
  f.required("isAsset", x.is_asset);
};

json::Value to_json(const BreakdownEntry& e) { return json::write_fields(e, breakdown_entry_fields); }

json::Status from_json(json::Input in, BreakdownEntry& out) {
  return json::read_fields(in, out, "BreakdownEntry", breakdown_entry_fields);
}

// A total that is not finite is written as null, as a double always is.
constexpr auto snapshot_record_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("userId", x.user_id);
  f.required("capturedAt", x.captured_at);
  f.required("total", x.total);
  f.required("assets", x.assets);
  f.required("liabilities", x.liabilities);
  f.required("breakdown", x.breakdown);
};

json::Value to_json(const NetWorthSnapshotRecord& rec) { return json::write_fields(rec, snapshot_record_fields); }

double stored_dollars(std::optional<int64_t> cents, std::optional<double> real) {
  if (cents) return static_cast<double>(*cents) / 100.0;
  if (!real) return 0.0;
  // Going through whole cents drops any finer fraction, so 12.346 reads as 12.35; a real that is
  // not finite or too large reads as 0.
  auto c = cents_from_dollars_f64(*real);
  return c ? static_cast<double>(*c) / 100.0 : 0.0;
}

core::Result<NetWorth> compute_net_worth(db::Connection& conn, int64_t user_id) {
  auto rows = plaid::list_aggregated_account_balances(conn, user_id);
  if (!rows) return std::unexpected(rows.error());
  NetWorth out;
  for (auto& row : *rows) {
    BreakdownEntry e;
    e.name = std::move(row.name);
    // With the mask 1234 the name "Checking" becomes "Checking (…1234)"; an empty mask is treated
    // like a missing one.
    if (row.mask && !row.mask->empty()) e.name += std::string(" (") + kEllipsis + *row.mask + ")";
    e.institution = row.institution.value_or(kDefaultInstitution);
    e.type = std::move(row.type);
    // Tests e.type, since row.type has just been moved from.
    e.is_asset = is_asset_type(e.type);
    if (e.is_asset) {
      // Assets prefer the available balance, then the current one, then 0. An available balance of
      // 0 is present and therefore wins over a nonzero current balance.
      const int64_t cents = row.available_balance_cents ? *row.available_balance_cents
                                                        : row.current_balance_cents.value_or(0);
      e.balance = static_cast<double>(cents) / 100.0;
      out.assets += e.balance;
    } else {
      // Debts use the current balance alone and keep its stored sign, so a negative one lowers the
      // liabilities total.
      e.balance = static_cast<double>(row.current_balance_cents.value_or(0)) / 100.0;
      out.liabilities += e.balance;
    }
    out.breakdown.push_back(std::move(e));
  }
  return out;
}

std::string breakdown_text(const std::vector<BreakdownEntry>& entries) { return json::to_text(entries); }

}  // namespace tobrink::services::net_worth
