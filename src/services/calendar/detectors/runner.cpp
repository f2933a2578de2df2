/*
 * Gathers the findings of a list of detectors into one vector, turning whatever detect() throws
 * into a log entry.
 */
#include <exception>
#include <string>

#include "core/log.hpp"
#include "services/calendar/detectors/detectors.hpp"

namespace tobrink::services::calendar {

std::vector<DecisionFinding> run_detectors(const DecisionContext& ctx, std::span<const DecisionDetector* const> list) {
  std::vector<DecisionFinding> out;
  for (const DecisionDetector* d : list) {
    const std::string_view version = d->version();
    std::string error;
    try {
      auto found = d->detect(ctx);
      // detect() has returned its whole vector by now, so a detector that throws midway adds no
      // partial findings.
      for (auto& f : found) out.push_back(std::move(f));
      continue;
    } catch (const std::exception& e) {
      error = e.what();
    } catch (const std::string& s) {
      error = s;
    } catch (const char* s) {
      // Building a std::string from a null pointer is undefined, hence the fallback text.
      error = s ? s : kNonStringPanic;
    } catch (...) {
      error = kNonStringPanic;
    }
    log::error(kDetectorsTarget, kDetectorThrew, {{"detector", version}, {"error", error}});
  }
  return out;
}

std::vector<DecisionFinding> run_decision_detectors(const DecisionContext& ctx) {
  return run_detectors(ctx, builtin_detectors());
}

}  // namespace tobrink::services::calendar
