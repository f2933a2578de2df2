#include "services/settings/gs_profile.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/text.hpp"
#include "core/json/fields.hpp"
#include "services/calculations/federal_pay/pay_table.hpp"
#include "services/money/rounding.hpp"
#include "services/settings/user_settings_store.hpp"
#include "services/tsp_profile/profile.hpp"

namespace tobrink::services::settings {

namespace fp = calculations::federal_pay;

namespace {

// The grade check prices step 1 in the Washington area.
constexpr std::string_view kGradeCheckLocality = "DCB";
constexpr int32_t kPayTableYear = 2026;
constexpr double kYearlyRaise = 1.022;

// The picker's areas, fixed here rather than taken from the pay table.
constexpr std::string_view kLocalityCodes[] = {
    "AK",  "AL",  "AQ",  "ATL", "AU",  "BH",  "BN",  "BOS", "BU", "CC", "CHI", "CIN", "CLE", "COL", "CS",
    "CT",  "DAY", "DCB", "DEN", "DET", "DFW", "DM",  "DV",  "FN", "HAR", "HB", "HI",  "HNT", "HOU", "IND",
    "KC",  "LA",  "LR",  "LV",  "MFL", "MIL", "MSP", "NY",  "OM", "PB", "PHL", "PIT", "POR", "PX",  "RA",
    "RCH", "RN",  "RT",  "RUS", "SAC", "SD",  "SEA", "SF",  "SL", "SN", "SO",  "TU",  "VB"};

uint32_t table_salary(std::string_view grade, uint32_t step, std::string_view locality) {
  return fp::gs_annual_salary(grade, step, locality).value_or(0);
}

int32_t current_local_year() {
  const std::chrono::year_month_day today(core::dates::local_today());
  const int y = static_cast<int>(today.year());
  return today.year().ok() ? static_cast<int32_t>(y) : kPayTableYear;
}

void refresh_salary(db::Connection& conn, int64_t user_id, const GsProfile& profile) {
  if (!salary_is_gs_derived(conn, user_id)) return;
  const uint32_t dollars = table_salary(*profile.grade, *profile.step, *profile.locality);
  if (dollars == 0) return;
  // Best effort: the save has already succeeded.
  (void)write_annual_salary(conn, user_id, static_cast<double>(dollars), static_cast<int64_t>(dollars) * 100);
}

constexpr auto gs_profile_fields = [](auto& p, auto& f) {
  f.optional("gsGrade", p.grade);
  f.optional("gsStep", p.step);
  f.optional("localityPay", p.locality);
  f.optional("gsStepAnchorDate", p.step_anchor_date);
};

}  // namespace

json::Value gs_profile_to_json(const GsProfile& p) { return json::write_fields(p, gs_profile_fields); }

json::Status read_gs_profile(json::Input in, GsProfile& out) {
  return json::read_fields(in, out, "GsProfile", gs_profile_fields, json::ObjectReader::Form::object_or_array);
}

core::Result<void> validate_gs_profile(const GsProfile& p) {
  if (p.grade && table_salary(*p.grade, 1, kGradeCheckLocality) == 0)
    return std::unexpected(
        core::Status::invalid_input(fmt::format("gs_grade '{}' is not a valid grade (expected GS-1..GS-15)", *p.grade)));
  if (p.step && (*p.step < 1 || *p.step > 10))
    return std::unexpected(core::Status::invalid_input(fmt::format("gs_step must be 1..=10; got {}", *p.step)));
  if (p.step_anchor_date && !core::dates::parse_ymd_calendar(*p.step_anchor_date))
    return std::unexpected(
        core::Status::invalid_input(fmt::format("gs_step_anchor_date '{}' is not YYYY-MM-DD", *p.step_anchor_date)));
  return {};
}

core::Result<void> save_gs_profile(db::Connection& conn, int64_t user_id, const GsProfile& p) {
  if (auto valid = validate_gs_profile(p); !valid) return valid;
  const std::optional<int64_t> step = p.step ? std::optional<int64_t>(*p.step) : std::nullopt;
  // The step entered is the step today: without its date the next increase is counted
  // from the day it was saved (a shorter wait is not guessed), and saving the same
  // grade and step again keeps that day.
  // A new step sent with the old step's own date (the form sends back the date it
  // showed) begins today too.
  std::optional<std::string> anchor = p.step_anchor_date;
  if (step) {
    auto cells = read_gs_cells(conn, user_id);
    if (!cells) return std::unexpected(cells.error());
    if (*cells) {
      auto& stored = **cells;
      const bool stored_date = stored.step && stored.step_anchor_date && *stored.step_anchor_date;
      if (!anchor && stored_date && stored.grade && *stored.grade == p.grade && *stored.step == step)
        anchor = **stored.step_anchor_date;
      else if (anchor && stored_date && *stored.step != step && **stored.step_anchor_date == *anchor)
        anchor.reset();
    }
    if (!anchor) anchor = core::dates::format_ymd(core::dates::local_today());
  }
  if (auto done = write_gs_profile(conn, user_id, p.grade, step, p.locality, anchor); !done)
    return std::unexpected(done.error());
  if (p.grade && p.step && p.locality) refresh_salary(conn, user_id, p);
  return {};
}

bool salary_is_gs_derived(db::Connection& conn, int64_t user_id) {
  auto row = tsp_profile::read_profile_extras_json(conn, user_id);
  if (!row || !*row) return true;
  auto parsed = json::parse(**row, json::ParseOptions{json::Duplicates::last_wins});
  if (!parsed) return false;
  if (const json::Value* source = parsed->find("salarySource"); source && source->is_string())
    return source->as_string() == "gs_derived";
  return parsed->find("annualBasicPayDollars") == nullptr;
}

uint32_t gs_salary_lookup(std::string_view grade, uint32_t step, std::string_view locality, std::optional<int32_t> year) {
  const int32_t y = year.value_or(current_local_year());
  const uint32_t salary = table_salary(grade, step, locality);
  if (y <= kPayTableYear || salary == 0) return salary;
  return money::round_to_u32_clamped(std::pow(kYearlyRaise, static_cast<double>(y - kPayTableYear)) * salary);
}

std::vector<LocalityEntry> list_localities() {
  std::vector<LocalityEntry> out;
  out.reserve(std::size(kLocalityCodes));
  for (std::string_view code : kLocalityCodes)
    out.push_back({std::string(code), std::string(fp::locality_label(code).value_or(""))});
  return out;
}

constexpr auto locality_entry_fields = [](auto& x, auto& f) {
  f.required("code", x.code);
  f.required("label", x.label);
};

json::Value to_json(const LocalityEntry& e) { return json::write_fields(e, locality_entry_fields); }

}  // namespace tobrink::services::settings
