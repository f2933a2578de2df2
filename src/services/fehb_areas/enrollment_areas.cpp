/*
 * Answers which FEHB plans a user can compare, from a compiled-in table of areas and plan codes.
 * Text from outside goes through normalize_area_code, and the result is matched exactly against
 * the table's lower-case codes. Resolving an area tries the user's override, then the duty
 * station, and ends at nationwide with a reason to show the user. Plan lookups join an area's own
 * codes with the nationwide list, which the table holds apart from the areas. The enumerations and
 * structures get their wire texts at the end.
 */
#include "services/fehb_areas/enrollment_areas.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <unordered_set>

#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::fehb_areas {

namespace {

// The heads and the tail are joined around the text as received, so an override of zz reads:
// Override "zz" did not match any enrollment area; and so on. The quotes around the text belong to
// these pieces.
constexpr std::string_view kOverrideReasonHead = "Override \"";
constexpr std::string_view kDutyStationReasonHead = "Duty station state \"";
constexpr std::string_view kNoMatchReasonTail = "\" did not match any enrollment area; showing nationwide plans only.";
constexpr std::string_view kNoAreaReason =
    "No enrollment area set; showing nationwide plans only. Set your FEHB enrollment area in Settings to compare "
    "plans offered in your state.";

// Every view in the table points at a string literal, which lives as long as the program, so codes
// and names may be handed on as views. State codes must be lower case here: lookups compare them
// with lower-cased text, and an upper-case entry would not be found.
EnrollmentAreaTable build_table() {
  EnrollmentAreaTable t;
  t.areas = {
      {"al", "Alabama", {"73-828", "73-879", "73-891", "73-905", "73-906"}},
      {"ak", "Alaska", {"73-828", "73-879", "73-906"}},
      {"az", "Arizona", {"73-828", "73-879", "73-891", "73-896", "73-900", "73-906"}},
      {"ar", "Arkansas", {"73-828", "73-860", "73-879", "73-891", "73-905", "73-906"}},
      {"ca",
       "California",
       {"73-003", "73-159", "73-806", "73-822", "73-828", "73-877", "73-879", "73-889", "73-898", "73-906", "73-936",
        "73-937"}},
      {"co", "Colorado", {"73-019", "73-828", "73-879", "73-891", "73-906"}},
      {"ct", "Connecticut", {"73-828", "73-879", "73-906"}},
      {"de", "Delaware", {"73-828", "73-851", "73-879", "73-906"}},
      {"dc",
       "District of Columbia",
       {"73-047", "73-052", "73-100", "73-718", "73-828", "73-879", "73-890", "73-891", "73-905", "73-906"}},
      {"fl", "Florida", {"73-197", "73-828", "73-879", "73-891", "73-905", "73-906"}},
      {"ga", "Georgia", {"73-321", "73-828", "73-879", "73-905", "73-906"}},
      {"gu", "Guam", {"73-776", "73-874"}},
      {"hi", "Hawaii", {"73-005", "73-010", "73-828", "73-879", "73-906"}},
      {"id", "Idaho", {"73-012", "73-564", "73-828", "73-879", "73-906"}},
      {"il", "Illinois", {"73-828", "73-879", "73-905", "73-906"}},
      {"in", "Indiana", {"73-828", "73-879", "73-906"}},
      {"ia", "Iowa", {"73-009", "73-828", "73-879", "73-905", "73-906"}},
      {"ks", "Kansas", {"73-828", "73-879", "73-906"}},
      {"ky", "Kentucky", {"73-828", "73-879", "73-905", "73-906"}},
      {"la", "Louisiana", {"73-828", "73-879", "73-891", "73-905", "73-906"}},
      {"me", "Maine", {"73-828", "73-879", "73-906"}},
      {"md",
       "Maryland",
       {"73-047", "73-052", "73-100", "73-718", "73-828", "73-879", "73-890", "73-891", "73-905", "73-906"}},
      {"ma", "Massachusetts", {"73-828", "73-879", "73-906"}},
      {"mi", "Michigan", {"73-015", "73-153", "73-828", "73-879", "73-906"}},
      {"mn", "Minnesota", {"73-009", "73-828", "73-879", "73-906"}},
      {"ms", "Mississippi", {"73-828", "73-879", "73-891", "73-905", "73-906"}},
      {"mo", "Missouri", {"73-828", "73-879", "73-905", "73-906"}},
      {"mt", "Montana", {"73-828", "73-879", "73-906"}},
      {"ne", "Nebraska", {"73-828", "73-879", "73-906"}},
      {"nv", "Nevada", {"73-129", "73-828", "73-879", "73-891", "73-896", "73-900", "73-906"}},
      {"nh", "New Hampshire", {"73-828", "73-879", "73-906"}},
      {"nj", "New Jersey", {"73-828", "73-851", "73-879", "73-906"}},
      {"nm", "New Mexico", {"73-563", "73-828", "73-879", "73-906"}},
      {"ny", "New York", {"73-103", "73-828", "73-851", "73-879", "73-906"}},
      {"nc", "North Carolina", {"73-828", "73-879", "73-891", "73-905", "73-906"}},
      {"nd", "North Dakota", {"73-009", "73-828", "73-879", "73-906"}},
      {"mp", "Northern Mariana Islands", {"73-776", "73-874"}},
      {"oh", "Ohio", {"73-017", "73-828", "73-879", "73-899", "73-906"}},
      {"ok", "Oklahoma", {"73-828", "73-879", "73-906"}},
      {"or", "Oregon", {"73-004", "73-828", "73-879", "73-891", "73-896", "73-900", "73-906"}},
      {"pw", "Palau", {"73-776", "73-874"}},
      {"pa",
       "Pennsylvania",
       {"73-797", "73-828", "73-849", "73-851", "73-879", "73-890", "73-891", "73-905", "73-906"}},
      {"pr", "Puerto Rico", {"73-016"}},
      {"ri", "Rhode Island", {"73-828", "73-879", "73-906"}},
      {"sc", "South Carolina", {"73-828", "73-879", "73-906"}},
      {"sd", "South Dakota", {"73-009", "73-828", "73-879", "73-906"}},
      {"tn", "Tennessee", {"73-828", "73-879", "73-891", "73-905", "73-906"}},
      {"tx", "Texas", {"73-828", "73-879", "73-881", "73-905", "73-906"}},
      {"ut", "Utah", {"73-564", "73-828", "73-865", "73-879", "73-906"}},
      {"vt", "Vermont", {"73-828", "73-879", "73-906"}},
      {"vi", "U.S. Virgin Islands", {"73-016"}},
      {"va",
       "Virginia",
       {"73-047", "73-052", "73-100", "73-718", "73-828", "73-879", "73-890", "73-891", "73-905", "73-906"}},
      {"wa", "Washington", {"73-004", "73-012", "73-051", "73-828", "73-879", "73-891", "73-896", "73-900", "73-906"}},
      {"wv", "West Virginia", {"73-828", "73-879", "73-906"}},
      {"wi", "Wisconsin", {"73-061", "73-828", "73-879", "73-906"}},
      {"wy", "Wyoming", {"73-564", "73-828", "73-879", "73-906"}},
  };
  // Held once here instead of in each area; find_plans_by_state adds them to whatever the area
  // itself offers.
  t.nationwide_plans = {"71-004", "71-005", "71-006", "71-007", "71-014", "71-015",
                        "71-016", "71-017", "71-018", "71-028", "72-001", "72-004"};
  return t;
}

// The pointer leads into the static table, which is not changed after it is built, so it stays
// valid. A null answer means the code is not in the table, and callers test for it.
const FehbEnrollmentArea* find_area(std::string_view code) {
  for (const auto& area : enrollment_area_table().areas)
    if (area.state_code == code) return &area;
  return nullptr;
}

// The source is the default even when an override or a duty station was given but did not match;
// the reason text tells those cases apart.
EnrollmentAreaResolution fallback(std::string reason) {
  return {std::string(kNationwideCode), Confidence::low, ResolutionSource::fallback_default, std::move(reason)};
}

// Takes the text before normalising, so users see what they entered, with its own case and spaces.
std::string no_match_reason(std::string_view head, std::string_view as_received) {
  std::string out(head);
  out.append(as_received);
  out.append(kNoMatchReasonTail);
  return out;
}

// The switch has no default label, which lets the compiler warn when an enumerator is added
// without a text. The return after it serves a value outside the enumeration.
std::string_view confidence_text(Confidence c) {
  switch (c) {
    case Confidence::high: return "high";
    case Confidence::medium: return "medium";
    case Confidence::low: return "low";
  }
  return "low";
}

std::string_view source_text(ResolutionSource s) {
  switch (s) {
    case ResolutionSource::sf50_state: return "sf50_state";
    case ResolutionSource::user_override: return "user_override";
    // The enumerator cannot carry its wire name, because default is a C++ keyword.
    case ResolutionSource::fallback_default: return "default";
  }
  return "default";
}

}  // namespace

const EnrollmentAreaTable& enrollment_area_table() {
  // A function-local static is initialised by the first call, and the language makes other threads
  // wait until that is finished.
  static const EnrollmentAreaTable table = build_table();
  return table;
}

bool is_known_enrollment_area(std::string_view code) { return find_area(code) != nullptr; }

std::vector<SelectableArea> list_selectable_enrollment_areas() {
  std::vector<SelectableArea> out;
  // One more than the areas, for the nationwide choice placed in front.
  out.reserve(enrollment_area_table().areas.size() + 1);
  out.push_back({std::string(kNationwideCode), std::string(kNationwideLabel)});
  for (const auto& area : enrollment_area_table().areas)
    out.push_back({std::string(area.state_code), std::string(area.display_name)});
  return out;
}

std::string normalize_area_code(std::string_view text) {
  const std::string trimmed = transactions::trim_white_space(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

EnrollmentAreaResolution resolve_enrollment_area(const std::optional<std::string>& duty_station_state,
                                                 const std::optional<std::string>& user_override) {
  if (user_override) {
    std::string code = normalize_area_code(*user_override);
    // A blank override counts as none: three spaces trim to nothing and the duty station is tried
    // next.
    if (!code.empty()) {
      // The nationwide code is not in the table, so it needs its own test to be a valid choice. It
      // is answered with high confidence, unlike the nationwide fallback.
      if (code == kNationwideCode || is_known_enrollment_area(code))
        return {std::move(code), Confidence::high, ResolutionSource::user_override, std::nullopt};
      return fallback(no_match_reason(kOverrideReasonHead, *user_override));
    }
  }
  if (duty_station_state) {
    std::string code = normalize_area_code(*duty_station_state);
    if (!code.empty()) {
      // Only real areas count here. A duty station that reads "nationwide" falls back with a
      // reason, since that word is a user's choice and not a state.
      if (is_known_enrollment_area(code))
        return {std::move(code), Confidence::high, ResolutionSource::sf50_state, std::nullopt};
      return fallback(no_match_reason(kDutyStationReasonHead, *duty_station_state));
    }
  }
  return fallback(std::string(kNoAreaReason));
}

std::vector<std::string> find_plans_by_state(std::string_view state_code) {
  const std::string code = normalize_area_code(state_code);
  // May be null; the area's codes are then skipped and the nationwide ones remain. For " GU " the
  // answer is 73-776 and 73-874 followed by the 12 nationwide codes, 14 in all.
  const FehbEnrollmentArea* area = find_area(code);
  std::vector<std::string> out;
  // The set holds views of the table's literals and not of the strings in out, which may move as
  // that vector grows.
  std::unordered_set<std::string_view> seen;
  auto add = [&](std::string_view plan) {
    if (seen.insert(plan).second) out.emplace_back(plan);
  };
  if (area)
    for (auto plan : area->plan_codes) add(plan);
  for (auto plan : enrollment_area_table().nationwide_plans) add(plan);
  return out;
}

bool is_plan_available_somewhere(std::string_view plan_code) {
  const auto& table = enrollment_area_table();
  // The nationwide list is short and goes first; the areas are searched only when it has no match.
  for (auto plan : table.nationwide_plans)
    if (plan == plan_code) return true;
  for (const auto& area : table.areas)
    for (auto plan : area.plan_codes)
      if (plan == plan_code) return true;
  return false;
}

// The reason is written only when there is one, which from resolve_enrollment_area means a
// fallback.
json::Value to_json(const EnrollmentAreaResolution& r) {
  return json::ObjectWriter{}
      .field("areaCode", r.area_code)
      .field("confidence", confidence_text(r.confidence))
      .field("source", source_text(r.source))
      .field_if_present("fallbackReason", r.fallback_reason)
      .done();
}

// The member label goes out under the key displayName.
constexpr auto selectable_area_fields = [](auto& a, auto& f) {
  f.required("code", a.code);
  f.required("displayName", a.label);
};

json::Value to_json(const SelectableArea& a) { return json::write_fields(a, selectable_area_fields); }

}  // namespace tobrink::services::fehb_areas
