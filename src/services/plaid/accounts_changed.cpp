#include "services/plaid/accounts_changed.hpp"

#include <chrono>
#include <exception>

#include <date/date.h>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "db/local_user.hpp"
#include "platform/framework/app.hpp"
#include "services/net_worth/net_worth.hpp"
#include "services/plaid/proxy_client.hpp"

namespace tobrink::services::plaid {

namespace {

constexpr const char* kSnapshotFailed = "refresh_todays_snapshot failed";

void snapshot_failed(std::string_view error, std::string_view source) {
  log::warn(kPlaidCommandsTarget, kSnapshotFailed, {{"error", error}, {"source", source}});
}

}  // namespace

void refresh_todays_snapshot(db::Connection& conn, std::string_view source) {
  auto user = db::get_or_create_user(conn);
  if (!user) {
    log::warn(kPlaidCommandsTarget, "refresh_todays_snapshot: user lookup failed",
              {{"error", user.error().message}, {"source", source}});
    return;
  }
  const auto instant = std::chrono::floor<std::chrono::seconds>(core::now());
  const std::string today = date::format("%Y-%m-%d", instant);
  auto nw = net_worth::compute_net_worth(conn, *user);
  if (!nw) return snapshot_failed(nw.error().message, source);
  if (nw->breakdown.empty()) return;
  const double total = nw->assets - nw->liabilities;
  std::string breakdown;
  try {
    breakdown = net_worth::breakdown_text(nw->breakdown);
  } catch (const std::exception& e) {
    return snapshot_failed(std::string("breakdown json encode failed: ") + e.what(), source);
  }
  const std::string captured_at = date::format("%Y-%m-%dT%H:%M:%SZ", instant);
  const auto total_cents = net_worth::cents_from_dollars_f64(total);
  const auto assets_cents = net_worth::cents_from_dollars_f64(nw->assets);
  const auto liabilities_cents = net_worth::cents_from_dollars_f64(nw->liabilities);
  auto row = conn.query_optional(
      "SELECT id FROM net_worth_snapshots WHERE user_id = ?1 AND substr(captured_at, 1, 10) = ?2 "
      "ORDER BY captured_at DESC LIMIT 1",
      {*user, today}, [](const db::Row& r) { return r.get_i64(0); });
  if (!row) return snapshot_failed(row.error().message, source);
  db::SqlResult<int64_t> w;
  if (*row) {
    w = conn.execute(
        "UPDATE net_worth_snapshots SET captured_at = ?1, total = ?2, assets = ?3, liabilities = ?4, total_cents = ?5, "
        "assets_cents = ?6, liabilities_cents = ?7, breakdown = ?8 WHERE id = ?9",
        {captured_at, total, nw->assets, nw->liabilities, total_cents, assets_cents, liabilities_cents, breakdown, **row});
  } else {
    w = conn.execute(
        "INSERT INTO net_worth_snapshots (user_id, captured_at, total, assets, liabilities, total_cents, assets_cents, "
        "liabilities_cents, breakdown) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        {*user, captured_at, total, nw->assets, nw->liabilities, total_cents, assets_cents, liabilities_cents, breakdown});
  }
  if (!w) snapshot_failed(w.error().message, source);
}

void emit_accounts_changed(platform::framework::App& app, std::string_view source) {
  json::Value payload = json::Value::object();
  payload.push_member("source", std::string(source));
  try {
    app.emit(kAccountsChangedEvent, payload);
  } catch (const std::exception& e) {
    log::warn(kPlaidCommandsTarget, "emit plaid:accounts-changed failed", {{"error", e.what()}, {"source", source}});
  }
}

}  // namespace tobrink::services::plaid
