/*
 * Compares two snapshots of a user's retirement plan and reports the changes worth telling them
 * about. detect_twin_drift runs four detectors that give at most one finding apiece, adds findings
 * for components now valued by another method, and sorts the lot by severity. The total's movement
 * and the method changes share revalued_components, so a shift caused by a new method is kept out
 * of the first and reported by the second. The remaining functions keep the user's thresholds and
 * alert switch in the settings store and convert thresholds and findings to JSON.
 */
#include "services/twin/drift.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/json/json.hpp"
#include "core/money_text.hpp"
#include "core/timestamp.hpp"
#include "services/calculations/retirement_systems/retirement_types.hpp"
#include "services/settings/user_settings_store.hpp"
#include "services/twin/calculators/pension.hpp"
#include "services/twin/calculators/tsp.hpp"
#include "services/twin/retirement_date.hpp"
#include "services/twin/shared.hpp"

namespace tobrink::services::twin {

namespace {

using Millis = std::chrono::sys_time<std::chrono::milliseconds>;

// In cents: 25,000 dollars is enough to report a movement whatever its percentage, and 100,000
// dollars makes it high severity.
constexpr int64_t kMovementCents = 2'500'000;
constexpr int64_t kHighMovementCents = 10'000'000;
// Average length of a month in days, used to express a day count in months.
constexpr double kDaysPerMonth = 30.44;
constexpr int64_t kMillisPerDay = 86'400'000;


// Takes a full timestamp or a bare date; a bare date stands for midnight UTC at its start. Other
// texts give nothing, and the detectors that need the instant then stay silent.
std::optional<Millis> as_of_instant(std::string_view text) {
  if (auto t = core::parse_rfc3339(text)) return *t;
  if (!core::dates::is_ymd_shape(text)) return std::nullopt;
  if (auto d = core::dates::parse_ymd_calendar(text)) return Millis(*d);
  return std::nullopt;
}

// The shape is checked before the calendar parse, so a text that is not laid out as a plain date
// is refused first.
std::optional<core::dates::Day> calendar_date(std::string_view text) {
  if (!core::dates::is_ymd_shape(text)) return std::nullopt;
  return core::dates::parse_ymd_calendar(text);
}

// Integer division drops the part of a day towards zero: 36 hours is 1 day, and minus 36 hours is
// -1.
int64_t whole_days(Millis from, Millis to) { return (to - from).count() / kMillisPerDay; }

// Uses the enum's numeric value, so the severities must be declared from least to most severe for
// the final sort to work.
int severity_rank(AlertSeverity s) { return static_cast<int>(s); }

// The pension's own system as its members write it ("CSRS Offset"); the pension's trace
// names it when it is not FERS.
std::string pension_system_words(const TwinOutputs& outputs) {
  auto it = outputs.components.find(TwinComponentKind::pension);
  if (it == outputs.components.end() || !it->second.calc_trace) return "FERS";
  for (const auto& input : it->second.calc_trace->inputs) {
    // The input is found by its displayed name, so renaming it in the pension trace would make
    // this function fall back to "FERS".
    if (input.name != "Retirement system" || !input.value.is_string()) continue;
    return calculations::retirement_systems::system_words(input.value.as_string());
  }
  return "FERS";
}

// Components valued by another method in the two snapshots: how their value moved says
// how they are counted, not what the household has.
std::vector<TwinComponentKind> revalued_components(const TwinSnapshot& prior, const TwinSnapshot& current) {
  std::vector<TwinComponentKind> out;
  for (const auto& [kind, now] : current.outputs.components) {
    auto it = prior.outputs.components.find(kind);
    if (it == prior.outputs.components.end()) continue;
    const auto& before = it->second.methodology_version;
    // Both snapshots must carry a version and the two must differ. A component with no version on
    // one side is treated as unchanged in method and stays in the totals.
    if (before && now.methodology_version && *before != *now.methodology_version) out.push_back(kind);
  }
  return out;
}

// A missing or unavailable component counts as 0, so taking it out of a total changes nothing.
int64_t counted_value(const TwinOutputs& outputs, TwinComponentKind kind) {
  auto it = outputs.components.find(kind);
  return it != outputs.components.end() && it->second.available ? it->second.value_cents : 0;
}

// With a total of 900,000 and a revalued pension of 500,000, 400,000 is left to compare.
// Saturating subtraction keeps extreme values from wrapping round.
int64_t total_without(const TwinOutputs& outputs, const std::vector<TwinComponentKind>& left_out) {
  int64_t total = outputs.total_pv_cents;
  for (auto kind : left_out) total = money::saturating_sub(total, counted_value(outputs, kind));
  return total;
}

std::string component_words(const TwinOutputs& outputs, TwinComponentKind kind) {
  switch (kind) {
    case TwinComponentKind::pension: return pension_system_words(outputs) + " pension";
    case TwinComponentKind::tsp: return "TSP balance";
    case TwinComponentKind::fehb_in_retirement: return "FEHB in retirement";
    case TwinComponentKind::social_security: return "Social Security";
  }
  // Reached only for a value outside the four enumerators.
  return "component";
}

// One name stands alone, two are joined by "and", and three read "A, B and C".
std::string listed(const TwinOutputs& outputs, const std::vector<TwinComponentKind>& kinds) {
  std::string out;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i) out += i + 1 == kinds.size() ? " and " : ", ";
    out += component_words(outputs, kinds[i]);
  }
  return out;
}

// Measures how far the plan's total moved between the snapshots. Either the fixed amount or the
// user's percentage is enough to report it.
std::optional<DriftFinding> total_movement(const TwinSnapshot& prior, const TwinSnapshot& current, const DriftThresholds& t) {
  // Like with like: a component valued by another method moves the total without the
  // household's plan moving.
  const auto revalued = revalued_components(prior, current);
  const int64_t a = total_without(prior.outputs, revalued);
  const int64_t b = total_without(current.outputs, revalued);
  const int64_t d = money::saturating_sub(b, a);
  // With an earlier total of 0 the ratio is set to 0, which avoids dividing by zero and leaves the
  // decision to the amount.
  const double r = a != 0 ? static_cast<double>(d) / static_cast<double>(a) : 0.0;
  const double bound = t.total_pv_pct / 100.0;
  // The absolute value of INT64_MIN does not fit in int64_t, so the largest value stands in for
  // it.
  const int64_t magnitude = d == INT64_MIN ? INT64_MAX : std::abs(d);
  // Silent only when both measures are below their bounds. With a 5 % threshold, going from
  // 400,000 to 424,000 dollars is under the amount bound, but its 6 % is reported, at low
  // severity.
  if (magnitude < kMovementCents && std::fabs(r) < bound) return std::nullopt;
  AlertSeverity severity = AlertSeverity::low;
  // Either measure can raise the severity: 100,000 dollars on a total of 1,000,000 is only 10 %
  // but still high.
  if (magnitude >= kHighMovementCents || std::fabs(r) >= 0.2) severity = AlertSeverity::high;
  else if (std::fabs(r) >= 0.1) severity = AlertSeverity::medium;
  DriftFinding f;
  f.detector = DriftKind::total_pv_movement;
  f.severity = severity;
  // From a total of zero a share means nothing: the amount alone.
  f.headline = std::string("The present value of your retirement plan ") + (d < 0 ? "fell" : "rose") + " by " +
               core::whole_dollars_text(magnitude) + (a != 0 ? " (" + fixed_number(std::fabs(100.0 * r), 1) + "%)" : "") +
               ".";
  // Both amounts are the totals after revalued components were taken out, so they can differ from
  // the totals stored in the snapshots.
  f.detail = "It was " + core::whole_dollars_text(a) + " at your last snapshot and is " + core::whole_dollars_text(b) +
             " now" +
             (revalued.empty() ? std::string()
                               : ", leaving out the " + listed(current.outputs, revalued) +
                                     ", now valued by a newer method") +
             ". You are told when it moves by " + plain_number(t.total_pv_pct) + "% or " +
             core::whole_dollars_text(kMovementCents) + ".";
  f.delta_cents = d;
  // A ratio here, 0.06 for 6 %. The meaning of delta_percent depends on the detector: glide_path
  // stores percentage points in it and fehb_risk stores months.
  f.delta_percent = r;
  return f;
}

// Compares the yearly annuity rather than the lifetime value. Both snapshots need an available
// pension whose trace has the net annual step; otherwise there is nothing to compare.
std::optional<DriftFinding> annuity_drop(const TwinSnapshot& prior, const TwinSnapshot& current, const DriftThresholds& t) {
  auto available = [](const TwinOutputs& o) {
    auto it = o.components.find(TwinComponentKind::pension);
    return it != o.components.end() && it->second.available;
  };
  if (!available(prior.outputs) || !available(current.outputs)) return std::nullopt;
  const auto before = pension_net_annual_annuity(prior.outputs);
  const auto now = pension_net_annual_annuity(current.outputs);
  if (!before || !now) return std::nullopt;
  const int64_t drop = money::saturating_sub(*before, *now);
  // A drop equal to the threshold is not reported. A rise makes the difference negative.
  if (drop <= t.fers_annuity_drop_cents) return std::nullopt;
  DriftFinding f;
  f.detector = DriftKind::fers_annuity_drop;
  f.severity = AlertSeverity::high;
  const std::string system = pension_system_words(current.outputs);
  f.headline = system + " annuity dropped";
  f.detail = "Your projected " + system + " annuity dropped " + core::whole_dollars_text(drop) +
             "/yr since your last update. View the change on your Twin.";
  // The sign is turned so that a loss is negative: a drop of 120,000 cents is stored as -120,000.
  // INT64_MIN cannot be negated, hence the separate case.
  f.delta_cents = drop == INT64_MIN ? INT64_MAX : -drop;
  f.delta_percent = 0.0;
  return f;
}

// What a newer method counts that the older did not, by the version that brought it.
constexpr std::pair<std::string_view, std::string_view> kMethodNotes[] = {
    {kPensionMethodology,
     "Its lifetime value now allows for the law's cost-of-living raise falling short of prices (under FERS, none "
     "before 62)."},
};

// Gives one informational finding for each revalued component whose counted value changed, so that
// the user can see why a figure moved when total_movement leaves it out.
std::vector<DriftFinding> method_changes(const TwinSnapshot& prior, const TwinSnapshot& current) {
  std::vector<DriftFinding> out;
  for (auto kind : revalued_components(prior, current)) {
    const int64_t before = counted_value(prior.outputs, kind);
    const int64_t now = counted_value(current.outputs, kind);
    if (before == now) continue;
    const std::string words = component_words(current.outputs, kind);
    std::string note;
    // The note depends on the current version alone; a version without an entry in kMethodNotes
    // gets no extra sentence.
    for (const auto& [version, text] : kMethodNotes)
      if (current.outputs.components.at(kind).methodology_version == version) note = " " + std::string(text);
    const int64_t d = money::saturating_sub(now, before);
    DriftFinding f;
    f.detector = DriftKind::methodology_change;
    f.severity = AlertSeverity::info;
    f.headline = "Your " + words + " is now valued by a newer method.";
    f.detail = "It counts " + core::whole_dollars_text(now) + " now, where the earlier method gave " +
               core::whole_dollars_text(before) + " at your last snapshot." + note +
               " The difference is in how it is counted, not in your plan, and the plan's movement leaves it out.";
    f.delta_cents = d;
    // Also a ratio, and 0 when the earlier value was 0, which includes a component that was
    // unavailable then.
    f.delta_percent = before != 0 ? static_cast<double>(d) / static_cast<double>(before) : 0.0;
    out.push_back(std::move(f));
  }
  return out;
}

// Judges the current snapshot alone, so the finding comes back on later runs for as long as the
// gap stays over the threshold. Without a profile there is no chosen allocation to judge.
std::optional<DriftFinding> glide_path(const TwinSnapshot& current, const DriftThresholds& t) {
  const TwinInputs& in = current.inputs;
  if (!in.tsp.profile || !in.user.dob) return std::nullopt;
  const auto birth = calendar_date(*in.user.dob);
  const auto at = as_of_instant(in.as_of);
  if (!birth || !at) return std::nullopt;
  const double stock = describe_tsp_allocation(*in.tsp.profile).stock_pct;
  const double age = static_cast<double>(whole_days(Millis(*birth), *at)) / 365.25;
  // At age 50 the target is 60 % in stocks. The limits apply at the ends: age 20 would give 90 and
  // is held at 85, age 95 would give 15 and is raised to 20.
  const double target = std::clamp(110.0 - age, 20.0, 85.0);
  const double gap = std::fabs(stock - target);
  if (t.tsp_glide_path_pct >= gap) return std::nullopt;
  const bool heavy = stock > target;
  DriftFinding f;
  f.detector = DriftKind::tsp_glide_path;
  // More than twice the threshold is high. With a threshold of 15, a gap of 30 is still medium and
  // a gap of 40 is high.
  f.severity = gap > 2 * t.tsp_glide_path_pct ? AlertSeverity::high : AlertSeverity::medium;
  f.headline = heavy ? "TSP is stock-heavy for your age" : "TSP is stock-light for your age";
  f.detail = "Your TSP is " + fixed_number(stock, 0) +
             "% in stock funds (C/S/I). A common rule of thumb (110 minus your age) would put about " +
             fixed_number(target, 0) + "% in stocks at age " + std::to_string(round_saturating(age)) + " — you're " +
             fixed_number(gap, 1) + "pp " + (heavy ? "above" : "below") + ". Not a recommendation, just worth a second look.";
  f.delta_cents = 0;
  f.delta_percent = gap;
  return f;
}

// Warns when retirement is near and the five-year enrollment rule is judged not to be met. It
// needs only the current snapshot, and its finding is always critical.
std::optional<DriftFinding> fehb_risk(const TwinSnapshot& current, const DriftThresholds& t) {
  const TwinInputs& in = current.inputs;
  // The comparison with false matters: if the answer is an optional that is empty, it differs from
  // false and ends here, so an unknown eligibility raises no warning.
  if (!in.user.planned_retirement_age || in.fehb.five_year_rule_eligible_at_retirement != false || !in.user.dob)
    return std::nullopt;
  // The entered retirement date when there is one, as the five-year rule was judged.
  const auto entered = entered_retirement_date(in);
  // Despite its name this holds the entered retirement date when there is one. Only when it is the
  // birth date is the planned age added to its year below.
  const auto birth = calendar_date(entered ? *entered : *in.user.dob);
  if (!birth) return std::nullopt;
  const std::chrono::year_month_day ymd(*birth);
  int64_t year = static_cast<int>(ymd.year());
  // The addition is checked for overflow, and the limits are the range of std::chrono::year, so
  // the narrowing cast below cannot change the value.
  if (!entered && (__builtin_add_overflow(year, *in.user.planned_retirement_age, &year) || year < -32767 || year > 32767))
    return std::nullopt;
  // 29 February in a year without it: no retirement date, no finding.
  const std::chrono::year_month_day retirement(std::chrono::year(static_cast<int>(year)), ymd.month(), ymd.day());
  if (!retirement.ok()) return std::nullopt;
  const auto at = as_of_instant(in.as_of);
  if (!at) return std::nullopt;
  const double months =
      static_cast<double>(whole_days(*at, Millis(std::chrono::sys_days(retirement)))) / kDaysPerMonth;
  // A retirement on the snapshot day or earlier gives no warning, nor does one exactly at the
  // limit. For scale, 548 days is about 18.0 months.
  if (!(months > 0 && months < static_cast<double>(t.fehb_five_year_rule_risk_months))) return std::nullopt;
  DriftFinding f;
  f.detector = DriftKind::fehb_five_year_rule_risk;
  f.severity = AlertSeverity::critical;
  f.headline = "FEHB 5-year-rule risk";
  f.detail = "You're projected to retire in " + fixed_number(months, 1) +
             " months without 5 years of continuous FEHB enrollment. Without it, FEHB does not carry forward into "
             "retirement (5 USC § 8905(b)(1)).";
  f.delta_cents = 0;
  f.delta_percent = months;
  return f;
}

}  // namespace

// Serves both reading and writing. The order also gives the positions of the array form and
// differs from the order of the settings cells below.
constexpr auto drift_thresholds_fields = [](auto& x, auto& f) {
  f.required("totalPvPct", x.total_pv_pct);
  f.required("fersAnnuityDropCents", x.fers_annuity_drop_cents);
  f.required("tspGlidePathPct", x.tsp_glide_path_pct);
  f.required("fehbFiveYearRuleRiskMonths", x.fehb_five_year_rule_risk_months);
};

json::Status from_json(json::Input in, DriftThresholds& out) {
  return json::read_fields(in, out, "DriftThresholds", drift_thresholds_fields, json::ObjectReader::Form::object_or_array);
}

json::Value to_json(const DriftThresholds& v) { return json::write_fields(v, drift_thresholds_fields); }

core::Result<DriftThresholds> load_drift_thresholds(db::Connection& conn, int64_t user_id) {
  auto row = settings::read_drift_cells(conn, user_id);
  if (!row) return std::unexpected(row.error());
  // A user without a settings row gets the built-in thresholds.
  if (!*row) return DriftThresholds{};
  // The cells arrive with the glide path first, while DriftThresholds starts with the total, so
  // match them by name and not by position when editing.
  const auto& [glide, drop, total, months] = **row;
  const DriftThresholds defaults;
  // A cell that could not be read fails the whole load, whereas an empty cell takes its own
  // default. Thresholds can therefore be set one at a time.
  if (!glide) return std::unexpected(glide.error());
  if (!drop) return std::unexpected(drop.error());
  if (!total) return std::unexpected(total.error());
  if (!months) return std::unexpected(months.error());
  return DriftThresholds{total->value_or(defaults.total_pv_pct), drop->value_or(defaults.fers_annuity_drop_cents),
                         glide->value_or(defaults.tsp_glide_path_pct),
                         months->value_or(defaults.fehb_five_year_rule_risk_months)};
}

core::Result<void> save_drift_thresholds(db::Connection& conn, int64_t user_id, const DriftThresholds& t) {
  // The settings row is ensured before the write, and a failure here ends the save without
  // attempting it.
  if (auto e = settings::ensure_row(conn, user_id); !e) return e;
  return settings::write_drift_thresholds(conn, user_id, t.tsp_glide_path_pct, t.fers_annuity_drop_cents, t.total_pv_pct,
                                          t.fehb_five_year_rule_risk_months);
}

core::Result<bool> load_drift_alerts_enabled(db::Connection& conn, int64_t user_id) {
  auto enabled = settings::read_drift_alerts_enabled(conn, user_id);
  if (!enabled) return std::unexpected(enabled.error());
  // Alerts are on unless a 0 was stored, so a user who never chose still gets them.
  return !*enabled || **enabled != 0;
}

core::Result<void> save_drift_alerts_enabled(db::Connection& conn, int64_t user_id, bool enabled) {
  if (auto e = settings::ensure_row(conn, user_id); !e) return e;
  return settings::write_drift_alerts_enabled(conn, user_id, enabled);
}

json::Value to_json(const DriftFinding& v) {
  return json::ObjectWriter{}
      .field("detectorId", v.detector)
      .field("severity", v.severity)
      .field("headline", v.headline)
      .field("detail", v.detail)
      .field("deltaCents", v.delta_cents)
      .field("deltaPercent", v.delta_percent)
      .done();
}

// The annuity is read back from the explanation trace, because a component result has no field of
// its own for it.
std::optional<int64_t> pension_net_annual_annuity(const TwinOutputs& outputs) {
  auto it = outputs.components.find(TwinComponentKind::pension);
  if (it == outputs.components.end() || !it->second.calc_trace) return std::nullopt;
  // Steps are matched by the first ten characters of the pension calculator's step text, so the
  // wording after them may vary. The first match decides, and if it has no amount the result is
  // empty.
  const std::string_view prefix = kPensionNetAnnualStep.substr(0, 10);
  for (const auto& step : it->second.calc_trace->steps)
    if (std::string_view(step.description).starts_with(prefix)) return step.result_cents;
  return std::nullopt;
}

std::vector<DriftFinding> detect_twin_drift(const TwinSnapshot& prior, const TwinSnapshot& current,
                                            const DriftThresholds& thresholds) {
  std::vector<DriftFinding> out;
  // This order, followed by the method changes, is the order of findings of equal severity.
  for (auto f : {total_movement(prior, current, thresholds), annuity_drop(prior, current, thresholds),
                 glide_path(current, thresholds), fehb_risk(current, thresholds)})
    if (f) out.push_back(std::move(*f));
  for (auto& f : method_changes(prior, current)) out.push_back(std::move(f));
  // Puts the most severe first. The sort must stay stable to keep the order above among equals.
  std::stable_sort(out.begin(), out.end(),
                   [](const DriftFinding& a, const DriftFinding& b) { return severity_rank(a.severity) > severity_rank(b.severity); });
  return out;
}

}  // namespace tobrink::services::twin
