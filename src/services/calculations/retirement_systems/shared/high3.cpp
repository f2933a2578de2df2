#include "services/calculations/retirement_systems/shared/high3.hpp"
#include "core/json/fields.hpp"
#include "services/calculations/retirement_systems/shared/money_ops.hpp"

#include <algorithm>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/write.hpp"
#include "core/programming_error.hpp"
#include "services/calculations/retirement_systems/citations.hpp"

namespace tobrink::services::calculations::retirement_systems::shared {

using core::dates::compare_date_text;
using core::dates::days_in_month;
using core::dates::format_ymd_text;
using core::dates::parse_ymd_shape_in_range;
using core::dates::Ymd;

namespace {

bool less(std::string_view a, std::string_view b) { return compare_date_text(a, b) < 0; }
const std::string& later_of(const std::string& a, const std::string& b) { return less(a, b) ? b : a; }
const std::string& earlier_of(const std::string& a, const std::string& b) { return less(b, a) ? b : a; }

Ymd must_read(std::string_view text, const char* stop) {
  auto d = parse_ymd_shape_in_range(text);
  if (!d) throw ProgrammingError(stop);
  return *d;
}

core::Status invalid(std::string message) { return core::Status::invalid_input(std::move(message)); }

__int128 weighted(Money pay, int64_t days, const char* stop) {
  __int128 product = 0;
  if (__builtin_mul_overflow(pay, static_cast<__int128>(days), &product)) throw ProgrammingError(stop);
  return product;
}

void accumulate(__int128& sum, __int128 add, const char* stop) {
  if (__builtin_add_overflow(sum, add, &sum)) throw ProgrammingError(stop);
}

}  // namespace

int64_t days_30_360(std::string_view from, std::string_view to) {
  const Ymd a = must_read(from, "days_30_360: invalid from");
  const Ymd b = must_read(to, "days_30_360: invalid to");
  int64_t d1 = a.day, d2 = b.day;
  if (d1 == 31) d1 = 30;
  if (d2 == 31 && d1 == 30) d2 = 30;
  const int64_t days = 360 * (static_cast<int64_t>(b.year) - a.year) +
                       30 * (static_cast<int64_t>(b.month) - a.month) + (d2 - d1);
  return days > 0 ? days : 0;
}

std::string add_months_iso(std::string_view date, int64_t months) {
  const Ymd d = must_read(date, "add_months_iso: invalid ISO date");
  const int64_t n = 12 * static_cast<int64_t>(d.year) + (d.month - 1) + months;
  int64_t year = n / 12;
  int64_t rem = n % 12;
  if (rem < 0) {
    rem += 12;
    year -= 1;
  }
  const uint32_t month = static_cast<uint32_t>(rem) + 1;
  return format_ymd_text(year, month, std::min(d.day, days_in_month(year, month)));
}

std::string month_start(std::string_view date) {
  const Ymd d = must_read(date, "month_start: invalid ISO date");
  return format_ymd_text(d.year, d.month, 1);
}

core::Result<High3Result> compute_high3(std::span<const PayRecord> history, std::string_view as_of_text) {
  if (history.empty()) return std::unexpected(invalid(std::string(kEmptyPayHistory)));
  const std::string as_of(as_of_text);
  if (!parse_ymd_shape_in_range(as_of)) return std::unexpected(invalid("invalid asOfDate: " + as_of));
  for (const auto& r : history) {
    if (!parse_ymd_shape_in_range(r.from)) return std::unexpected(invalid("invalid ISO date in payHistory.from: " + r.from));
    if (!parse_ymd_shape_in_range(r.to)) return std::unexpected(invalid("invalid ISO date in payHistory.to: " + r.to));
    if (!less(r.from, r.to)) return std::unexpected(invalid("payHistory record has from >= to: " + r.from + " → " + r.to));
    // A negative rate would carry through to a negative annuity.
    if (r.annual_basic_pay < 0)
      return std::unexpected(invalid("payHistory record has a negative annualBasicPay: " +
                                     money::to_string(r.annual_basic_pay)));
  }

  std::vector<PayRecord> sorted(history.begin(), history.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const PayRecord& a, const PayRecord& b) { return less(a.from, b.from); });
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const auto& a = sorted[i - 1];
    const auto& b = sorted[i];
    if (less(b.from, a.to))
      return std::unexpected(invalid("payHistory records overlap: [" + a.from + ", " + a.to + ") and [" + b.from + ", " +
                                     b.to + ")"));
  }

  // The separation day itself is a day of service: a window may end (exclusively) on the
  // day after it (5 U.S.C. § 8331(4), § 8401(3): any 3 consecutive years of service).
  const auto as_of_day = must_read(as_of, "high3: invalid asOfDate");
  const std::string day_after = [&] {
    const uint32_t last = days_in_month(as_of_day.year, as_of_day.month);
    if (as_of_day.day < last) return format_ymd_text(as_of_day.year, as_of_day.month, as_of_day.day + 1);
    if (as_of_day.month < 12) return format_ymd_text(as_of_day.year, as_of_day.month + 1, 1);
    // The last day of the year 9999 has no next day in four digits: it stays the end.
    if (as_of_day.year >= 9999) return as_of;
    return format_ymd_text(static_cast<int64_t>(as_of_day.year) + 1, 1, 1);
  }();
  const std::string& service_start = sorted.front().from;
  const std::string& span_end = earlier_of(sorted.back().to, day_after);
  if (days_30_360(service_start, span_end) >= 1080) {
    // The average moves linearly between the points where a window's start or end meets a
    // record's edge, so the best window starts on a month's first, on a record's first
    // day, or ends on a record's last day or on the separation day.
    std::vector<std::string> starts;
    auto consider = [&](std::string start) {
      if (!parse_ymd_shape_in_range(start) || less(start, service_start)) return;
      const std::string end = add_months_iso(start, 36);
      if (!parse_ymd_shape_in_range(end) || less(day_after, end)) return;
      starts.push_back(std::move(start));
    };
    for (std::string m = month_start(service_start);; m = add_months_iso(m, 1)) {
      const std::string end = add_months_iso(m, 36);
      if (!parse_ymd_shape_in_range(end) || less(day_after, end)) break;
      consider(m);
    }
    for (const auto& r : sorted) {
      consider(r.from);
      consider(add_months_iso(r.to, -36));
    }
    consider(add_months_iso(day_after, -36));
    std::sort(starts.begin(), starts.end(), [](const std::string& a, const std::string& b) { return less(a, b); });
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

    std::optional<High3Result> best;
    // The sorted records do not overlap, so their ends ascend too: a window's records
    // are the run from the first that ends after its start to the last that begins
    // before its end, and that run only moves forward. Each window reads its own
    // records, not the whole history.
    std::size_t first = 0;
    for (const auto& start : starts) {
      std::string end = add_months_iso(start, 36);
      while (first < sorted.size() && !less(start, sorted[first].to)) ++first;
      __int128 sum = 0;
      std::vector<PayRecord> records;
      for (std::size_t i = first; i < sorted.size() && less(sorted[i].from, end); ++i) {
        const PayRecord& r = sorted[i];
        const std::string& cs = later_of(r.from, start);
        const std::string& ce = earlier_of(r.to, end);
        if (!less(cs, ce)) continue;
        // Counted from the window's start, so the parts add up to its 1,080 days: 30/360
        // counted part by part is not additive (2031-03-31 → 2033-03-11 → 2034-03-31 gives
        // 701 + 380).
        const int64_t d = days_30_360(start, ce) - days_30_360(start, cs);
        if (d <= 0) continue;
        accumulate(sum, weighted(r.annual_basic_pay, d, "high3: pay × days overflow"), "high3: weighted-sum overflow");
        records.push_back(r);
      }
      const Money average = money::bankers_divide(sum, 1080);
      if (!best || average > best->high3)
        best = High3Result{average, start, std::move(end), std::move(records), false};
    }
    if (best) return std::move(*best);
  }

  // Too little history for one full window: time-weighted over the paid days.
  const std::string& first_start = sorted.front().from;
  const std::string& end = earlier_of(sorted.back().to, as_of);
  __int128 sum = 0;
  __int128 paid_days = 0;
  std::vector<PayRecord> records;
  for (const auto& r : sorted) {
    const std::string& cs = later_of(r.from, first_start);
    const std::string& ce = earlier_of(r.to, end);
    if (!less(cs, ce)) continue;
    const int64_t d = days_30_360(first_start, ce) - days_30_360(first_start, cs);
    if (d <= 0) continue;
    accumulate(sum, weighted(r.annual_basic_pay, d, "high3 fallback: pay × days overflow"),
               "high3 fallback: weighted-sum overflow");
    accumulate(paid_days, d, "high3 fallback: paid-days overflow");
    records.push_back(r);
  }
  if (paid_days <= 0) return std::unexpected(core::Status::of(core::Code::insufficient_history, std::string(kNoPaidDays)));
  return High3Result{money::bankers_divide(sum, paid_days), first_start, end, std::move(records), true};
}

CalcWarning high3_insufficient_history_warning(const High3Result& r) {
  return {WarningCode::high3_insufficient_history,
          "High-3 is based on only " + r.window_start + " → " + r.window_end +
              " of salary history — less than the 3 years (36 months) of creditable service that OPM requires. The "
              "figure shown is a best-effort estimate; add at least 3 years of consecutive salary entries for an "
              "accurate projection.",
          statute_citation("5 U.S.C. § 8331(4) / § 8401(3)", urls::k5Usc8331)};
}

constexpr auto high3_result_fields = [](auto& x, auto& f) {
  f.required("high3", x.high3);
  f.required("windowStart", x.window_start);
  f.required("windowEnd", x.window_end);
  f.required("contributingRecords", x.contributing_records);
  f.required("insufficientHistory", x.insufficient_history);
};

json::Value to_json(const High3Result& r) { return json::write_fields(r, high3_result_fields); }

CalcStep high3_step(const High3Result& result, Citation citation) {
  return {StepKind::high3_computation,
          "High-3 from pay history (" + result.window_start + " → " + result.window_end + ")",
          {{"high3Cents", cents_text(result.high3)}},
          "highest 36-month time-weighted average of basic pay",
          result.high3,
          std::move(citation),
          std::nullopt};
}

}  // namespace tobrink::services::calculations::retirement_systems::shared
