#include "services/calculations/pslf/pslf.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "core/json/read.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "services/money/rounding.hpp"

namespace tobrink::services::calculations::pslf {

namespace {

using namespace std::chrono;

// Whole number of `n` digits at text[pos]; none when any is not a digit.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t n) {
  if (pos + n > text.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

double round_away(double x) { return std::round(x); }

}  // namespace

constexpr auto pslf_projection_fields = [](auto& x, auto& f) {
  f.required("paymentsRemaining", x.payments_remaining);
  f.required("forgivenessDate", x.forgiveness_date);
  f.required("totalPaidThroughPslf", x.total_paid_through_pslf);
  f.required("savingsVsPayoff", x.savings_vs_payoff);
  f.required("alreadyEligible", x.already_eligible);
};

json::Value to_json(const PslfProjection& p) { return json::write_fields(p, pslf_projection_fields); }

std::optional<sys_seconds> parse_rfc3339(std::string_view t) {
  auto y = digits(t, 0, 4), mo = digits(t, 5, 2), d = digits(t, 8, 2);
  if (!y || !mo || !d || t.size() < 19 || t[4] != '-' || t[7] != '-') return std::nullopt;
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return std::nullopt;
  auto h = digits(t, 11, 2), mi = digits(t, 14, 2), s = digits(t, 17, 2);
  if (!h || !mi || !s || t[13] != ':' || t[16] != ':') return std::nullopt;
  const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  std::size_t pos = 19;
  if (pos < t.size() && t[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  if (pos >= t.size()) return std::nullopt;
  int offset_minutes = 0;
  if (t[pos] == 'Z' || t[pos] == 'z') {
    ++pos;
  } else if (t[pos] == '+' || t[pos] == '-') {
    auto oh = digits(t, pos + 1, 2), om = digits(t, pos + 4, 2);
    if (!oh || !om || t.size() < pos + 6 || t[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset_minutes = (*oh * 60 + *om) * (t[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != t.size()) return std::nullopt;
  const sys_seconds local = sys_days(ymd) + hours(*h) + minutes(*mi) + seconds(std::min(*s, 59));
  return local - minutes(offset_minutes);
}

PslfProjection pslf_projection(double monthly_payment, double loan_balance, uint32_t qualifying_payments,
                               std::optional<sys_seconds> as_of) {
  PslfProjection p;
  p.payments_remaining = qualifying_payments < kRequiredPayments ? kRequiredPayments - qualifying_payments : 0;
  const sys_seconds instant = as_of.value_or(floor<seconds>(core::now()));
  const year_month_day start{floor<days>(instant)};
  const int64_t m = static_cast<int64_t>(static_cast<unsigned>(start.month()) - 1) + p.payments_remaining;
  const int target_year = static_cast<int>(start.year()) + static_cast<int>(m / 12);
  const unsigned target_month = static_cast<unsigned>(m % 12) + 1;
  const year_month_day_last last{year{target_year}, month_day_last{month{target_month}}};
  const unsigned target_day = std::min(static_cast<unsigned>(start.day()), static_cast<unsigned>(last.day()));
  p.forgiveness_date = fmt::format("{:04}-{:02}-{:02}", target_year, target_month, target_day);
  // What is still to pay: the payments already made are behind the borrower either way.
  p.total_paid_through_pslf = round_away(monthly_payment * static_cast<double>(p.payments_remaining));
  p.savings_vs_payoff = round_away(loan_balance - p.total_paid_through_pslf);
  p.already_eligible = qualifying_payments >= kRequiredPayments;
  return p;
}

std::optional<int64_t> dollars_to_cents_opt(std::optional<int64_t> cents, std::optional<double> dollars) {
  if (cents) return cents;
  if (dollars) return cents_from_dollars_f64(*dollars);
  return std::nullopt;
}

std::optional<std::vector<int32_t>> parse_slrp_years(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto years = json::from_text<std::vector<int32_t>>(*text);
  if (!years) return std::nullopt;
  return std::move(*years);
}

std::optional<std::string> slrp_years_text(std::vector<int32_t> years) {
  std::sort(years.begin(), years.end());
  years.erase(std::unique(years.begin(), years.end()), years.end());
  if (years.empty()) return std::nullopt;
  return fmt::format("[{}]", fmt::join(years, ","));
}

}  // namespace tobrink::services::calculations::pslf
