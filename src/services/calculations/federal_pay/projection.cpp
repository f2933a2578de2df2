#include "services/calculations/federal_pay/projection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/write.hpp"
#include "services/calculations/federal_pay/pay_table.hpp"
#include "services/money/rounding.hpp"
#include "services/settings/user_settings_store.hpp"

namespace tobrink::services::calculations::federal_pay {

using core::dates::add_days;
using core::dates::Day;
using core::dates::parse_ymd_calendar;

namespace {

constexpr std::string_view kPromotionsSql =
    "SELECT id, effective_date, target_grade, target_step, notes, annual_salary_override_cents, created_at "
    "FROM user_planned_promotions WHERE user_id = ?1 ORDER BY effective_date ASC";

constexpr int32_t kPayTableYear = 2026;

int32_t year_of(Day d) { return static_cast<int>(std::chrono::year_month_day(d).year()); }

Day december_31(int32_t year) { return Day(std::chrono::year(year) / std::chrono::December / 31); }

// Days to the next within-grade increase from step s (1..9).
int64_t wait_days(uint32_t step) { return step <= 3 ? 364 : step <= 6 ? 728 : 1092; }

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string sql_debug(const core::Status& e) { return debug_quoted(e.detail); }

// The error of the first failed column read, if any.
template <typename... R>
std::optional<db::SqlError> first_error(const R&... reads) {
  std::optional<db::SqlError> e;
  ((e || reads ? void() : void(e = reads.error())), ...);
  return e;
}

}  // namespace

core::Result<std::vector<PlannedPromotion>> list_planned_promotions(db::Connection& conn, int64_t user_id) {
  return conn.query_all(kPromotionsSql, {user_id}, [](const db::Row& r) -> db::SqlResult<PlannedPromotion> {
    PlannedPromotion p;
    auto id = r.get_i64(0);
    auto date = r.get_text(1);
    auto grade = r.get_text(2);
    auto step = r.get_i64(3);
    auto notes = r.get_opt_text(4);
    auto override_cents = r.get_opt_i64(5);
    auto created = r.get_text(6);
    if (auto e = first_error(id, date, grade, step, notes, override_cents, created)) return std::unexpected(*e);
    if (*step < std::numeric_limits<int32_t>::min() || *step > std::numeric_limits<int32_t>::max())
      return std::unexpected(db::SqlError{db::SqlError::Kind::ColumnType, 0, 0,
                                          "target_step " + std::to_string(*step) + " out of range"});
    p.id = *id;
    p.effective_date = std::move(*date);
    p.target_grade = std::move(*grade);
    p.target_step = static_cast<int32_t>(*step);
    p.notes = std::move(*notes);
    p.annual_salary_override_cents = *override_cents;
    p.created_at = std::move(*created);
    return p;
  });
}

std::vector<SalaryProjectionPeriod> project_salary_periods(const SalaryProjectionInput& input) {
  std::vector<SalaryProjectionPeriod> out;
  if (input.end_date < input.start_date) return out;

  std::vector<ProjectedPromotion> promotions = input.promotions;
  std::stable_sort(promotions.begin(), promotions.end(),
                   [](const ProjectedPromotion& a, const ProjectedPromotion& b) { return a.effective_date < b.effective_date; });
  const double factor = 1.0 + input.raise_rate.value_or(kDefaultRaiseRate);

  std::string grade = input.grade;
  uint32_t step = input.step;
  Day anchor = input.step_anchor;
  struct Override {
    uint32_t dollars;
    int32_t year;
  };
  std::optional<Override> override_pay;
  std::size_t cursor = 0;

  auto take = [&](const ProjectedPromotion& p) {
    grade = p.grade;
    step = p.target_step;
    anchor = p.effective_date;
    if (p.override_dollars) override_pay = Override{*p.override_dollars, year_of(p.effective_date)};
    else override_pay.reset();
  };
  auto rate = [&](int32_t year) -> uint32_t {
    if (override_pay)
      return money::round_to_u32_clamped(std::pow(factor, std::max(year - override_pay->year, 0)) * override_pay->dollars);
    uint32_t salary = gs_annual_salary(grade, step, input.locality).value_or(0);
    if (year > kPayTableYear && salary != 0) salary = money::round_to_u32_clamped(std::pow(factor, year - kPayTableYear) * salary);
    return salary;
  };
  auto push = [&](Day from, int32_t year) {
    const uint32_t dollars = rate(year);
    if (!out.empty() && out.back().from == from) out.back() = {from, year, grade, step, dollars};
    else out.push_back({from, year, grade, step, dollars});
  };

  // Promotions already in effect on the first day shape it.
  while (cursor < promotions.size() && promotions[cursor].effective_date <= input.start_date) take(promotions[cursor++]);
  const int32_t last_year = year_of(input.end_date);
  for (int32_t year = year_of(input.start_date); year <= last_year; ++year) {
    const Day first = std::max(input.start_date, Day(std::chrono::year(year) / std::chrono::January / 1));
    const Day last = std::min(input.end_date, december_31(year));
    // Steps reached before the year's first day (an anchor long past) are in force on it.
    Day day = first;
    for (;;) {
      // The next change inside the year: a within-grade increase (none under a set
      // salary) or a promotion, whichever comes first.
      std::optional<Day> next_step;
      if (!override_pay && step >= 1 && step <= 9) next_step = add_days(anchor, wait_days(step));
      const std::optional<Day> next_promotion =
          cursor < promotions.size() ? std::optional<Day>(promotions[cursor].effective_date) : std::nullopt;
      if (next_step && *next_step <= day) {
        ++step;
        anchor = *next_step;
        continue;
      }
      if (out.empty() || out.back().from < day) push(day, year);
      std::optional<Day> change = next_step;
      if (next_promotion && (!change || *next_promotion <= *change)) change = next_promotion;
      if (!change || *change > last) break;
      day = *change;
      if (next_promotion && *next_promotion == day) {
        while (cursor < promotions.size() && promotions[cursor].effective_date == day) take(promotions[cursor++]);
      } else {
        ++step;
        anchor = day;
      }
      push(day, year);
    }
  }
  return out;
}

std::vector<SalaryProjectionYear> project_salary_by_year(const SalaryProjectionInput& input) {
  std::vector<SalaryProjectionYear> rows;
  // Each year is the rate of its last period: the one in force on 31 December, or on
  // the end date in the last year.
  for (const auto& p : project_salary_periods(input)) {
    if (rows.empty() || rows.back().year != p.year) rows.push_back({p.year, p.grade, p.step, p.annual_salary_dollars});
    else rows.back() = {p.year, p.grade, p.step, p.annual_salary_dollars};
  }
  return rows;
}

std::string debug_text(const core::Status& error) {
  if (error.code == core::Code::invalid_input) return "InvalidDate(" + debug_quoted(error.detail) + ")";
  return error.detail;
}

namespace {

// The projection's input from the stored profile and promotions; none when the GS
// profile is incomplete.
core::Result<std::optional<SalaryProjectionInput>> load_projection_input(db::Connection& conn, int64_t user_id,
                                                                         std::string_view from_date,
                                                                         std::string_view to_date) {
  auto invalid_date = [](std::string_view text) { return std::unexpected(core::Status::invalid_input(std::string(text))); };
  auto from = parse_ymd_calendar(from_date);
  if (!from) return invalid_date(from_date);
  auto to = parse_ymd_calendar(to_date);
  if (!to) return invalid_date(to_date);

  struct Stored {
    std::optional<std::string> grade;
    std::optional<int64_t> step;
    std::optional<std::string> locality;
    std::optional<std::string> anchor;
    std::optional<std::string> fers_start;
  };
  auto stored = [&]() -> core::Result<std::optional<Stored>> {
    auto cells = settings::read_gs_cells(conn, user_id);
    if (!cells) return std::unexpected(cells.error());
    if (!*cells) return std::nullopt;
    auto& [grade, step, locality, anchor, fers] = **cells;
    if (auto e = first_error(grade, step, locality, anchor, fers)) return std::unexpected(*e);
    return Stored{std::move(*grade), *step, std::move(*locality), std::move(*anchor), std::move(*fers)};
  }();
  if (!stored) return std::unexpected(core::Status::other("Database(" + sql_debug(stored.error()) + ")"));
  if (!*stored) return std::optional<SalaryProjectionInput>{};
  const Stored& profile = **stored;
  if (!profile.grade || !profile.step || !profile.locality || *profile.step < 1 || *profile.step > 10)
    return std::optional<SalaryProjectionInput>{};

  // The stored step is the step today, not the step of the hire date: without its date
  // the next increase waits a full period from the first projected day.
  Day anchor = *from;
  if (profile.anchor) {
    auto parsed = parse_ymd_calendar(*profile.anchor);
    if (!parsed) return invalid_date(*profile.anchor);
    anchor = *parsed;
  }

  auto planned = list_planned_promotions(conn, user_id);
  if (!planned) return std::unexpected(core::Status::other("Promotion(Database(" + sql_debug(planned.error()) + "))"));
  std::vector<ProjectedPromotion> promotions;
  for (const auto& p : *planned) {
    auto effective = parse_ymd_calendar(p.effective_date);
    if (!effective) return invalid_date(p.effective_date);
    std::optional<uint32_t> override_dollars;
    if (p.annual_salary_override_cents)
      override_dollars = money::round_to_u32_clamped(static_cast<double>(*p.annual_salary_override_cents) / 100.0);
    promotions.push_back({p.target_grade, override_dollars, *effective, static_cast<uint32_t>(p.target_step)});
  }

  return std::optional<SalaryProjectionInput>{SalaryProjectionInput{std::nullopt, *profile.grade, *profile.locality,
                                                                    std::move(promotions), anchor, *from, *to,
                                                                    static_cast<uint32_t>(*profile.step)}};
}

// The stored profile's projection, each row made by `made`; none for an incomplete profile.
template <typename Row, typename Make>
core::Result<std::optional<std::vector<Row>>> load_projection(db::Connection& conn, int64_t user_id,
                                                              std::string_view from_date, std::string_view to_date,
                                                              Make made) {
  auto input = load_projection_input(conn, user_id, from_date, to_date);
  if (!input) return std::unexpected(input.error());
  if (!*input) return std::optional<std::vector<Row>>{};
  return std::optional<std::vector<Row>>{made(**input)};
}

}  // namespace

core::Result<std::optional<std::vector<int64_t>>> load_gs_salary_schedule(
    db::Connection& conn, int64_t user_id, std::string_view from_date, std::string_view to_date) {
  return load_projection<int64_t>(conn, user_id, from_date, to_date, [](const SalaryProjectionInput& in) {
    std::vector<int64_t> cents;
    for (const auto& row : project_salary_by_year(in)) cents.push_back(static_cast<int64_t>(row.annual_salary_dollars) * 100);
    return cents;
  });
}

json::Value to_json(const SalaryPeriodCents& p) {
  return json::ObjectWriter().field("from", p.from).field("annualSalaryCents", p.annual_salary_cents).done();
}

core::Result<std::optional<std::vector<SalaryPeriodCents>>> load_gs_salary_periods(
    db::Connection& conn, int64_t user_id, std::string_view from_date, std::string_view to_date) {
  return load_projection<SalaryPeriodCents>(conn, user_id, from_date, to_date, [](const SalaryProjectionInput& in) {
    std::vector<SalaryPeriodCents> out;
    for (const auto& p : project_salary_periods(in))
      out.push_back({core::dates::format_ymd(p.from), static_cast<int64_t>(p.annual_salary_dollars) * 100});
    return out;
  });
}

GsProfile get_gs_profile_row(db::Connection& conn, int64_t user_id) {
  auto cells = settings::read_gs_cells(conn, user_id);
  if (!cells || !*cells) return {};
  auto& [grade, step, locality, anchor, fers] = **cells;
  if (first_error(grade, step, locality, anchor)) return {};
  GsProfile p;
  p.grade = std::move(*grade);
  if (*step && **step >= 0 && **step <= std::numeric_limits<uint32_t>::max()) p.step = static_cast<uint32_t>(**step);
  p.locality = std::move(*locality);
  p.step_anchor_date = std::move(*anchor);
  return p;
}

double resolve_salary_from_gs_profile(db::Connection& conn, int64_t user_id, SalarySource salary_source,
                                      double fallback_dollars) {
  if (salary_source != SalarySource::gs_derived) return fallback_dollars;
  const GsProfile profile = get_gs_profile_row(conn, user_id);
  if (!profile.grade || !profile.step || !profile.locality) return fallback_dollars;
  auto salary = gs_annual_salary(*profile.grade, *profile.step, *profile.locality);
  return salary ? static_cast<double>(*salary) : fallback_dollars;
}

}  // namespace tobrink::services::calculations::federal_pay
