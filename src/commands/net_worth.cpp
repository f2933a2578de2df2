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
#include "services/net_worth/snapshot_store.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace nw = services::net_worth;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::net_worth";
constexpr UserLookup kUser{kTarget, "net_worth: get_or_create_user failed"};

// These words are the status field of the answer. All three are successes; a failure is sent as an
// error instead.
constexpr const char* kAlreadyRecorded = "already_recorded";
constexpr const char* kCreated = "created";
constexpr const char* kSkippedNoAccounts = "skipped_no_accounts";

// The command name goes along because kTarget is the same for all the commands of this area.
CommandResult db_failed(std::string_view command, const core::Status& e) { return fail(to_error(e, kTarget, command)); }

// An absent id or total leaves its key out instead of writing null, so a skipped run answers just
// {"status":"skipped_no_accounts"}.
json::Value ensure_reply(const char* status, std::optional<int64_t> id = {}, std::optional<double> total = {}) {
  json::ObjectWriter w;
  w.field("status", status);
  w.field_if_present("snapshotId", id);
  w.field_if_present("total", total);
  return w.done();
}

CommandResult net_worth_ensure_todays(db::DbHandle& db) {
  constexpr const char* kCommand = "net_worth_ensure_todays";
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The clock is read once, and both the date looked up and the stored values come from this
    // instant. A call starting at 23:59:59.8 is floored to 23:59:59 and stays on that day, even if
    // the insert happens after midnight.
    const auto instant = std::chrono::floor<std::chrono::seconds>(core::now());
    const std::string today = date::format("%Y-%m-%d", instant);
    auto existing = nw::find_todays_snapshot(conn, user, today);
    if (!existing) return db_failed(kCommand, existing.error());
    // Two layers are unpacked here: the outer one tells whether the query worked, the inner one
    // whether there is a row. An existing row is answered as it stands and nothing is recomputed.
    if (*existing) return ensure_reply(kAlreadyRecorded, (*existing)->id, (*existing)->total);

    auto worth = nw::compute_net_worth(conn, user);
    if (!worth) return db_failed(kCommand, worth.error());
    // The test is on the breakdown, not on the total: entries that add up to 0 still get a row.
    if (worth->breakdown.empty()) return ensure_reply(kSkippedNoAccounts);

    nw::SnapshotValues values;
    // snapshot_values may throw while it encodes. Catching here turns that into a logged command
    // error, and the insert is never reached.
    try {
      values = nw::snapshot_values(*worth, instant);
    } catch (const std::exception& e) {
      return fail(logged(kTarget, std::string(kCommand) + ": breakdown encode failed", e.what()));
    }
    auto inserted = nw::insert_snapshot(conn, user, values);
    if (!inserted) return db_failed(kCommand, inserted.error());
    return ensure_reply(kCreated, *inserted, values.total);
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
    // Asking for one row gives the latest only as long as the list comes newest first, so a change
    // of its order would change this command too.
    auto rows = nw::list_net_worth_snapshots(conn, user, 1);
    if (!rows) return db_failed("net_worth_latest", rows.error());
    // Having no snapshot is a success without a value, not an error. The check must come before
    // front(), which is undefined on an empty vector.
    if (rows->empty()) return ok();
    return ok(rows->front());
  });
}

}  // namespace

// The names and the order of the arguments given to make_command must match the parameters of each
// function, with db last.
ipc_commands net_worth_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  ipc_commands c;
  c.push_back(make_command("net_worth_ensure_todays", RunMode::in_place, net_worth_ensure_todays, db));
  c.push_back(make_command("net_worth_list", RunMode::in_place, net_worth_list, OptArg<uint32_t>{"limit"}, db));
  c.push_back(make_command("net_worth_latest", RunMode::in_place, net_worth_latest, db));
  return c;
}

}  // namespace tobrink::commands
