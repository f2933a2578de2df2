// Tags: the user's own labels (optional free-text colour), linked to transactions
// many to many. Labels are unique per user case-sensitively ("Travel" and
// "travel" are two tags) while lists sort without regard to ASCII case. Replacing
// a transaction's links runs in one database transaction. Callers hold dbHandle;
// nothing here locks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "services/transactions/error.hpp"

namespace tobrink::services::transactions {

struct TransactionTag {
  int64_t id = 0;
  int64_t user_id = 0;
  std::string label;
  std::optional<std::string> color;
  std::string created_at;  // database clock text
};

// serialize_transaction_tag: {id, userId, label, color, createdAt}.
json::Value to_json(const TransactionTag& t);

struct CreateTagInput {
  std::string label;
  std::optional<std::string> color;
};

json::Status from_json(json::Input in, CreateTagInput& out);

// Reads a tag by the column names id, user_id, label, color, created_at.
db::SqlResult<TransactionTag> map_tag_row(const db::Row& row);

// The user's tags in label order, ASCII case ignored.
core::Result<std::vector<TransactionTag>> list_tags(db::Connection& conn, int64_t user_id);

// Creates a tag with the trimmed label; a blank or taken label is invalid input.
core::Result<TransactionTag> create_tag(db::Connection& conn, int64_t user_id, const CreateTagInput& input);

// true when the user's tag was deleted (its links go with it).
core::Result<bool> delete_tag(db::Connection& conn, int64_t user_id, int64_t tag_id);

// The tags linked to a transaction, in label order.
core::Result<std::vector<TransactionTag>> tags_for_transaction(db::Connection& conn, std::string_view txn_id);

// Replaces the transaction's links with tag_ids (in order), all or nothing. The
// transaction and every tag must belong to the user (else not found); a repeated
// id is invalid input, a broken key a database failure.
core::Result<void> set_tags_for_transaction(db::Connection& conn, int64_t user_id, std::string_view txn_id,
                                            const std::vector<int64_t>& tag_ids);

}  // namespace tobrink::services::transactions
