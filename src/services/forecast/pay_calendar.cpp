#include "services/forecast/pay_calendar.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"

namespace tobrink::services::forecast {

namespace {

constexpr int64_t kTopStep = 10;
constexpr int64_t kGridDays = 14;

// 52, 104 or 156 weeks (5 CFR 531.405), as the salary projection counts them: whole
// years would put the step two or three days late.
std::optional<int> wait_days(int64_t step) {
  if (step >= 1 && step <= 3) return 364;
  if (step >= 4 && step <= 6) return 728;
  if (step >= 7 && step <= 9) return 1092;
  return std::nullopt;
}

}  // namespace

json::Value to_json(const NextStep& s) {
  return json::ObjectWriter{}.field("nextStep", s.next_step).field("nextStepDate", s.next_step_date).done();
}

std::optional<NextStep> next_step_after(int64_t current_step, std::string_view current_step_start_date) {
  const auto wait = wait_days(current_step);
  if (!wait) return std::nullopt;
  const auto start = core::dates::parse_ymd_prefix_1_9999(current_step_start_date);
  if (!start) return std::nullopt;
  const std::chrono::sys_days next = *start + std::chrono::days(*wait);
  if (std::chrono::year_month_day(next).year() > std::chrono::year(9999)) return std::nullopt;
  return NextStep{current_step + 1, core::dates::format_ymd(next)};
}

FederalMetadata advance_step_increase(const FederalMetadata& meta) {
  if (!meta.step || !meta.next_step_increase_date) return meta;
  // An unreadable increase date says nothing about the step: leave the record.
  if (!core::dates::parse_ymd_prefix_1_9999(*meta.next_step_increase_date)) return meta;
  FederalMetadata out = meta;
  out.next_step_increase_delta_cents.reset();
  const int64_t step = *meta.step;
  const auto next = step < std::numeric_limits<int64_t>::max() ? next_step_after(step + 1, *meta.next_step_increase_date)
                                                                : std::nullopt;
  if (next) {
    out.step = step + 1;
    out.next_step_increase_date = next->next_step_date;
  } else {
    out.step = kTopStep;
    out.next_step_increase_date.reset();
  }
  return out;
}

constexpr auto advance_step_increase_args_fields = [](auto& x, auto& f) {
  f.required("meta", x.meta);
};

json::Status from_json(json::Input in, AdvanceStepIncreaseArgs& out) {
  return json::read_fields(in, out, "AdvanceStepIncreaseArgs", advance_step_increase_args_fields);
}

uint64_t count_biweekly_in_month(const std::vector<std::string>& pay_dates, std::string_view month_key) {
  uint64_t n = 0;
  for (const auto& d : pay_dates)
    if (std::string_view(d).starts_with(month_key)) ++n;
  return n;
}

json::Value to_json(const DriftEntry& e) {
  return json::ObjectWriter{}.field("date", e.date).field("driftDays", e.drift_days).done();
}

std::vector<DriftEntry> check_biweekly_drift(const CheckBiweeklyDriftArgs& args) {
  std::vector<DriftEntry> out;
  const auto anchor = core::dates::parse_ymd_prefix_1_9999(args.anchor_iso);
  if (!anchor) return out;
  for (const auto& text : args.projected_dates) {
    const auto day = core::dates::parse_ymd_prefix_1_9999(text);
    if (!day) continue;
    const int64_t d = (*day - *anchor).count();
    const double x = static_cast<double>(d) / static_cast<double>(kGridDays);
    const auto index = static_cast<int64_t>(x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5));
    const int64_t drift = std::llabs(d - index * kGridDays);
    if (drift > args.max_drift_days) out.push_back({text, drift});
  }
  return out;
}

}  // namespace tobrink::services::forecast
