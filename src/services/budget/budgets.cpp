/*
 * Reads, writes and seeds budget rows and maps them to and from JSON. Create and update pass their
 * input through the same checks (trimmed name, checked colour, categories turned into JSON text)
 * before the writing statement runs, so a refused request changes nothing. Both readers share one
 * row mapper. Create, update and seeding derive the cents column from the same dollar figure that
 * they bind for the real column.
 */
#include "services/budget/budgets.hpp"

#include <array>
#include <exception>

#include "core/json/fields.hpp"
#include "db/named_row.hpp"
#include "db/row_read.hpp"
#include "services/net_worth/net_worth.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::budget {

namespace {

using services::net_worth::cents_from_dollars_f64;
using services::transactions::trim_white_space;

// Both readers select the columns map_budget_category_row reads by name.
constexpr const char* kListSql =
    "SELECT id, user_id, name, limit_amt, limit_amt_cents, color, plaid_cats, updated_at FROM budget_categories "
    "WHERE user_id = ?1 ORDER BY name COLLATE NOCASE ASC, id ASC";
constexpr const char* kGetSql =
    "SELECT id, user_id, name, limit_amt, limit_amt_cents, color, plaid_cats, updated_at FROM budget_categories "
    "WHERE user_id = ?1 AND id = ?2";

constexpr const char* kInsertSql =
    "INSERT INTO budget_categories (user_id, name, limit_amt, limit_amt_cents, color, plaid_cats) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// The id comes first here and the user second, the reverse of kGetSql, so the parameter lists must
// not be copied from one call to the other.
constexpr const char* kExistsSql = "SELECT id FROM budget_categories WHERE id = ?1 AND user_id = ?2";
// A null parameter keeps the stored column, so one statement serves every combination of patch
// members. A patch with only a colour binds null to ?1, ?2, ?3 and ?5. A null can therefore not
// clear a column, and updated_at moves even when nothing else changes.
constexpr const char* kUpdateSql =
    "UPDATE budget_categories SET name = COALESCE(?1, name), limit_amt = COALESCE(?2, limit_amt), "
    "limit_amt_cents = COALESCE(?3, limit_amt_cents), color = COALESCE(?4, color), "
    "plaid_cats = COALESCE(?5, plaid_cats), updated_at = datetime('now') WHERE id = ?6 AND user_id = ?7";
constexpr const char* kDeleteSql = "DELETE FROM budget_categories WHERE id = ?1 AND user_id = ?2";
constexpr const char* kCountSql = "SELECT COUNT(*) FROM budget_categories WHERE user_id = ?1";

// The fixed array lets the table be constexpr; a default with more than three categories needs a
// larger one.
struct DefaultBudget {
  const char* name;
  double limit;
  const char* color;
  std::array<const char*, 3> cats;  // nullptr past the last
};

constexpr DefaultBudget kDefaults[] = {
    {"Food & Dining", 600, "#16a34a", {"Food and Drink", nullptr, nullptr}},
    {"Transportation", 400, "#1e3a8a", {"Travel", "Transportation", nullptr}},
    {"Entertainment", 200, "#8b5cf6", {"Recreation", "Entertainment", nullptr}},
    {"Shopping", 300, "#f59e0b", {"Shops", nullptr, nullptr}},
    {"Health & Fitness", 250, "#0891b2", {"Healthcare", nullptr, nullptr}},
    {"Utilities", 300, "#64748b", {"Service", "Utilities", "Rent and Utilities"}},
};

core::Status invalid(std::string why) { return core::Status::invalid_input(std::move(why)); }

// Turns an exception from the JSON writer into a json status, so callers have only a Result to
// check.
core::Result<std::string> cats_text(const std::vector<std::string>& cats) {
  try {
    return json::to_text(cats);
  } catch (const std::exception& e) {
    return std::unexpected(core::Status::json(e.what()));
  }
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// All columns are read first and tested together, and only then are the results dereferenced. The
// two limit columns and plaid_cats may be NULL. user_id and updated_at are not kept, yet a value
// in them that cannot be read still fails the row.
db::SqlResult<BudgetCategory> map_budget_category_row(const db::Row& row) {
  const db::NamedRow r(row);
  auto id = r.get<int64_t>("id");
  auto user = r.get<int64_t>("user_id");
  auto name = r.get<std::string>("name");
  auto limit = r.get<std::optional<double>>("limit_amt");
  auto cents = r.get<std::optional<int64_t>>("limit_amt_cents");
  auto color = r.get<std::string>("color");
  auto cats = r.get<std::optional<std::string>>("plaid_cats");
  auto updated = r.get<std::string>("updated_at");
  if (const db::SqlError* e = db::first_error(id, user, name, limit, cents, color, cats, updated))
    return std::unexpected(*e);
  BudgetCategory b;
  b.id = *id;
  b.name = std::move(*name);
  b.limit = services::net_worth::stored_dollars(*cents, *limit);
  b.color = std::move(*color);
  // NULL, empty or unparsable text leaves the category list empty, so one damaged list does not
  // make the whole listing fail.
  if (*cats && !(*cats)->empty())
    if (auto list = json::from_text<std::vector<std::string>>(**cats)) b.plaid_cats = std::move(*list);
  return b;
}

}  // namespace

// A new category's fields; a stored one writes its id before them.
constexpr auto new_budget_category_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  f.required("limit", x.limit);
  f.required("color", x.color);
  f.defaulted_nullable("plaidCats", x.plaid_cats);
};

json::Status from_json(json::Input in, NewBudgetCategory& out) {
  return json::read_fields(in, out, "NewBudgetCategory", new_budget_category_fields);
}

// Builds on the list for new categories, so a member added there appears both in the create
// request and in what the page receives.
constexpr auto budget_category_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  new_budget_category_fields(x, f);
};

json::Value to_json(const BudgetCategory& b) { return json::write_fields(b, budget_category_fields); }

constexpr auto budget_category_patch_fields = [](auto& x, auto& f) {
  f.optional("name", x.name);
  f.optional("limit", x.limit);
  f.optional("color", x.color);
  f.optional("plaidCats", x.plaid_cats);
};

json::Status from_json(json::Input in, BudgetCategoryPatch& out) {
  return json::read_fields(in, out, "BudgetCategoryPatch", budget_category_patch_fields);
}

std::optional<std::string> checked_color(std::string_view color) {
  // Trimming decides only whether the text is blank; the checks below see it as sent. Three spaces
  // give the default, but a valid colour with a leading space has 8 bytes and is refused.
  if (trim_white_space(color).empty()) return std::string(kDefaultColor);
  if (color.size() != 7 || color[0] != '#') return std::nullopt;
  for (char c : color.substr(1))
    if (!is_hex(c)) return std::nullopt;
  return std::string(color);
}

core::Result<std::vector<BudgetCategory>> list_budgets(db::Connection& conn, int64_t user_id) {
  return conn.query_all(kListSql, {user_id}, map_budget_category_row);
}

// An id that belongs to another user gives the same empty result as an id that does not exist.
core::Result<std::optional<BudgetCategory>> get_budget(db::Connection& conn, int64_t user_id, int64_t id) {
  return conn.query_optional(kGetSql, {user_id, id}, map_budget_category_row);
}

core::Result<int64_t> create_budget(db::Connection& conn, int64_t user_id, const NewBudgetCategory& input) {
  const std::string name = trim_white_space(input.name);
  if (name.empty()) return std::unexpected(invalid(kNameRequired));
  auto color = checked_color(input.color);
  if (!color) return std::unexpected(invalid(kBadColor));
  auto cats = cats_text(input.plaid_cats);
  if (!cats) return std::unexpected(cats.error());
  // The conversion to cents yields an optional; without a value the column is stored as NULL and
  // the mapper falls back on the real.
  auto done = conn.execute(kInsertSql, {user_id, name, input.limit, cents_from_dollars_f64(input.limit), *color, *cats});
  if (!done) return std::unexpected(db::to_status(done.error()));
  // The row id is kept per connection, so it must be read before any other insert runs on this
  // one.
  return conn.last_insert_rowid();
}

// The row is looked up first, so a missing row or another user's row is not_found even when the
// patch is invalid too. All members are then checked before the single UPDATE, so a bad colour
// also holds back a good name.
core::Result<void> update_budget(db::Connection& conn, int64_t user_id, int64_t id, const BudgetCategoryPatch& patch) {
  auto exists = conn.query_optional(kExistsSql, {id, user_id}, [](const db::Row& r) { return r.get_i64(0); });
  if (!exists) return std::unexpected(db::to_status(exists.error()));
  if (!*exists) return std::unexpected(core::Status::not_found());
  std::optional<std::string> name;
  if (patch.name) {
    name = trim_white_space(*patch.name);
    if (name->empty()) return std::unexpected(invalid(kNameEmpty));
  }
  std::optional<std::string> color;
  // A blank colour is not the same as an absent one: it resets the row to the default colour,
  // while an absent one keeps what is stored.
  if (patch.color) {
    color = checked_color(*patch.color);
    if (!color) return std::unexpected(invalid(kBadColor));
  }
  std::optional<std::string> cats;
  // An empty list is still written, as the text of an empty array, and so clears the stored
  // categories; only an absent member binds null.
  if (patch.plaid_cats) {
    auto text = cats_text(*patch.plaid_cats);
    if (!text) return std::unexpected(text.error());
    cats = std::move(*text);
  }
  const std::optional<int64_t> cents = patch.limit ? cents_from_dollars_f64(*patch.limit) : std::nullopt;
  auto done = conn.execute(kUpdateSql, {name, patch.limit, cents, color, cats, id, user_id});
  if (!done) return std::unexpected(db::to_status(done.error()));
  return {};
}

// Deleting the same id twice, or another user's id, matches no row and gives false, not an error.
core::Result<bool> delete_budget(db::Connection& conn, int64_t user_id, int64_t id) {
  auto n = conn.execute(kDeleteSql, {id, user_id});
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

core::Result<int64_t> seed_default_budgets(db::Connection& conn, int64_t user_id) {
  auto count = conn.query_row(kCountSql, {user_id}, [](const db::Row& r) { return r.get_i64(0); });
  if (!count) return std::unexpected(db::to_status(count.error()));
  // Even one existing budget stops the seeding, so calling this again does not add the defaults a
  // second time.
  if (*count >= 1) return 0;
  auto st = conn.prepare(kInsertSql);
  if (!st) return std::unexpected(db::to_status(st.error()));
  for (const auto& d : kDefaults) {
    // The unused nullptr slots must be skipped, since a string cannot be built from a null
    // pointer. Transportation gives a list of two.
    std::vector<std::string> list;
    for (const char* c : d.cats)
      if (c) list.emplace_back(c);
    auto cats = cats_text(list);
    if (!cats) return std::unexpected(cats.error());
    auto done = st->execute({user_id, d.name, d.limit, cents_from_dollars_f64(d.limit), d.color, *cats});
    if (!done) return std::unexpected(db::to_status(done.error()));
  }
  return static_cast<int64_t>(std::size(kDefaults));
}

}  // namespace tobrink::services::budget
