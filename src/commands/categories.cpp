// The categories area: the user's own categories and the merged list with the 30
// standard names. Every command holds dbHandle for its whole run (so the duplicate
// check and the insert of a create see no writer in between).
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "services/categories/categories.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace cat = services::categories;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::categories";
constexpr UserLookup kUser{kTarget, "categories: get_or_create_user failed"};

// Binds this file's log target, so a caller gives only its command name for the log label.
CommandResult db_error(std::string_view command, const core::Status& e) { return fail(to_error(e, kTarget, command)); }

CommandResult categories_list(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto rows = cat::list_user_categories(conn, user);
    if (!rows) return db_error("categories_list", rows.error());
    return ok(*rows);
  });
}

// Replies with plain names, not rows: the standard names in their listed order, then the user's in
// the order the service returned them. With n standard names the user's first is at index n.
// Nothing is sorted or filtered here.
CommandResult categories_list_merged(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto rows = cat::list_user_categories(conn, user);
    if (!rows) return db_error("categories_list_merged", rows.error());
    // Created as an array up front, so the reply starts as a list before the first push.
    json::Value names = json::Value::array();
    for (std::string_view s : cat::kStandardCategories) names.push_back(s);
    for (const auto& c : *rows) names.push_back(c.name);
    return names;
  });
}

CommandResult categories_create(cat::CreateUserCategoryInput input, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The service's refusals, such as a name it does not accept, keep their own code through
    // to_error; only database, json and other failures are logged and hidden.
    auto created = cat::create_user_category(conn, user, input.name);
    if (!created) return fail(to_error(created.error(), kTarget, "categories_create"));
    return ok(*created);
  });
}

CommandResult categories_delete(std::string id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto deleted = cat::delete_user_category(conn, user, id);
    if (!deleted) return db_error("categories_delete", deleted.error());
    // The service's own result is the reply, so an id that matches nothing is not turned into
    // not_found here.
    return json::Value(*deleted);
  });
}

}  // namespace

// Create takes a record under "input", while delete takes a bare string under "id".
ipc_commands categories_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  ipc_commands c;
  c.push_back(make_command("categories_list", RunMode::in_place, categories_list, db));
  c.push_back(make_command("categories_list_merged", RunMode::in_place, categories_list_merged, db));
  c.push_back(make_command("categories_create", RunMode::in_place, categories_create,
                           Arg<cat::CreateUserCategoryInput>{"input"}, db));
  c.push_back(make_command("categories_delete", RunMode::in_place, categories_delete, Arg<std::string>{"id"}, db));
  return c;
}

}  // namespace tobrink::commands
