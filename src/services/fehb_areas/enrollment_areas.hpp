// FEHB enrollment areas: the built-in table of the 56 states and territories with the
// brochure codes of the plans offered in each, the 12 nationwide plans, and the
// lookups on it (resolving a user's area, the selectable areas, the plans of an area,
// whether a plan is offered anywhere).
//
// The table is reference data compiled in; it is built once on first use under a
// one-time guard and only read afterwards, so every function here is safe on any
// thread. Nothing here touches a database or fails.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace tobrink::services::fehb_areas {

inline constexpr std::string_view kNationwideCode = "nationwide";
inline constexpr std::string_view kNationwideLabel = "Nationwide plans only";

struct FehbEnrollmentArea {
  std::string_view state_code;    // two lower-case letters
  std::string_view display_name;
  std::vector<std::string_view> plan_codes;  // ascending
};

struct EnrollmentAreaTable {
  std::vector<FehbEnrollmentArea> areas;           // alphabetical by name
  std::vector<std::string_view> nationwide_plans;  // offered in every area
};

const EnrollmentAreaTable& enrollment_area_table();

// An area's code exactly as stored ("nationwide" is not one).
bool is_known_enrollment_area(std::string_view code);

struct SelectableArea {
  std::string code;
  std::string label;
};

// ("nationwide", "Nationwide plans only"), then every area in table order.
std::vector<SelectableArea> list_selectable_enrollment_areas();

// Unicode white space trimmed from both ends, then full Unicode lower-casing.
std::string normalize_area_code(std::string_view text);

enum class Confidence { high, medium, low };
enum class ResolutionSource { sf50_state, user_override, fallback_default };

struct EnrollmentAreaResolution {
  std::string area_code;
  Confidence confidence = Confidence::low;
  ResolutionSource source = ResolutionSource::fallback_default;
  std::optional<std::string> fallback_reason;
};

// A usable override wins, an unusable one falls back to nationwide without looking
// at the duty station; then the duty-station state; then nationwide.
EnrollmentAreaResolution resolve_enrollment_area(const std::optional<std::string>& duty_station_state,
                                                 const std::optional<std::string>& user_override);

// The area's own codes, then the nationwide codes, each once, first place kept. An
// unknown code (also "nationwide") gives the nationwide codes alone.
std::vector<std::string> find_plans_by_state(std::string_view state_code);

// Exact comparison, no normalising.
bool is_plan_available_somewhere(std::string_view plan_code);

// Wire forms: {"areaCode","confidence","source","fallbackReason"?} and
// {"code","displayName"}.
json::Value to_json(const EnrollmentAreaResolution& resolution);
json::Value to_json(const SelectableArea& area);

}  // namespace tobrink::services::fehb_areas
