/*
 * Stores and checks the categories a user adds beside the built-in ones. A new name is normalised
 * first, and that form is what gets measured, compared with the standard names, looked up among
 * the user's own and finally inserted. Each query is limited to one user, so two users may hold
 * the same name. Refusals and database failures come back as status values, and the JSON functions
 * use field lists that name each key once.
 */
#include "services/categories/categories.hpp"

#include <algorithm>

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "services/transactions/white_space.hpp"
#include "crypto/random.hpp"

namespace tobrink::services::categories {

namespace {

constexpr const char* kListSql = "SELECT id, name, created_at FROM user_categories WHERE user_id = ?1 ORDER BY name ASC";
constexpr const char* kExistsSql = "SELECT 1 FROM user_categories WHERE user_id = ?1 AND name = ?2";
constexpr const char* kInsertSql = "INSERT INTO user_categories (id, user_id, name, created_at) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kDeleteSql = "DELETE FROM user_categories WHERE id = ?1 AND user_id = ?2";

// Reads by position, so the order must stay that of kListSql: id, name, created_at.
db::SqlResult<UserCategory> map_row(const db::Row& r) {
  auto id = r.get_text(0);
  if (!id) return std::unexpected(id.error());
  auto name = r.get_text(1);
  if (!name) return std::unexpected(name.error());
  auto created = r.get_text(2);
  if (!created) return std::unexpected(created.error());
  return UserCategory{std::move(*id), std::move(*name), std::move(*created)};
}

}  // namespace

// An exact comparison: "Groceries" is standard, while "groceries" is not and may be added by a
// user.
bool is_standard_category(std::string_view name) {
  return std::find(kStandardCategories.begin(), kStandardCategories.end(), name) != kStandardCategories.end();
}

constexpr auto user_category_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("name", x.name);
  f.required("createdAt", x.created_at);
};

json::Value to_json(const UserCategory& c) { return json::write_fields(c, user_category_fields); }

constexpr auto create_user_category_input_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
};

json::Status from_json(json::Input in, CreateUserCategoryInput& out) {
  return json::read_fields(in, out, "CreateUserCategoryInput", create_user_category_input_fields);
}

std::string normalize_category_name(std::string_view name) { return transactions::collapse_white_space(name); }

core::Result<std::vector<UserCategory>> list_user_categories(db::Connection& conn, int64_t user_id) {
  return conn.query_all(kListSql, {user_id}, map_row);
}

// The checks run from cheap to costly and stop at the first refusal, so the table is queried only
// for a name that passed the others. Input such as "  Pet   Food " is stored, and returned, as
// "Pet Food".
core::Result<UserCategory> create_user_category(db::Connection& conn, int64_t user_id, std::string_view raw_name) {
  using core::Status;
  const std::string name = normalize_category_name(raw_name);
  if (name.empty()) return std::unexpected(Status::invalid_input(kEmptyName));
  // The limit applies to Unicode scalar values, not bytes: 60 letters "é" take 120 bytes in UTF-8
  // and still fit.
  if (transactions::count_scalar_values(name) > kMaxNameChars) return std::unexpected(Status::invalid_input(kNameTooLong));
  if (is_standard_category(name)) return std::unexpected(Status::invalid_input(kCollidesPrefix + name));
  auto exists = conn.query_optional(kExistsSql, {user_id, name}, [](const db::Row&) { return true; });
  if (!exists) return std::unexpected(db::to_status(exists.error()));
  if (*exists) return std::unexpected(Status::invalid_input(kDuplicatePrefix + name));

  UserCategory created{crypto::new_uuid_v4(), name, core::now_rfc3339_millis()};
  auto inserted = conn.execute(kInsertSql, {created.id, user_id, created.name, created.created_at});
  if (!inserted) return std::unexpected(db::to_status(inserted.error()));
  return created;
}

// An unknown id and another user's id both match no row and give false, not an error.
core::Result<bool> delete_user_category(db::Connection& conn, int64_t user_id, std::string_view id) {
  auto n = conn.execute(kDeleteSql, {id, user_id});
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

}  // namespace tobrink::services::categories
