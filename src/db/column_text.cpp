#include "db/column_text.hpp"

#include <sqlite3.h>

namespace tobrink::db {

namespace {

std::string_view text_at(sqlite3_stmt* s, int idx) {
  const unsigned char* p = sqlite3_column_text(s, idx);
  const int n = sqlite3_column_bytes(s, idx);
  return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string_view();
}

// The copying getter's refusal, so both read alike.
SqlError mismatch(const Statement& st, int idx) {
  auto copied = st.row().get_text(idx);
  return copied ? SqlError{SqlError::Kind::ColumnType, 0, 0, "column type changed while read"} : copied.error();
}

}  // namespace

SqlResult<std::string_view> column_text_view(const Statement& st, int idx) {
  if (sqlite3_column_type(st.raw(), idx) != SQLITE_TEXT) return std::unexpected(mismatch(st, idx));
  return text_at(st.raw(), idx);
}

SqlResult<std::optional<std::string_view>> column_opt_text_view(const Statement& st, int idx) {
  switch (sqlite3_column_type(st.raw(), idx)) {
    case SQLITE_NULL: return std::optional<std::string_view>{};
    case SQLITE_TEXT: return std::optional<std::string_view>{text_at(st.raw(), idx)};
    default: return std::unexpected(mismatch(st, idx));
  }
}

}  // namespace tobrink::db
