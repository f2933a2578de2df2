// Commands of the planned promotions: list, insert, update and delete the local
// user's rows of user_planned_promotions.
#include <variant>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "services/calculations/federal_pay/projection.hpp"
#include "services/calculations/planned_promotions.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace calc = services::calculations;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::planned_promotions";
// Shared by the four handlers, so a failed user lookup is logged without the command's name; later
// failures carry it through db_error or store_error.
constexpr UserLookup kUser{kTarget, "planned_promotions: user resolve failed"};

// Hands over the whole status, not just its detail text, with the command name as context for
// to_error.
CommandResult db_error(const char* command, const core::Status& e) { return fail(to_error(e, kTarget, command)); }

CommandResult store_error(const char* command, const core::Status& e) { return fail(to_error(e, kTarget, command)); }

CommandResult planned_promotions_list(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto rows = calc::federal_pay::list_planned_promotions(conn, user);
    if (!rows) return db_error("planned_promotions_list", rows.error());
    // Created as an array up front, so a user without rows gets [] and not null.
    json::Value out = json::Value::array();
    for (const auto& row : *rows) out.push_back(calc::planned_promotion_json(row));
    return out;
  });
}

CommandResult planned_promotions_insert(calc::PlannedPromotionInput input, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The input is the handler's own copy, captured by reference and moved from here. The callback
    // must therefore run at most once; a second run would insert an emptied input. The update
    // handler relies on the same.
    auto id = calc::insert_planned_promotion(conn, user, std::move(input));
    if (!id) return store_error("planned_promotions_insert", id.error());
    // Replies with the bare id the store returned, not an object around it.
    return json::Value(*id);
  });
}

CommandResult planned_promotions_update(int64_t id, calc::PlannedPromotionInput input, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The id comes from the page and does not say whose row it is, so the resolved user goes to
    // the store with it; delete does the same.
    auto done = calc::update_planned_promotion(conn, user, id, std::move(input));
    if (!done) return store_error("planned_promotions_update", done.error());
    return ok();
  });
}

CommandResult planned_promotions_delete(int64_t id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto deleted = calc::delete_planned_promotion(conn, user, id);
    if (!deleted) return db_error("planned_promotions_delete", deleted.error());
    // Sends back the value the store returned, where update answers with an empty ok(); the page
    // can tell outcomes apart only here.
    return json::Value(*deleted);
  });
}

}  // namespace

ipc_commands planned_promotions_commands() {
  ipc_commands c;
  c.push_back(make_command("planned_promotions_list", RunMode::in_place, planned_promotions_list,
                           State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("planned_promotions_insert", RunMode::in_place, planned_promotions_insert,
                           Arg<calc::PlannedPromotionInput>{"input"}, State<db::DbHandle>{"dbHandle"}));
  // Sources in handler order: id, input, database. The quoted names are the argument keys the page
  // must use.
  c.push_back(make_command("planned_promotions_update", RunMode::in_place, planned_promotions_update,
                           Arg<int64_t>{"id"}, Arg<calc::PlannedPromotionInput>{"input"},
                           State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("planned_promotions_delete", RunMode::in_place, planned_promotions_delete,
                           Arg<int64_t>{"id"}, State<db::DbHandle>{"dbHandle"}));
  return c;
}

}  // namespace tobrink::commands
