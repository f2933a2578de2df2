// The dated amounts of one income stream or one recurring bill inside a forecast
// window (both ends included). Each walk starts at the stream's anchor and moves
// forward only: biweekly and custom streams in day steps, carrying a pending
// within-grade step increase and a January COLA on their running amount; monthly,
// quarterly and annual streams on the anchor's day of month (cut to short months),
// an annuity with its law's January raises (AnnuityCola);
// semi-monthly streams on two days a month; bills monthly for 28..31 days, else in
// day steps. Dates are read whole as "%Y-%m-%d" within the years 0001..9999; a window
// or anchor that does not read gives nothing. The results keep walk order.
//
// Pure but for the two COLA warnings logged; safe on any thread.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/forecast/inputs.hpp"

namespace tobrink::services::forecast::compute {

inline constexpr const char* kComputeTarget = "tobrink_lib::services::forecast::compute";
inline constexpr const char* kColaNonFinite = "forecast: COLA rate non-finite — leaving amount unchanged";
inline constexpr const char* kColaMulOverflow = "forecast: COLA mul overflow — leaving amount unchanged";

struct Occurrence {
  std::string date;  // "YYYY-MM-DD"
  int64_t amount_cents = 0;
  friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

// The last day of a month (0 for January .. 11 for December): 28, 29, 30 or 31.
uint32_t clamp_day_in_month(int64_t year, int64_t month_zero);

// The amount after one January COLA of `cola_percent`: rate × 1,000,000 rounded half
// away from zero, exact 128-bit product, divided half to even. Unchanged (with a
// warning) for a non-finite rate or a product beyond 128 bits, and unchanged when the
// result leaves 64 bits.
int64_t apply_cola(int64_t amount_cents, double cola_percent);

// The year whose pay a stream's amount is: the year it was entered, or of its next
// payday if earlier. A payday in a later year carries that year's January raise.
std::optional<int64_t> pay_year_of(const IncomeRecurrence& income);

std::vector<Occurrence> income_occurrences_in_window(const IncomeRecurrence& income, std::string_view window_start,
                                                     std::string_view window_end, double cola_percent);

std::vector<Occurrence> bill_occurrences_in_window(const ForecastBill& bill, std::string_view window_start,
                                                   std::string_view window_end);

}  // namespace tobrink::services::forecast::compute
