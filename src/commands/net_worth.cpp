// The net-worth area: today's snapshot (at most one row per UTC date, never
// refreshed here), the snapshot history and its newest row. Every command holds
// dbHandle for its whole run; the lock is what keeps two calls from both writing
// today's row.
#include <chrono>
#include <exception>

#include <date/date.h>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/clock.hpp"
#include "services/net_worth/net_worth.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace nw = services::net_worth;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::net_worth";
constexpr UserLookup kUser{kTarget, "net_worth: get_or_create_user failed"};

constexpr const char* kTodaysRowSql =
    "SELECT id, total_cents, total FROM net_worth_snapshots WHERE user_id = ?1 AND substr(captured_at, 1, 10) = ?2 "
    "ORDER BY captured_at DESC LIMIT 1";
constexpr const char* kInsertSql =
    "INSERT INTO net_worth_snapshots (user_id, captured_at, total, assets, liabilities, total_cents, assets_cents, "
    "liabilities_cents, breakdown) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

constexpr const char* kAlreadyRecorded = "already_recorded";
constexpr const char* kCreated = "created";
constexpr const char* kSkippedNoAccounts = "skipped_no_accounts";

CommandResult db_failed(std::string_view command, const db::SqlError& e) {
  return fail(logged(kTarget, std::string(command) + ": db error", e.message));
}

json::Value ensure_reply(const char* status, std::optional<int64_t> id = {}, std::optional<double> total = {}) {
  json::ObjectWriter w;
  w.field("status", status);
  w.field_if_present("snapshotId", id);
  w.field_if_present("total", total);
  return w.done();
}

struct TodaysRow {
  int64_t id = 0;
  double total = 0;
};

db::SqlResult<TodaysRow> read_todays_row(const db::Row& row) {
  auto id = row.get_i64(0);
  auto cents = row.get_opt_i64(1);
  auto real = row.get_opt_f64(2);
  if (!id) return std::unexpected(id.error());
  if (!cents) return std::unexpected(cents.error());
  if (!real) return std::unexpected(real.error());
  return TodaysRow{*id, nw::stored_dollars(*cents, *real)};
}

CommandResult net_worth_ensure_todays(db::DbHandle& db) {
  constexpr const char* kCommand = "net_worth_ensure_todays";
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    const auto instant = std::chrono::floor<std::chrono::seconds>(core::now());
    const std::string today = date::format("%Y-%m-%d", instant);
    auto existing = conn.query_optional(kTodaysRowSql, {user, today}, read_todays_row);
    if (!existing) return db_failed(kCommand, existing.error());
    if (*existing) return ensure_reply(kAlreadyRecorded, (*existing)->id, (*existing)->total);

    auto worth = nw::compute_net_worth(conn, user);
    if (!worth) return db_failed(kCommand, worth.error());
    if (worth->breakdown.empty()) return ensure_reply(kSkippedNoAccounts);

    const double total = worth->assets - worth->liabilities;
    std::string breakdown;
    try {
      breakdown = nw::breakdown_text(worth->breakdown);
    } catch (const std::exception& e) {
      return fail(logged(kTarget, std::string(kCommand) + ": breakdown encode failed", e.what()));
    }
    const std::string captured_at = date::format("%Y-%m-%dT%H:%M:%SZ", instant);
    auto inserted = conn.execute(kInsertSql, {user, captured_at, total, worth->assets, worth->liabilities,
                                              nw::cents_from_dollars_f64(total),
                                              nw::cents_from_dollars_f64(worth->assets),
                                              nw::cents_from_dollars_f64(worth->liabilities), breakdown});
    if (!inserted) return db_failed(kCommand, inserted.error());
    return ensure_reply(kCreated, conn.last_insert_rowid(), total);
  });
}

CommandResult net_worth_list(std::optional<uint32_t> limit, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto rows = nw::list_net_worth_snapshots(conn, user, limit);
    if (!rows) return db_failed("net_worth_list", rows.error());
    return ok(*rows);
  });
}

CommandResult net_worth_latest(db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto rows = nw::list_net_worth_snapshots(conn, user, 1);
    if (!rows) return db_failed("net_worth_latest", rows.error());
    if (rows->empty()) return ok();
    return ok(rows->front());
  });
}

}  // namespace

ipc_commands net_worth_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  ipc_commands c;
  c.push_back(make_command("net_worth_ensure_todays", RunMode::in_place, net_worth_ensure_todays, db));
  c.push_back(make_command("net_worth_list", RunMode::in_place, net_worth_list, OptArg<uint32_t>{"limit"}, db));
  c.push_back(make_command("net_worth_latest", RunMode::in_place, net_worth_latest, db));
  return c;
}

}  // namespace tobrink::commands
