/*
 * Writes the brochure manifest and the per-state enrollment map from the same listing rows, and
 * reads manifests back. Each from_json pairs a list of wire names with read_fields; there is one
 * pair of types for the manifest with its year and origin, and a smaller pair for callers that
 * need only codes, names and states. The two text functions build a JSON value in memory and
 * return indented text, leaving the file to the caller. read_text_file supplies checked UTF-8 text
 * for parsing.
 */
#include "bin/quillmere/manifest.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "services/health_plans/plan_benefits.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "core/utf8.hpp"

namespace tobrink::quillmere {

using Form = json::ObjectReader::Form;

// The table's size is also the measure of "nationwide" in enrollment_areas_text, and its order is
// the order of the areas written there. Change the bound together with the rows: a bound larger
// than the list would compile and leave empty entries that no plan can match. Codes are compared
// exactly, so they stay in lower case.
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

// The keys must match those entry_value writes. The array form carries no names, so the order of
// these lines matters as well as their spelling. Option name and enrollment codes are written to
// the manifest but not taken into this type.
constexpr auto brochure_manifest_entry_fields = [](auto& a, auto& f) {
  f.required("brochureCode", a.brochure_code);
  f.required("planName", a.plan_name);
  f.required("brochureUrl", a.brochure_url);
};
json::Status from_json(json::Input in, BrochureManifestEntry& out) {
  return json::read_fields(in, out, "BrochureManifestEntry", brochure_manifest_entry_fields, Form::object_or_array);
}

constexpr auto brochure_manifest_fields = [](auto& a, auto& f) {
  f.required("year", a.year);
  f.required("generatedAt", a.generated_at);
  f.required("brochures", a.brochures);
  // Last, and may be absent: manifests and array forms from before it still read.
  f.defaulted("listingOrigin", a.listing_origin);
};
json::Status from_json(json::Input in, BrochureManifest& out) {
  return json::read_fields(in, out, "BrochureManifest", brochure_manifest_fields, Form::object_or_array);
}

// The same brochure objects seen with other needs: the states are read here and the address is
// not. A brochure without availableInStates still reads, while one without a code or a name does
// not.
constexpr auto manifest_entry_wire_fields = [](auto& a, auto& f) {
  f.required("brochureCode", a.brochure_code);
  f.required("planName", a.plan_name);
  f.defaulted("availableInStates", a.available_in_states);
};
json::Status from_json(json::Input in, ManifestEntryWire& out) {
  return json::read_fields(in, out, "ManifestEntryWire", manifest_entry_wire_fields, Form::object_or_array);
}

// Takes the brochures alone, so a document without year or generatedAt reads through this type but
// not through BrochureManifest.
constexpr auto manifest_wire_fields = [](auto& a, auto& f) { f.required("brochures", a.brochures); };
json::Status from_json(json::Input in, ManifestWire& out) {
  return json::read_fields(in, out, "ManifestWire", manifest_wire_fields, Form::object_or_array);
}

namespace {

// Writes all six fields of the row; the two entry readers above each pick a part of them, so
// renaming a key here means renaming it there.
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
  // The braces in "source" are written as they stand, since the text is joined and not formatted.
  // totalBrochuresUnique is simply the number of entries: nothing here removes duplicates, so the
  // caller has to pass each brochure once.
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
  // One list per row of kListingStates, joined to it by index alone; the loops below have to use
  // the same i for both.
  std::vector<std::vector<std::string>> per_state(std::size(kListingStates));
  std::vector<std::string> nationwide;
  for (const auto& e : entries) {
    // Nationwide is decided by count: a plan with all 56 states goes into the one nationwide list
    // and, through the continue, into no state's list. A plan with 55 goes into 55 state lists
    // instead. This relies on a row naming each state at most once.
    if (e.available_in_states.size() == std::size(kListingStates)) {
      nationwide.push_back(e.brochure_code);
      continue;
    }
    // A plan listed for "md" and "va" is added to those two lists. A code the table does not hold
    // matches nothing and is left out silently.
    for (const auto& code : e.available_in_states)
      for (std::size_t i = 0; i < std::size(kListingStates); ++i)
        if (kListingStates[i].code == code) per_state[i].push_back(e.brochure_code);
  }
  // Only the nationwide codes are sorted, as text; the state lists keep the order of the entries.
  std::sort(nationwide.begin(), nationwide.end());
  json::Value::Array areas;
  // A state without plans still gets its area, with an empty planCodes, so the file has an area
  // for every row of the table.
  for (std::size_t i = 0; i < std::size(kListingStates); ++i)
    areas.push_back(json::ObjectWriter{}
                        .field("stateCode", kListingStates[i].code)
                        .field("displayName", kListingStates[i].display_name)
                        .field("planCodes", per_state[i])
                        .done());
  json::Value map = json::ObjectWriter{}.field("areas", json::Value(std::move(areas))).field("nationwidePlans", nationwide).done();
  // verifiedAt is cut from generated_at: its first ten characters are the YYYY-MM-DD part of an
  // RFC 3339 time. A shorter text would be taken whole, not refused.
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
  // With ec given, a path that cannot be examined does not throw; it counts as no folder, and the
  // open below reports the failure.
  if (std::filesystem::is_directory(path, ec)) return std::unexpected(std::string(std::strerror(EISDIR)));
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno)));
  std::ostringstream s;
  // For an empty file this sets the fail state of `s`, not of `in`, so the result is an empty text
  // and no error.
  s << in.rdbuf();
  if (in.bad()) return std::unexpected(std::string(std::strerror(errno)));
  std::string text = std::move(s).str();
  // Checked here once, so that callers can hand the text to the JSON reader or quote from it
  // without testing the encoding themselves.
  if (!core::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace tobrink::quillmere
