#include "services/transactions/tags.hpp"

#include <unordered_set>

#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "db/named_row.hpp"
#include "db/row_read.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::transactions {

namespace {

constexpr const char* kListSql =
    "SELECT id, user_id, label, color, created_at FROM transaction_tags WHERE user_id = ?1 "
    "ORDER BY label COLLATE NOCASE ASC";
constexpr const char* kInsertSql = "INSERT INTO transaction_tags (user_id, label, color) VALUES (?1, ?2, ?3)";
constexpr const char* kByIdSql = "SELECT id, user_id, label, color, created_at FROM transaction_tags WHERE id = ?1";
constexpr const char* kDeleteSql = "DELETE FROM transaction_tags WHERE user_id = ?1 AND id = ?2";
constexpr const char* kForTxnSql =
    "SELECT t.id, t.user_id, t.label, t.color, t.created_at FROM transaction_tag_links l JOIN transaction_tags t "
    "ON t.id = l.tag_id WHERE l.txn_id = ?1 ORDER BY t.label COLLATE NOCASE ASC";
constexpr const char* kTagOwnerSql = "SELECT user_id FROM transaction_tags WHERE id = ?1";
constexpr const char* kDeleteLinksSql = "DELETE FROM transaction_tag_links WHERE txn_id = ?1";
constexpr const char* kInsertLinkSql = "INSERT INTO transaction_tag_links (txn_id, tag_id) VALUES (?1, ?2)";

constexpr const char* kLabelRequired = "tag label required";
constexpr const char* kLabelTakenBefore = "tag label '";
constexpr const char* kLabelTakenAfter = "' already exists for this user";
constexpr const char* kTagRepeatedBefore = "tag id ";
constexpr const char* kTagRepeatedAfter = " is listed more than once";

}  // namespace

constexpr auto transaction_tag_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("userId", x.user_id);
  f.required("label", x.label);
  f.optional("color", x.color);
  f.required("createdAt", x.created_at);
};

json::Value to_json(const TransactionTag& t) { return json::write_fields(t, transaction_tag_fields); }

constexpr auto create_tag_input_fields = [](auto& x, auto& f) {
  f.required("label", x.label);
  f.optional("color", x.color);
};

json::Status from_json(json::Input in, CreateTagInput& out) {
  return json::read_fields(in, out, "CreateTagInput", create_tag_input_fields);
}

db::SqlResult<TransactionTag> map_tag_row(const db::Row& row) {
  const db::NamedRow r(row);
  TransactionTag t;
  std::optional<db::SqlError> failed;
  db::take(r, "id", t.id, failed);
  db::take(r, "user_id", t.user_id, failed);
  db::take(r, "label", t.label, failed);
  db::take(r, "color", t.color, failed);
  db::take(r, "created_at", t.created_at, failed);
  if (failed) return std::unexpected(*failed);
  return t;
}

core::Result<std::vector<TransactionTag>> list_tags(db::Connection& conn, int64_t user_id) {
  return conn.query_all(kListSql, {user_id}, map_tag_row);
}

core::Result<TransactionTag> create_tag(db::Connection& conn, int64_t user_id, const CreateTagInput& input) {
  const std::string label = trim_white_space(input.label);
  if (label.empty()) return std::unexpected(core::Status::invalid_input(kLabelRequired));
  auto inserted = conn.execute(kInsertSql, {user_id, label, input.color});
  if (!inserted) {
    if (inserted.error().is_constraint())
      return std::unexpected(core::Status::invalid_input(kLabelTakenBefore + label + kLabelTakenAfter));
    return std::unexpected(db::to_status(inserted.error()));
  }
  auto tag = conn.query_row(kByIdSql, {conn.last_insert_rowid()}, map_tag_row);
  if (!tag) return std::unexpected(db::to_status(tag.error()));
  return std::move(*tag);
}

core::Result<bool> delete_tag(db::Connection& conn, int64_t user_id, int64_t tag_id) {
  auto n = conn.execute(kDeleteSql, {user_id, tag_id});
  if (!n) return std::unexpected(db::to_status(n.error()));
  return *n > 0;
}

core::Result<std::vector<TransactionTag>> tags_for_transaction(db::Connection& conn, std::string_view txn_id) {
  return conn.query_all(kForTxnSql, {txn_id}, map_tag_row);
}

core::Result<void> set_tags_for_transaction(db::Connection& conn, int64_t user_id, std::string_view txn_id,
                                            const std::vector<int64_t>& tag_ids) {
  auto tx = conn.transaction();
  if (!tx) return std::unexpected(db::to_status(tx.error()));
  if (auto owned = ensure_transaction_owned(conn, user_id, txn_id); !owned) return owned;
  // A repeated id would break the links' primary key half-way through the inserts.
  std::unordered_set<int64_t> seen;
  seen.reserve(tag_ids.size());
  for (int64_t id : tag_ids)
    if (!seen.insert(id).second)
      return std::unexpected(core::Status::invalid_input(kTagRepeatedBefore + std::to_string(id) + kTagRepeatedAfter));
  if (!tag_ids.empty()) {
    auto owner = conn.prepare(kTagOwnerSql);
    if (!owner) return std::unexpected(db::to_status(owner.error()));
    for (int64_t id : tag_ids) {
      if (auto b = owner->bind({id}); !b) return std::unexpected(db::to_status(b.error()));
      auto row = owner->step();
      if (!row) return std::unexpected(db::to_status(row.error()));
      auto tag_user = *row ? owner->row().get_i64(0) : core::Result<int64_t>(std::unexpected(db::SqlError::no_rows()));
      if (!tag_user || *tag_user != user_id) return std::unexpected(core::Status::not_found(std::to_string(id)));
    }
  }
  if (auto d = conn.execute(kDeleteLinksSql, {txn_id}); !d) return std::unexpected(db::to_status(d.error()));
  if (!tag_ids.empty()) {
    auto insert = conn.prepare(kInsertLinkSql);
    if (!insert) return std::unexpected(db::to_status(insert.error()));
    for (int64_t id : tag_ids)
      if (auto r = insert->execute({txn_id, id}); !r) return std::unexpected(db::to_status(r.error()));
  }
  if (auto c = tx->commit(); !c) return std::unexpected(db::to_status(c.error()));
  return {};
}

}  // namespace tobrink::services::transactions
