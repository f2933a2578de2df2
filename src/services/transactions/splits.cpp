#include "services/transactions/splits.hpp"

#include <fmt/format.h>

#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "services/money/money.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::transactions {

namespace {

constexpr const char* kListSql =
    "SELECT id, parent_txn_id, category, amount_cents, note, created_at, updated_at FROM transaction_splits "
    "WHERE parent_txn_id = ?1 ORDER BY id ASC";
constexpr const char* kParentSql = "SELECT user_id, amount_cents FROM transactions_raw WHERE id = ?1";
constexpr const char* kDeleteSql = "DELETE FROM transaction_splits WHERE parent_txn_id = ?1";
constexpr const char* kInsertSql =
    "INSERT INTO transaction_splits (parent_txn_id, category, amount_cents, note) VALUES (?1, ?2, ?3, ?4)";

constexpr const char* kCategoryRequired = "split category required";
constexpr const char* kAmountNotPositive = "split amount must be a positive integer (cents); got {}";
constexpr const char* kSumMismatch = "sum of splits ({}) must equal parent amount ({})";

db::SqlResult<TransactionSplit> map_split_row(const db::Row& r) {
  TransactionSplit s;
  auto id = r.get_i64(0);
  if (!id) return std::unexpected(id.error());
  auto parent = r.get_text(1);
  if (!parent) return std::unexpected(parent.error());
  auto category = r.get_text(2);
  if (!category) return std::unexpected(category.error());
  auto amount = r.get_i64(3);
  if (!amount) return std::unexpected(amount.error());
  auto note = r.get_opt_text(4);
  if (!note) return std::unexpected(note.error());
  auto created = r.get_text(5);
  if (!created) return std::unexpected(created.error());
  auto updated = r.get_text(6);
  if (!updated) return std::unexpected(updated.error());
  return TransactionSplit{*id, std::move(*parent), std::move(*category), *amount,
                          std::move(*note), std::move(*created), std::move(*updated)};
}

struct Parent {
  int64_t user_id;
  int64_t amount_cents;
};

}  // namespace

constexpr auto transaction_split_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("parentTxnId", x.parent_txn_id);
  f.required("category", x.category);
  f.required("amountCents", x.amount_cents);
  f.optional("note", x.note);
  f.required("createdAt", x.created_at);
  f.required("updatedAt", x.updated_at);
};

json::Value to_json(const TransactionSplit& s) { return json::write_fields(s, transaction_split_fields); }

constexpr auto split_input_fields = [](auto& x, auto& f) {
  f.required("category", x.category);
  f.required("amountCents", x.amount_cents);
  f.optional("note", x.note);
};

json::Status from_json(json::Input in, SplitInput& out) {
  return json::read_fields(in, out, "SplitInput", split_input_fields);
}

core::Result<std::vector<TransactionSplit>> list_transaction_splits(db::Connection& conn, std::string_view parent_txn_id) {
  return conn.query_all(kListSql, {parent_txn_id}, map_split_row);
}

core::Result<std::vector<TransactionSplit>> replace_transaction_splits(db::Connection& conn, int64_t user_id,
                                                                       std::string_view parent_txn_id,
                                                                       const std::vector<SplitInput>& splits) {
  auto parent = conn.query_optional(kParentSql, {parent_txn_id}, [](const db::Row& r) -> db::SqlResult<Parent> {
    auto u = r.get_i64(0);
    if (!u) return std::unexpected(u.error());
    auto a = r.get_i64(1);
    if (!a) return std::unexpected(a.error());
    return Parent{*u, *a};
  });
  // Another user's transaction is treated as absent.
  if (!parent || !*parent || (*parent)->user_id != user_id)
    return std::unexpected(core::Status::not_found(std::string(parent_txn_id)));

  std::vector<std::string> categories;
  categories.reserve(splits.size());
  money::Money sum = 0;
  for (const auto& s : splits) {
    categories.push_back(trim_white_space(s.category));
    if (categories.back().empty()) return std::unexpected(core::Status::invalid_input(kCategoryRequired));
    if (s.amount_cents < 1)
      return std::unexpected(core::Status::invalid_input(fmt::format(fmt::runtime(kAmountNotPositive), s.amount_cents)));
    sum += s.amount_cents;
  }
  // Outflows and inflows are split alike: positive parts of the magnitude.
  const money::Money magnitude = (*parent)->amount_cents < 0 ? -money::Money((*parent)->amount_cents)
                                                             : money::Money((*parent)->amount_cents);
  if (!splits.empty() && sum != magnitude)
    return std::unexpected(core::Status::invalid_input(
        fmt::format(fmt::runtime(kSumMismatch), money::to_string(sum), money::to_string(magnitude))));

  auto tx = conn.transaction();
  if (!tx) return std::unexpected(db::to_status(tx.error()));
  if (auto d = conn.execute(kDeleteSql, {parent_txn_id}); !d) return std::unexpected(db::to_status(d.error()));
  if (!splits.empty()) {
    auto insert = conn.prepare(kInsertSql);
    if (!insert) return std::unexpected(db::to_status(insert.error()));
    for (std::size_t i = 0; i < splits.size(); ++i) {
      auto r = insert->execute({parent_txn_id, categories[i], splits[i].amount_cents, splits[i].note});
      if (!r) return std::unexpected(db::to_status(r.error()));
    }
  }
  if (auto c = tx->commit(); !c) return std::unexpected(db::to_status(c.error()));

  auto stored = list_transaction_splits(conn, parent_txn_id);
  if (!stored) return std::unexpected(stored.error());
  return std::move(*stored);
}

core::Result<int64_t> delete_transaction_splits(db::Connection& conn, std::string_view parent_txn_id) {
  auto n = conn.execute(kDeleteSql, {parent_txn_id});
  if (!n) return std::unexpected(db::to_status(n.error()));
  return *n;
}

}  // namespace tobrink::services::transactions
