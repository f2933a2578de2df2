// Statements over a list of values bound one by one: the "?" placeholders of an
// IN (...) list, and one run of such a statement with its parameters in a vector.
// Callers keep a list within SQLite's bound-parameter limit (they split longer ones).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"

namespace tobrink::db {

// "?,?,?" for n = 3; empty for 0.
std::string placeholders(std::size_t n);

// Prepares, binds and steps the statement to its end; its rows, if any, are dropped.
SqlResult<void> run_bound(Connection& conn, const std::string& sql, const std::vector<Param>& params);

// Runs `head` closed by the placeholders of `ids` and ")", bound to the user and then each
// id, e.g. "UPDATE t SET a = NULL WHERE user_id = ? AND a IN ("; nothing when `ids` is empty.
SqlResult<void> run_for_user_ids(Connection& conn, std::string_view head, std::int64_t user_id,
                                 std::span<const std::string> ids);

}  // namespace tobrink::db
