#include "bin/quillmere/manifest.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "services/health_plans/plan_benefits.hpp"
#include "core/json/write.hpp"
#include "core/utf8.hpp"

namespace tobrink::quillmere {

const ListingState kListingStates[56] = {
    {"al", "Alabama"},        {"ak", "Alaska"},
    {"az", "Arizona"},        {"ar", "Arkansas"},
    {"ca", "California"},     {"co", "Colorado"},
    {"ct", "Connecticut"},    {"de", "Delaware"},
    {"dc", "District of Columbia"}, {"fl", "Florida"},
    {"ga", "Georgia"},        {"gu", "Guam"},
    {"hi", "Hawaii"},         {"id", "Idaho"},
    {"il", "Illinois"},       {"in", "Indiana"},
    {"ia", "Iowa"},           {"ks", "Kansas"},
    {"ky", "Kentucky"},       {"la", "Louisiana"},
    {"me", "Maine"},          {"md", "Maryland"},
    {"ma", "Massachusetts"},  {"mi", "Michigan"},
    {"mn", "Minnesota"},      {"ms", "Mississippi"},
    {"mo", "Missouri"},       {"mt", "Montana"},
    {"ne", "Nebraska"},       {"nv", "Nevada"},
    {"nh", "New Hampshire"},  {"nj", "New Jersey"},
    {"nm", "New Mexico"},     {"ny", "New York"},
    {"nc", "North Carolina"}, {"nd", "North Dakota"},
    {"mp", "Northern Mariana Islands"}, {"oh", "Ohio"},
    {"ok", "Oklahoma"},       {"or", "Oregon"},
    {"pw", "Palau"},          {"pa", "Pennsylvania"},
    {"pr", "Puerto Rico"},    {"ri", "Rhode Island"},
    {"sc", "South Carolina"}, {"sd", "South Dakota"},
    {"tn", "Tennessee"},      {"tx", "Texas"},
    {"ut", "Utah"},           {"vt", "Vermont"},
    {"vi", "U.S. Virgin Islands"}, {"va", "Virginia"},
    {"wa", "Washington"},     {"wv", "West Virginia"},
    {"wi", "Wisconsin"},      {"wy", "Wyoming"},
};

json::Status from_json(json::Input in, BrochureManifestEntry& out) {
  json::ObjectReader r(in, "BrochureManifestEntry", json::ObjectReader::Form::object_or_array);
  r.required("brochureCode", out.brochure_code);
  r.required("planName", out.plan_name);
  r.required("brochureUrl", out.brochure_url);
  return r.finish();
}

json::Status from_json(json::Input in, BrochureManifest& out) {
  json::ObjectReader r(in, "BrochureManifest", json::ObjectReader::Form::object_or_array);
  r.required("year", out.year);
  r.required("generatedAt", out.generated_at);
  r.required("brochures", out.brochures);
  // Last, and may be absent: manifests and array forms from before it still read.
  r.defaulted("listingOrigin", out.listing_origin);
  return r.finish();
}

json::Status from_json(json::Input in, ManifestEntryWire& out) {
  json::ObjectReader r(in, "ManifestEntryWire", json::ObjectReader::Form::object_or_array);
  r.required("brochureCode", out.brochure_code);
  r.required("planName", out.plan_name);
  r.defaulted("availableInStates", out.available_in_states);
  return r.finish();
}

json::Status from_json(json::Input in, ManifestWire& out) {
  json::ObjectReader r(in, "ManifestWire", json::ObjectReader::Form::object_or_array);
  r.required("brochures", out.brochures);
  return r.finish();
}

namespace {

json::Value entry_value(const ListingRow& row) {
  return json::ObjectWriter{}
      .field("brochureCode", row.brochure_code)
      .field("planName", row.plan_name)
      .field("optionName", row.option_name)
      .field("enrollmentCodes", row.enrollment_codes)
      .field("brochureUrl", row.brochure_url)
      .field("availableInStates", row.available_in_states)
      .done();
}

}  // namespace

std::string manifest_text(std::int32_t year, const std::string& generated_at, const std::string& origin,
                          std::size_t states_scanned, const std::vector<ListingRow>& entries) {
  json::Value::Array brochures;
  for (const auto& e : entries) brochures.push_back(entry_value(e));
  return services::health_plans::write_indented_json(json::ObjectWriter{}
                               .field("year", year)
                               .field("generatedAt", generated_at)
                               .field("source", origin + std::string(kPagePath) + "{year}/state/{code}/")
                               .field("listingOrigin", origin)
                               .field("totalBrochuresUnique", std::uint64_t(entries.size()))
                               .field("totalStatesScanned", std::uint64_t(states_scanned))
                               .field("brochures", json::Value(std::move(brochures)))
                               .done());
}

std::string enrollment_areas_text(std::int32_t year, const std::string& generated_at, const std::string& origin,
                                  const std::vector<ListingRow>& entries) {
  std::vector<std::vector<std::string>> per_state(std::size(kListingStates));
  std::vector<std::string> nationwide;
  for (const auto& e : entries) {
    if (e.available_in_states.size() == std::size(kListingStates)) {
      nationwide.push_back(e.brochure_code);
      continue;
    }
    for (const auto& code : e.available_in_states)
      for (std::size_t i = 0; i < std::size(kListingStates); ++i)
        if (kListingStates[i].code == code) per_state[i].push_back(e.brochure_code);
  }
  std::sort(nationwide.begin(), nationwide.end());
  json::Value::Array areas;
  for (std::size_t i = 0; i < std::size(kListingStates); ++i)
    areas.push_back(json::ObjectWriter{}
                        .field("stateCode", kListingStates[i].code)
                        .field("displayName", kListingStates[i].display_name)
                        .field("planCodes", per_state[i])
                        .done());
  json::Value map = json::ObjectWriter{}.field("areas", json::Value(std::move(areas))).field("nationwidePlans", nationwide).done();
  return services::health_plans::write_indented_json(json::ObjectWriter{}
                               .field("year", year)
                               .field("generatedAt", generated_at)
                               .field("verifiedAt", generated_at.substr(0, 10))
                               .field("source", fmt::format("OPM FEHB Plan Information \xE2\x80\x94 per-state plan listings ({})", year))
                               .field("url", origin + std::string(kPagePath))
                               .field("map", std::move(map))
                               .done());
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  // A folder opens as a stream that reads nothing: it would pass for an empty file.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return std::unexpected(std::string(std::strerror(EISDIR)));
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno)));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::unexpected(std::string(std::strerror(errno)));
  std::string text = std::move(s).str();
  if (!core::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace tobrink::quillmere
