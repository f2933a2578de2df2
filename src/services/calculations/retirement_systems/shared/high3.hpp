// The High-3 average salary: the highest average annual basic pay over 36 consecutive
// months, on a 30/360 day count (36 months are always 1,080 days, days without pay
// count as zero). A window lies within the service, from the first record's first day
// to the separation day itself (the as-of date counts as a day of service); the
// candidates start on a month's first or a record's first day, or end on a record's
// last day or the separation day; the earliest of equal windows wins. A history too short for a
// full window falls back to the time-weighted average over the paid days and says so
// (`insufficientHistory`, and the warning every engine then adds).
//
// Dates are texts compared by their first ten bytes; a pay record covers [from, to).
// Pure functions; safe on any thread. Arithmetic beyond 128 bits and the date helpers
// given unreadable texts stop the process (ProgrammingError): callers only pass texts
// that already read.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "services/calculations/retirement_systems/input.hpp"
#include "services/calculations/retirement_systems/trace.hpp"

namespace tobrink::services::calculations::retirement_systems::shared {

struct High3Result {
  Money high3 = 0;
  std::string window_start;
  std::string window_end;  // exclusive
  std::vector<PayRecord> contributing_records;  // ascending `from`
  bool insufficient_history = false;
};

// {"high3","windowStart","windowEnd","contributingRecords","insufficientHistory"}
json::Value to_json(const High3Result& result);

// Errors: invalid_input for an empty history, an unreadable date or record, a negative
// pay or overlapping records; insufficient_history (kNoPaidDays) when no paid day falls
// on or before the as-of date.
core::Result<High3Result> compute_high3(std::span<const PayRecord> pay_history, std::string_view as_of_date);

// The warning an engine adds when the High-3 came from the fallback.
CalcWarning high3_insufficient_history_warning(const High3Result& result);

// The trace step every annuity engine opens with: the High-3 and its window, under
// the engine's own statute.
CalcStep high3_step(const High3Result& result, Citation citation);

// 30/360 days from `from` to `to`, never negative.
int64_t days_30_360(std::string_view from, std::string_view to);
// The date `months` calendar months later (or earlier), day clamped to the month's end.
std::string add_months_iso(std::string_view date, int64_t months);
// The first of the date's month.
std::string month_start(std::string_view date);

inline constexpr std::string_view kEmptyPayHistory = "payHistory is empty";
inline constexpr std::string_view kNoPaidDays = "No paid days fall on or before asOfDate.";

}  // namespace tobrink::services::calculations::retirement_systems::shared
