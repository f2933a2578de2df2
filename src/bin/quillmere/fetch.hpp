// fetch-brochures: every manifest brochure the database does not hold yet, downloaded
// from the listing site and stored through the health plans' brochure store (sealed
// when a master key is given). One download at a time, each stored on its own.
#pragma once
#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bin/quillmere/web.hpp"
#include "db/connection.hpp"

namespace tobrink::quillmere {

inline constexpr std::uint64_t kBrochureBodyCap = 26'214'400;
inline constexpr std::chrono::seconds kBrochureTimeLimit{60};

// The PDF's bytes (possibly empty), or the failure text recorded for the brochure.
std::expected<std::vector<std::uint8_t>, std::string> download_brochure_pdf(const std::string& url, const Origin& origin,
                                                                          std::string_view user_agent);

struct FetchInput {
  std::int32_t year = 0;
  std::optional<std::string> manifest_path;
  std::vector<std::string> only;
  std::uint64_t request_delay_ms = 0;
  std::optional<std::string> user_agent;
  std::span<const std::uint8_t> master_key;  // empty: stored unsealed
  Origin origin;
  // False when `origin` is only the default: the manifest's recorded origin then wins.
  bool origin_given = true;
  std::FILE* progress = nullptr;  // a line per download when set
};

// Prints the summary and per-brochure warnings; the failure text of the stage.
std::expected<void, std::string> cmd_fetch_brochures(db::Connection& conn, const FetchInput& input, std::FILE* out,
                                                     std::FILE* err);

}  // namespace tobrink::quillmere
