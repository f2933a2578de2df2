/*
 * Gives retirement systems and special categories the names that messages show, sorts them into
 * the groups that rules depend on, and reads separation types from JSON. The functions keep no
 * state and work from the enumerations and wire-text tables in the header. The wire text, the
 * spaced wording and the display name are three separate spellings, so a new enumerator needs a
 * place in the table and in the matching switch.
 */
#include "services/calculations/retirement_systems/retirement_types.hpp"

#include <algorithm>
#include <string>

namespace tobrink::services::calculations::retirement_systems {

// The two offset systems are spelled out because replacing underscores alone would give "CSRS
// OFFSET". The rest come from the wire table, so FERS_RAE becomes "FERS RAE".
std::string system_words(RetirementSystem system) {
  if (system == RetirementSystem::csrs_offset) return "CSRS Offset";
  if (system == RetirementSystem::fsrds_offset) return "FSRDS Offset";
  std::string text(json::enum_text(kRetirementSystemTexts, system));
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// A known wire text takes the enum path and so gets the same special wording: "CSRS_OFFSET" gives
// "CSRS Offset". The match is exact, so "csrs_offset" is treated as unknown and gives "csrs
// offset".
std::string system_words(std::string_view wire_text) {
  for (const auto& e : kRetirementSystemTexts)
    if (e.text == wire_text) return system_words(e.value);
  std::string text(wire_text);
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// The switch has no default, which lets a compiler warn when a new system is not handled. The
// empty text after it covers a value outside the enumeration.
std::string_view display_name(RetirementSystem system) {
  switch (system) {
    case RetirementSystem::csrs: return "Csrs";
    case RetirementSystem::csrs_offset: return "CsrsOffset";
    case RetirementSystem::fers: return "Fers";
    case RetirementSystem::fers_rae: return "FersRae";
    case RetirementSystem::fers_frae: return "FersFrae";
    case RetirementSystem::fsps: return "Fsps";
    case RetirementSystem::fsps_rae: return "FspsRae";
    case RetirementSystem::fsps_frae: return "FspsFrae";
    case RetirementSystem::fsrds: return "Fsrds";
    case RetirementSystem::fsrds_offset: return "FsrdsOffset";
  }
  return "";
}

bool is_fers_family(RetirementSystem s) {
  return s == RetirementSystem::fers || s == RetirementSystem::fers_rae || s == RetirementSystem::fers_frae;
}

bool is_fsps_family(RetirementSystem s) {
  return s == RetirementSystem::fsps || s == RetirementSystem::fsps_rae || s == RetirementSystem::fsps_frae;
}

// Categories not listed fall to the default and answer false, so a new category has no special
// provision until it is added here.
bool is_fers_special(SpecialCategory c) {
  switch (c) {
    case SpecialCategory::leo: case SpecialCategory::firefighter: case SpecialCategory::atc:
    case SpecialCategory::nmc: case SpecialCategory::cbpo: case SpecialCategory::capitol_police:
    case SpecialCategory::scpd: case SpecialCategory::fers_special_other:
      return true;
    default:
      return false;
  }
}

std::string_view display_name(SpecialCategory category) {
  switch (category) {
    case SpecialCategory::regular: return "Regular";
    case SpecialCategory::leo: return "Leo";
    case SpecialCategory::firefighter: return "Firefighter";
    case SpecialCategory::atc: return "Atc";
    case SpecialCategory::nmc: return "Nmc";
    case SpecialCategory::cbpo: return "Cbpo";
    case SpecialCategory::capitol_police: return "CapitolPolice";
    case SpecialCategory::scpd: return "Scpd";
    case SpecialCategory::fers_special_other: return "FersSpecialOther";
    case SpecialCategory::ssud: return "Ssud";
    case SpecialCategory::congressional_staff: return "CongressionalStaff";
    case SpecialCategory::member_of_congress: return "MemberOfCongress";
    case SpecialCategory::military_technician_dual_status: return "MilitaryTechnicianDualStatus";
    case SpecialCategory::article_iii_judge: return "ArticleIiiJudge";
    case SpecialCategory::bankruptcy_magistrate_judge: return "BankruptcyMagistrateJudge";
  }
  return "";
}

// A strict subset of is_fers_special: capitol_police, scpd and fers_special_other qualify there
// but not here.
bool has_csrs_special_analog(SpecialCategory c) {
  return c == SpecialCategory::leo || c == SpecialCategory::firefighter || c == SpecialCategory::atc ||
         c == SpecialCategory::nmc || c == SpecialCategory::cbpo;
}

// The two extra spellings are matched before the enum table is consulted, and out is written only
// on a match. They are kept out of the table because it also supplies the texts for writing and
// for error messages.
json::Status read_separation_type(json::Input in, SeparationType& out) {
  // The type is checked before as_string is called; a value that is not a string goes straight to
  // read_enum, which reports it.
  if (in->is_string()) {
    const std::string& text = in->as_string();
    if (text == "mra_plus_10") {
      out = SeparationType::mra_plus10;
      return {};
    }
    if (text == "mra_plus_10_postponed") {
      out = SeparationType::mra_plus10_postponed;
      return {};
    }
  }
  return json::read_enum(in, kSeparationTypeTexts, out);
}

}  // namespace tobrink::services::calculations::retirement_systems
