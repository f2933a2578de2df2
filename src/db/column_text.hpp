// Texts of a stepping statement's current row borrowed from the statement instead of
// copied: for readers that write each value out at once (a page of 25,000 rows).
// The types are as strict as Row's getters, with the same error texts. A view is
// valid until the statement's next step or reset.
#pragma once
#include <optional>
#include <string_view>

#include "db/connection.hpp"

namespace tobrink::db {

SqlResult<std::string_view> column_text_view(const Statement& st, int idx);
// NULL reads as no text.
SqlResult<std::optional<std::string_view>> column_opt_text_view(const Statement& st, int idx);

}  // namespace tobrink::db
