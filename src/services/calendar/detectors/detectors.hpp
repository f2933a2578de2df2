// The eight decision detectors and their runner. A detector is a pure function of a
// DecisionContext: no database, no clock (the day is the context's `today`), no
// files, no logging; missing or unreadable inputs give no findings. The runner calls
// them in their fixed order, each inside its own catch-all, so one failing detector
// is logged and skipped while the others still run.
//
// Detectors hold no state and are safe on any thread.
#pragma once
#include <span>
#include <string_view>
#include <vector>

#include "services/calendar/context.hpp"
#include "services/calendar/records.hpp"

namespace tobrink::services::calendar {

inline constexpr const char* kDetectorsTarget = "tobrink_lib::services::calendar::detectors";
inline constexpr const char* kDetectorThrew = "calendar/decisions: detector threw";
inline constexpr const char* kNonStringPanic = "<non-string panic payload>";

class DecisionDetector {
 public:
  virtual ~DecisionDetector() = default;
  virtual std::string_view version() const = 0;
  virtual DecisionKind kind() const = 0;
  virtual std::vector<DecisionFinding> detect(const DecisionContext& ctx) const = 0;
};

// The eight, in the runner's order: MRA approaching, MRA+10, FERS supplement
// earnings test, TSP catch-up, FEHB five-year rule, 30 years of service, SBP
// election, open season.
std::span<const DecisionDetector* const> builtin_detectors();

// Every detector's findings, in detector order. Never fails.
std::vector<DecisionFinding> run_decision_detectors(const DecisionContext& ctx);
// The same over a given list (tests run it with a failing detector among them).
std::vector<DecisionFinding> run_detectors(const DecisionContext& ctx, std::span<const DecisionDetector* const> list);

// Whether the context holds every entry that the detector of this kind reads, so that
// a decision of the kind which it does not produce inside that decision's window is
// no longer given by the user's entries (a birth date corrected, the five-year rule
// now met, the supplement no longer drawn). False where the detector lacks an entry,
// for the open season (its dates are built in, and it stops producing when the
// season begins) and for tsp_loan_end, which no detector produces.
bool entries_decide(DecisionKind kind, const DecisionContext& ctx);

}  // namespace tobrink::services::calendar
