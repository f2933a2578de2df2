// The budget area: six commands that keep the user's budgets under dbHandle, and
// three pure ones that match the page's transactions against budgets and add up a
// month's spending. The pure ones touch no state and take no lock.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "services/budget/budgets.hpp"
#include "services/budget/matcher.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace bg = services::budget;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::budget";
constexpr UserLookup kUser{kTarget, "budget: get_or_create_user failed"};

struct BudgetIdArgs {
  int64_t id = 0;
};
constexpr auto budget_id_fields = [](auto& a, auto& f) { f.required("id", a.id); };
json::Status from_json(json::Input in, BudgetIdArgs& out) {
  return json::read_fields(in, out, "BudgetIdArgs", budget_id_fields);
}

struct BudgetCreateArgs {
  bg::NewBudgetCategory input;
};
constexpr auto budget_create_fields = [](auto& a, auto& f) { f.required("input", a.input); };
json::Status from_json(json::Input in, BudgetCreateArgs& out) {
  return json::read_fields(in, out, "BudgetCreateArgs", budget_create_fields);
}

struct BudgetUpdateArgs {
  int64_t id = 0;
  bg::BudgetCategoryPatch patch;
};
constexpr auto budget_update_fields = [](auto& a, auto& f) {
  f.required("id", a.id);
  f.required("patch", a.patch);
};
json::Status from_json(json::Input in, BudgetUpdateArgs& out) {
  return json::read_fields(in, out, "BudgetUpdateArgs", budget_update_fields);
}

struct BudgetMatchesArgs {
  bg::BudgetForMatch budget;
  bg::TxnForMatch txn;
};
constexpr auto budget_matches_fields = [](auto& a, auto& f) {
  f.required("budget", a.budget);
  f.required("txn", a.txn);
};
json::Status from_json(json::Input in, BudgetMatchesArgs& out) {
  return json::read_fields(in, out, "BudgetMatchesArgs", budget_matches_fields);
}

struct BudgetMatchesBulkArgs {
  std::vector<bg::BudgetForMatch> budgets;
  std::vector<bg::TxnForMatch> txns;
};
constexpr auto budget_matches_bulk_fields = [](auto& a, auto& f) {
  f.required("budgets", a.budgets);
  f.required("txns", a.txns);
};
json::Status from_json(json::Input in, BudgetMatchesBulkArgs& out) {
  return json::read_fields(in, out, "BudgetMatchesBulkArgs", budget_matches_bulk_fields);
}

struct BudgetSumSpentArgs {
  bg::BudgetForMatch budget;
  std::vector<bg::TxnForMatch> txns;
  std::string month_key;
};
constexpr auto budget_sum_spent_fields = [](auto& a, auto& f) {
  f.required("budget", a.budget);
  f.required("txns", a.txns);
  f.required("monthKey", a.month_key);
};
json::Status from_json(json::Input in, BudgetSumSpentArgs& out) {
  return json::read_fields(in, out, "BudgetSumSpentArgs", budget_sum_spent_fields);
}

// The stored category list is the one JSON of this area; its failure names it.
Error budget_db_error(const core::Status& e, std::string_view command) {
  if (e.code == ErrorKind::json) return logged(kTarget, std::string(command) + ": plaid_cats json error", e.detail);
  return to_error(e, kTarget, command);
}

CommandResult db_failed(std::string_view command, const core::Status& e) {
  return fail(budget_db_error(e, command));
}

CommandResult budget_list(db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto rows = bg::list_budgets(conn, user);
    if (!rows) return db_failed("budget_list", rows.error());
    return ok(*rows);
  });
}

CommandResult budget_get(BudgetIdArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto row = bg::get_budget(conn, user, args.id);
    if (!row) return db_failed("budget_get", row.error());
    return ok(*row);
  });
}

CommandResult budget_create(BudgetCreateArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto id = bg::create_budget(conn, user, args.input);
    if (!id) return fail(budget_db_error(id.error(), "budget_create"));
    return json::Value(*id);
  });
}

CommandResult budget_update(BudgetUpdateArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    if (auto done = bg::update_budget(conn, user, args.id, args.patch); !done)
      return fail(budget_db_error(done.error(), "budget_update"));
    return ok();
  });
}

CommandResult budget_delete(BudgetIdArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto gone = bg::delete_budget(conn, user, args.id);
    if (!gone) return db_failed("budget_delete", gone.error());
    return json::Value(*gone);
  });
}

CommandResult budget_seed_defaults(db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto n = bg::seed_default_budgets(conn, user);
    if (!n) return fail(budget_db_error(n.error(), "budget_seed_defaults"));
    return json::Value(*n);
  });
}

CommandResult budget_matches(BudgetMatchesArgs args) {
  return json::Value(bg::transaction_matches_budget(args.budget, args.txn));
}

CommandResult budget_matches_bulk(BudgetMatchesBulkArgs args) {
  json::Value out = json::Value::array();
  for (const auto& b : args.budgets) {
    json::Value row = json::Value::array();
    for (const auto& t : args.txns) row.push_back(bg::transaction_matches_budget(b, t));
    out.push_back(std::move(row));
  }
  return out;
}

CommandResult budget_sum_spent_cents(BudgetSumSpentArgs args) {
  return json::Value(bg::budget_month_spend(args.budget, args.txns, args.month_key));
}

}  // namespace

ipc_commands budget_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  ipc_commands c;
  c.push_back(make_command("budget_list", RunMode::in_place, budget_list, db));
  c.push_back(make_command("budget_get", RunMode::in_place, budget_get, Arg<BudgetIdArgs>{"args"}, db));
  c.push_back(make_command("budget_create", RunMode::in_place, budget_create, Arg<BudgetCreateArgs>{"args"}, db));
  c.push_back(make_command("budget_update", RunMode::in_place, budget_update, Arg<BudgetUpdateArgs>{"args"}, db));
  c.push_back(make_command("budget_delete", RunMode::in_place, budget_delete, Arg<BudgetIdArgs>{"args"}, db));
  c.push_back(make_command("budget_seed_defaults", RunMode::in_place, budget_seed_defaults, db));
  c.push_back(make_command("budget_matches", RunMode::in_place, budget_matches, Arg<BudgetMatchesArgs>{"args"}));
  c.push_back(make_command("budget_matches_bulk", RunMode::in_place, budget_matches_bulk,
                           Arg<BudgetMatchesBulkArgs>{"args"}));
  c.push_back(make_command("budget_sum_spent_cents", RunMode::in_place, budget_sum_spent_cents,
                           Arg<BudgetSumSpentArgs>{"args"}));
  return c;
}

}  // namespace tobrink::commands
