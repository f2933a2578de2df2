/*
 * Builds and runs statements whose IN list grows with the input: the SQL text gets one "?" per
 * value, and the values themselves travel as bound parameters.
 */
#include "db/in_list.hpp"

namespace tobrink::db {

std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

SqlResult<void> run_bound(Connection& conn, const std::string& sql, const std::vector<Param>& params) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(params); !b) return b;
  while (true) {
    auto s = st->step();
    if (!s) return std::unexpected(s.error());
    if (!*s) return {};
  }
}

SqlResult<void> run_for_user_ids(Connection& conn, std::string_view head, std::int64_t user_id,
                                 std::span<const std::string> ids) {
  if (ids.empty()) return {};
  std::vector<Param> params;
  params.reserve(ids.size() + 1);
  // The user goes first because parameters bind by position: two ids give ?1 = user, ?2 and ?3 =
  // ids.
  params.emplace_back(user_id);
  for (const auto& id : ids) params.emplace_back(id);
  return run_bound(conn, std::string(head) + placeholders(ids.size()) + ")", params);
}

}  // namespace tobrink::db
