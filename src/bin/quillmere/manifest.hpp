// The brochure manifest and the enrollment-area file that discover-urls writes, and
// the manifest's two readings: BrochureManifest (fetch-brochures) and ManifestWire
// (extract-brochures), each naming only the keys it needs.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bin/quillmere/listing_rows.hpp"
#include "core/json/read.hpp"

namespace tobrink::quillmere {

inline constexpr std::string_view kPagePath = "/healthcare-insurance/healthcare/plan-information/plans/";

struct ListingState {
  std::string_view code;
  std::string_view display_name;
};

// The 56 listing pages in scan order.
extern const ListingState kListingStates[56];

struct BrochureManifestEntry {
  std::string brochure_code, plan_name, brochure_url;
};
struct BrochureManifest {
  std::int32_t year = 0;
  std::string generated_at;
  // The site discovery read, so fetching needs no --listing-origin again; absent in
  // manifests written before it was kept.
  std::optional<std::string> listing_origin;
  std::vector<BrochureManifestEntry> brochures;
};
struct ManifestEntryWire {
  std::string brochure_code, plan_name;
  std::vector<std::string> available_in_states;
};
struct ManifestWire {
  std::vector<ManifestEntryWire> brochures;
};

json::Status from_json(json::Input in, BrochureManifestEntry& out);
json::Status from_json(json::Input in, BrochureManifest& out);
json::Status from_json(json::Input in, ManifestEntryWire& out);
json::Status from_json(json::Input in, ManifestWire& out);

// The two files' texts. `entries` sorted by code, their states in scan order.
std::string manifest_text(std::int32_t year, const std::string& generated_at, const std::string& origin,
                          std::size_t states_scanned, const std::vector<ListingRow>& entries);
std::string enrollment_areas_text(std::int32_t year, const std::string& generated_at, const std::string& origin,
                                  const std::vector<ListingRow>& entries);

// The whole file as UTF-8 text, or the system's words for why not.
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

}  // namespace tobrink::quillmere
