// Public Service Loan Forgiveness: when the 120th qualifying payment falls and what
// forgiveness saves against paying the balance off, plus the small readers the PSLF
// page and the dashboard share (money held as cents with a dollars fallback, the
// stored SLRP years, the as-of instant). Pure functions; safe on any thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "services/money/rounding.hpp"

namespace tobrink::services::calculations::pslf {

inline constexpr uint32_t kRequiredPayments = 120;

struct PslfProjection {
  uint32_t payments_remaining = 0;
  std::string forgiveness_date;  // "YYYY-MM-DD"
  double total_paid_through_pslf = 0;  // whole dollars still to pay: the remaining payments
  double savings_vs_payoff = 0;        // whole dollars, negative when payments exceed the balance
  bool already_eligible = false;
};
json::Value to_json(const PslfProjection& p);

// as_of none: today in UTC.
PslfProjection pslf_projection(double monthly_payment, double loan_balance, uint32_t qualifying_payments,
                               std::optional<std::chrono::sys_seconds> as_of);

// The instant of an RFC 3339 date-time ("2025-01-15T23:00:00-05:00"); none when it does not parse.
std::optional<std::chrono::sys_seconds> parse_rfc3339(std::string_view text);

// cents when present, else finite dollars × 100 rounded half away from zero when it fits 64 bits.
std::optional<int64_t> dollars_to_cents_opt(std::optional<int64_t> cents, std::optional<double> dollars);
using money::cents_from_dollars_f64;

// The stored JSON array of 32-bit integers; none when absent or not such an array.
std::optional<std::vector<int32_t>> parse_slrp_years(const std::optional<std::string>& text);
// Sorted, without repeats, as "[2022,2024]"; none for an empty list.
std::optional<std::string> slrp_years_text(std::vector<int32_t> years);

}  // namespace tobrink::services::calculations::pslf
