/*
 * Lists the stored brochures of a year that still await extraction, either as one JSON array or as
 * a text table. The rows come from the extraction store, are paired with the plan code cut from
 * their scope key, and are then printed in the order the store gave them.
 */
#include "bin/quillmere/pending.hpp"

#include <vector>

#include <fmt/format.h>

#include "core/json/write.hpp"
#include "services/health_plans/extraction_store.hpp"
#include "services/health_plans/plan_benefits.hpp"

namespace tobrink::quillmere {

std::expected<void, std::string> cmd_list_pending(db::Connection& conn, std::int32_t year, bool json, std::FILE* out) {
  auto rows = services::health_plans::list_pending_brochures(conn, year);
  if (!rows) return std::unexpected("list pending: " + rows.error().detail);

  struct Pending {
    std::string plan_code;
    services::health_plans::PendingBrochure row;
  };
  std::vector<Pending> pending;
  for (auto& r : *rows) {
    const auto colon = r.scope_key.find(':');
    // A scope key without a colon has no plan code to show, so its row appears neither in the
    // output nor in the count.
    if (colon == std::string::npos) continue;
    // Braced initialisers run left to right, so the code is copied out of scope_key before r is
    // moved from; "12-345:2026" gives "12-345".
    pending.push_back({r.scope_key.substr(0, colon), std::move(r)});
  }

  if (json) {
    json::Value::Array items;
    for (const auto& p : pending)
      items.push_back(json::ObjectWriter{}
                          .field("byteSize", p.row.byte_size)
                          .field("fetchedAt", p.row.fetched_at)
                          .field("planCode", p.plan_code)
                          .field("scopeKey", p.row.scope_key)
                          .field("year", year)
                          .done());
    // With nothing pending this prints an empty array, not the sentence used for the table, so the
    // output stays JSON.
    fmt::print(out, "{}\n", services::health_plans::write_indented_json(json::Value(std::move(items))));
    return {};
  }
  if (pending.empty()) {
    fmt::print(out, "[quillmere] no pending brochures for year {}\n", year);
    return {};
  }
  fmt::print(out, "[quillmere] {} brochure(s) pending extraction for year {}:\n", pending.size(), year);
  for (const auto& p : pending)
    fmt::print(out, "  {:<8} {:>10} bytes  fetched {}\n", p.plan_code, p.row.byte_size, p.row.fetched_at);
  return {};
}

}  // namespace tobrink::quillmere
