#include "bin/quillmere/pending.hpp"

#include <vector>

#include <fmt/format.h>

#include "services/health_plans/plan_benefits.hpp"
#include "core/json/write.hpp"

namespace tobrink::quillmere {

namespace {

constexpr std::string_view kPendingSql =
    "SELECT scope_key, byte_size, fetched_at FROM system_pdf_blobs "
    "WHERE scope = 'fehb_brochure' AND scope_key LIKE ?1 "
    "AND id NOT IN (SELECT source_blob_id FROM brochure_extractions WHERE year = ?2 AND extraction_status = 'success') "
    "ORDER BY scope_key ASC";

struct PendingRow {
  std::string scope_key;
  std::int64_t byte_size = 0;
  std::string fetched_at;
};

}  // namespace

std::expected<void, std::string> cmd_list_pending(db::Connection& conn, std::int32_t year, bool json, std::FILE* out) {
  const std::string pattern = fmt::format("%:{}", year);
  auto rows = conn.query_all(kPendingSql, {pattern, year}, [](const db::Row& r) -> db::SqlResult<PendingRow> {
    PendingRow row;
    auto key = r.get_text(0);
    if (!key) return std::unexpected(key.error());
    auto size = r.get_i64(1);
    if (!size) return std::unexpected(size.error());
    auto at = r.get_text(2);
    if (!at) return std::unexpected(at.error());
    return PendingRow{std::move(*key), *size, std::move(*at)};
  });
  if (!rows) return std::unexpected("list pending: " + rows.error().message);

  struct Pending {
    std::string plan_code;
    PendingRow row;
  };
  std::vector<Pending> pending;
  for (auto& r : *rows) {
    const auto colon = r.scope_key.find(':');
    if (colon == std::string::npos) continue;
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
