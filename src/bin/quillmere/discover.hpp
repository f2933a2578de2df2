// discover-urls: the 56 state listing pages of one year, one after the other, merged
// into the brochure manifest and the enrollment-area file. No database.
#pragma once
#include <cstdio>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "bin/quillmere/web.hpp"

namespace tobrink::quillmere {

inline constexpr std::uint64_t kPageBodyCap = 8'388'608;
inline constexpr std::chrono::seconds kPageTimeLimit{30};

struct DiscoverInput {
  std::int32_t year = 0;
  std::uint64_t request_delay_ms = 0;
  std::filesystem::path manifest_path, enrollment_areas_path;
  std::string user_agent;
  Origin origin;
  std::FILE* progress = nullptr;  // a line per state page when set
};

struct StateFailure {
  std::string state_code;
  std::string text;
};

struct DiscoverSummary {
  std::int32_t year = 0;
  std::size_t states_scanned = 0, unique_brochures = 0;
  std::vector<StateFailure> failures;
};

// The whole-run failure text ("all 56 states failed to fetch", "io …", "serialize …").
std::expected<DiscoverSummary, std::string> discover_urls(const DiscoverInput& input);

}  // namespace tobrink::quillmere
