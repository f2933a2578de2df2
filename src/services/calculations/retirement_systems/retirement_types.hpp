// The three enumerations the civilian retirement calculators share: the retirement
// system, the special-provision category and the separation (retirement) type, with
// their wire texts and the display names that messages use. Constant tables only;
// safe on any thread.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "core/json/read.hpp"

namespace tobrink::services::calculations::retirement_systems {

enum class RetirementSystem { csrs, csrs_offset, fers, fers_rae, fers_frae, fsps, fsps_rae, fsps_frae, fsrds, fsrds_offset };

inline constexpr json::EnumText<RetirementSystem> kRetirementSystemTexts[] = {
    {RetirementSystem::csrs, "CSRS"},           {RetirementSystem::csrs_offset, "CSRS_OFFSET"},
    {RetirementSystem::fers, "FERS"},           {RetirementSystem::fers_rae, "FERS_RAE"},
    {RetirementSystem::fers_frae, "FERS_FRAE"}, {RetirementSystem::fsps, "FSPS"},
    {RetirementSystem::fsps_rae, "FSPS_RAE"},   {RetirementSystem::fsps_frae, "FSPS_FRAE"},
    {RetirementSystem::fsrds, "FSRDS"},         {RetirementSystem::fsrds_offset, "FSRDS_OFFSET"},
};
constexpr std::span<const json::EnumText<RetirementSystem>> json_enum_texts(RetirementSystem) {
  return kRetirementSystemTexts;
}

// "Csrs", "CsrsOffset", "Fers", ... as messages name a system.
std::string_view display_name(RetirementSystem system);
// A system as its members write it: "CSRS Offset", "FERS RAE"; a wire text that names no
// system reads with its underscores as spaces.
std::string system_words(RetirementSystem system);
std::string system_words(std::string_view wire_text);
bool is_fers_family(RetirementSystem system);
bool is_fsps_family(RetirementSystem system);

enum class SpecialCategory {
  regular,
  leo,
  firefighter,
  atc,
  nmc,
  cbpo,
  capitol_police,
  scpd,
  fers_special_other,
  ssud,
  congressional_staff,
  member_of_congress,
  military_technician_dual_status,
  article_iii_judge,
  bankruptcy_magistrate_judge,
};

inline constexpr json::EnumText<SpecialCategory> kSpecialCategoryTexts[] = {
    {SpecialCategory::regular, "regular"},
    {SpecialCategory::leo, "leo"},
    {SpecialCategory::firefighter, "firefighter"},
    {SpecialCategory::atc, "atc"},
    {SpecialCategory::nmc, "nmc"},
    {SpecialCategory::cbpo, "cbpo"},
    {SpecialCategory::capitol_police, "capitol_police"},
    {SpecialCategory::scpd, "scpd"},
    {SpecialCategory::fers_special_other, "fers_special_other"},
    {SpecialCategory::ssud, "ssud"},
    {SpecialCategory::congressional_staff, "congressional_staff"},
    {SpecialCategory::member_of_congress, "member_of_congress"},
    {SpecialCategory::military_technician_dual_status, "military_technician_dual_status"},
    {SpecialCategory::article_iii_judge, "article_iii_judge"},
    {SpecialCategory::bankruptcy_magistrate_judge, "bankruptcy_magistrate_judge"},
};
constexpr std::span<const json::EnumText<SpecialCategory>> json_enum_texts(SpecialCategory) {
  return kSpecialCategoryTexts;
}

// "Regular", "Leo", "CapitolPolice", ... as messages name a category.
std::string_view display_name(SpecialCategory category);
// The categories with FERS special-provision retirement (5 U.S.C. § 8412(d), (e)).
bool is_fers_special(SpecialCategory category);
// "leo", "firefighter", "atc", "nmc", "cbpo": the categories with a CSRS special-provision engine.
bool has_csrs_special_analog(SpecialCategory category);

enum class SeparationType { voluntary_immediate, mra_plus10, mra_plus10_postponed, deferred, dsr, vera, disability, phased };

inline constexpr json::EnumText<SeparationType> kSeparationTypeTexts[] = {
    {SeparationType::voluntary_immediate, "voluntary_immediate"},
    {SeparationType::mra_plus10, "mra_plus10"},
    {SeparationType::mra_plus10_postponed, "mra_plus10_postponed"},
    {SeparationType::deferred, "deferred"},
    {SeparationType::dsr, "dsr"},
    {SeparationType::vera, "vera"},
    {SeparationType::disability, "disability"},
    {SeparationType::phased, "phased"},
};
constexpr std::span<const json::EnumText<SeparationType>> json_enum_texts(SeparationType) {
  return kSeparationTypeTexts;
}

// Reads a separation type; also takes "mra_plus_10" and "mra_plus_10_postponed", the
// texts the stored retirement inputs write. Unknown texts list only the eight above.
json::Status read_separation_type(json::Input in, SeparationType& out);

}  // namespace tobrink::services::calculations::retirement_systems
