/*
 * Recomputes today's net-worth snapshot after account data changed and announces the change to the
 * pages. The snapshot step runs on the caller's connection and ends in a rewrite, an insert or
 * nothing at all. Both functions return void and turn their failures into warnings that name the
 * source, since the account data they follow is already stored.
 */
#include "services/plaid/accounts_changed.hpp"

#include <chrono>
#include <exception>

#include <date/date.h>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "db/local_user.hpp"
#include "platform/framework/app.hpp"
#include "services/net_worth/net_worth.hpp"
#include "services/net_worth/snapshot_store.hpp"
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
  // One instant serves both the day looked up and the values written, so a run across midnight
  // cannot mix two days. At 23:59:59.9 it is floored to 23:59:59, and both keep the old date.
  const auto instant = std::chrono::floor<std::chrono::seconds>(core::now());
  const std::string today = date::format("%Y-%m-%d", instant);
  auto nw = net_worth::compute_net_worth(conn, *user);
  if (!nw) return snapshot_failed(nw.error().detail, source);
  auto row = net_worth::find_todays_snapshot(conn, *user, today);
  if (!row) return snapshot_failed(row.error().detail, source);
  // With no account counted there is nothing to start a day with, but a figure taken
  // earlier today no longer holds: it drops to nothing.
  if (nw->breakdown.empty() && !*row) return;
  net_worth::SnapshotValues values;
  try {
    values = net_worth::snapshot_values(*nw, instant);
  } catch (const std::exception& e) {
    return snapshot_failed(std::string("breakdown json encode failed: ") + e.what(), source);
  }
  // An empty breakdown gets this far only when today already has a row, so it is always a rewrite
  // and never an insert.
  if (*row) {
    if (auto w = net_worth::rewrite_snapshot(conn, (*row)->id, values); !w) snapshot_failed(w.error().detail, source);
  } else if (auto w = net_worth::insert_snapshot(conn, *user, values); !w) {
    snapshot_failed(w.error().detail, source);
  }
}

void emit_accounts_changed(platform::framework::App& app, std::string_view source) {
  json::Value payload = json::Value::object();
  payload.push_member("source", std::string(source));
  // An exception from a listener or the emit itself must not make a finished refresh look failed.
  try {
    app.emit(kAccountsChangedEvent, payload);
  } catch (const std::exception& e) {
    log::warn(kPlaidCommandsTarget, "emit plaid:accounts-changed failed", {{"error", e.what()}, {"source", source}});
  }
}

}  // namespace tobrink::services::plaid
