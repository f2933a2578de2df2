/*
 * Builds stand-alone notes, in the form of annuity results, for two legacy Foreign Service systems
 * whose pensions are not computed here. Both public builders go through base_note for the common
 * fields and then add their own warnings. No amount is worked out, so a caller has to show the
 * reason and the warnings instead of reading the money fields as a pension of zero.
 */
#include "services/calculations/retirement_systems/fsrds/notes.hpp"

#include <string>

#include "services/calculations/retirement_systems/citations.hpp"

namespace tobrink::services::calculations::retirement_systems::fsrds {

namespace {

// Sets a reason but neither the eligibility flag nor any money, which keep the defaults of
// AnnuityResult. The same months fill the creditable and the total count, so sick leave is not
// told apart. The single step has amount 0 and a dash for its formula because nothing was
// calculated.
AnnuityResult base_note(RetirementSystem system, uint32_t months, std::optional<SeparationType> type,
                        std::string reason, std::string label, std::string notes) {
  AnnuityResult r;
  r.system = system;
  r.retirement_type = type.value_or(SeparationType::voluntary_immediate);
  r.eligibility.reason_if_ineligible = std::move(reason);
  r.creditable_service_months = months;
  r.total_service_months = months;
  r.breakdown.push_back({StepKind::creditable_service_sum, std::move(label),
                         {{"system", std::string(display_name(system))}}, "—", 0, fsrds_citation(), std::move(notes)});
  return r;
}

}  // namespace

// The 3 FAM section takes the handbook place in the citation. The trace step and the routing
// warnings of both systems use this function, so a change shows in all of them.
Citation fsrds_citation() {
  return with_agency(with_handbook(statute_citation("22 U.S.C. §§ 4041–4069c (Foreign Service Act, FSRDS)", urls::k22Usc4041),
                                   "3 FAM 6182", urls::kFam3),
                     "Department of State — Bureau of Global Talent Management");
}

AnnuityResult fsrds_note(uint32_t creditable_months, std::optional<SeparationType> retirement_type) {
  AnnuityResult r = base_note(
      RetirementSystem::fsrds, creditable_months, retirement_type,
      "FSRDS computations are deferred to State/GTM's published handbook (3 FAM 6182). Tobrink does not model the "
      "FSRDS pension formula.",
      "FSRDS — legacy system, Tobrink deferral",
      "Authoritative FSRDS computation lives with State/GTM under 22 USC §§ 4041–4069c and 3 FAM 6182. Tobrink's role "
      "is limited to surfacing this routing warning.");
  r.warnings.push_back({WarningCode::fsrds_legacy_routes_to_state_gtm,
                        "FSRDS (Foreign Service Retirement and Disability System) is a pre-1984 legacy system "
                        "administered by State/GTM. Tobrink does NOT compute FSRDS annuities — request an authoritative "
                        "estimate via the published handbook (3 FAM 6182) and consult HR/Benefits.",
                        fsrds_citation()});
  return r;
}

// The first warning has the same code as in fsrds_note, so a caller testing for that code catches
// both systems. The second code is added only here.
AnnuityResult fsrds_offset_note(uint32_t creditable_months, std::optional<SeparationType> retirement_type) {
  AnnuityResult r = base_note(
      RetirementSystem::fsrds_offset, creditable_months, retirement_type,
      "FSRDS Offset computations are deferred to State/GTM's published handbook (3 FAM 6182/6186). Tobrink does not "
      "model FSRDS Offset.",
      "FSRDS Offset — legacy system, Tobrink deferral",
      "Authoritative FSRDS Offset computation lives with State/GTM under 22 USC §§ 4046(b) and 3 FAM 6186.");
  r.warnings.push_back({WarningCode::fsrds_legacy_routes_to_state_gtm,
                        "FSRDS Offset is a pre-1984 legacy Foreign Service system administered by State/GTM. Tobrink "
                        "does NOT compute FSRDS Offset annuities; consult 3 FAM 6182/6186.",
                        fsrds_citation()});
  Citation ss = statute_citation("22 U.S.C. § 4046(b) (Foreign Service SS offset, parallel to 5 USC § 8349)",
                                 urls::k22Usc4046);
  // Set directly, so only the section text is added and no address is given for it. This must
  // happen before ss is moved into the warning.
  ss.opm_handbook = "3 FAM 6186";
  r.warnings.push_back({WarningCode::fsrds_offset_shell_only,
                        "FSRDS Offset adds a Social Security offset analogous to CSRS Offset (5 USC § 8349). The "
                        "State/GTM-published reduction formula differs in nuance from CSRS Offset; Tobrink's shell "
                        "does not compute it.",
                        std::move(ss)});
  return r;
}

}  // namespace tobrink::services::calculations::retirement_systems::fsrds
