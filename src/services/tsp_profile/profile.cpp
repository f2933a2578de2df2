#include "services/tsp_profile/profile.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/dates/calendar.hpp"
#include "core/dates/years.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/json/json.hpp"
#include "services/calculations/service_credit.hpp"
#include "services/money/rounding.hpp"
#include "services/settings/user_settings_store.hpp"
#include "services/social_security/estimates.hpp"

namespace tobrink::services::tsp_profile {

namespace {

using calculations::federal_pay::resolve_salary_from_gs_profile;

constexpr std::string_view kSelectProfileSql =
    "SELECT user_id, balance_g_cents, balance_f_cents, balance_c_cents, balance_s_cents, balance_i_cents, "
    "allocation_g, allocation_f, allocation_c, allocation_s, allocation_i, allocation_l_funds_json, roth_fraction, "
    "prior_year_fica_wages_cents, forward_return_assumption, user_specified_return_json "
    "FROM user_tsp_profile WHERE user_id = ?1";

constexpr std::string_view kUpsertProfileSql =
    "INSERT INTO user_tsp_profile (user_id, balance_c_cents, balance_g_cents, balance_f_cents, balance_s_cents, "
    "balance_i_cents, allocation_g, allocation_f, allocation_c, allocation_s, allocation_i, allocation_l_funds_json, "
    "roth_fraction, prior_year_fica_wages_cents, forward_return_assumption, user_specified_return_json, last_updated) "
    "VALUES (?1, ?2, 0, 0, 0, 0, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, datetime('now')) "
    "ON CONFLICT(user_id) DO UPDATE SET balance_c_cents = excluded.balance_c_cents, balance_g_cents = 0, "
    "balance_f_cents = 0, balance_s_cents = 0, balance_i_cents = 0, allocation_g = excluded.allocation_g, "
    "allocation_f = excluded.allocation_f, allocation_c = excluded.allocation_c, allocation_s = excluded.allocation_s, "
    "allocation_i = excluded.allocation_i, allocation_l_funds_json = excluded.allocation_l_funds_json, "
    "roth_fraction = excluded.roth_fraction, prior_year_fica_wages_cents = excluded.prior_year_fica_wages_cents, "
    "forward_return_assumption = excluded.forward_return_assumption, "
    "user_specified_return_json = excluded.user_specified_return_json, last_updated = datetime('now')";

constexpr std::string_view kProfileExistsSql = "SELECT user_id FROM user_tsp_profile WHERE user_id = ?1";
constexpr std::string_view kProfileUpdatedSql = "SELECT last_updated FROM user_tsp_profile WHERE user_id = ?1";
constexpr std::string_view kRothFractionSql = "SELECT roth_fraction FROM user_tsp_profile WHERE user_id = ?1";
constexpr std::string_view kExtrasSql = "SELECT user_specified_return_json FROM user_tsp_profile WHERE user_id = ?1";
constexpr std::string_view kUpdateExtrasSql =
    "UPDATE user_tsp_profile SET user_specified_return_json = ?1, last_updated = datetime('now') WHERE user_id = ?2";

constexpr double kLFundDetectionTolerance = 0.001;
constexpr double kDaysPerYear = 365.25;

constexpr auto rate_change_fields = [](auto& x, auto& f) {
  f.required("from", x.from);
  f.required("empPct", x.emp_pct);
  f.required("rothPct", x.roth_pct);
};

}  // namespace

json::Status from_json(json::Input in, RateChange& out) {
  return json::read_fields(in, out, "RateChange", rate_change_fields);
}
json::Value to_json(const RateChange& r) { return json::write_fields(r, rate_change_fields); }

namespace {

// The extras object of user_specified_return_json; every key optional.
struct TspProfileExtras {
  std::optional<TspSystem> system;
  std::optional<std::string> birth_date;
  std::optional<std::string> retirement_date;
  std::optional<double> current_yos;
  std::optional<double> annual_basic_pay_dollars;
  std::optional<double> emp_pct;
  std::optional<SalarySource> salary_source;
  std::optional<double> manual_salary_dollars;
  std::optional<std::vector<RateChange>> rate_changes;
};

constexpr auto tsp_profile_extras_fields = [](auto& x, auto& f) {
  f.optional("system", x.system);
  f.optional("birthDate", x.birth_date);
  f.optional("retirementDate", x.retirement_date);
  f.optional("currentYos", x.current_yos);
  f.optional("annualBasicPayDollars", x.annual_basic_pay_dollars);
  f.optional("empPct", x.emp_pct);
  f.optional("salarySource", x.salary_source);
  f.optional("manualSalaryDollars", x.manual_salary_dollars);
  f.optional("rateChanges", x.rate_changes);
};

json::Status from_json(json::Input in, TspProfileExtras& out) {
  return json::read_fields(in, out, "TspProfileExtras", tsp_profile_extras_fields);
}

double whole_percent(double fraction) { return std::round(fraction * 100.0); }
// The Roth share keeps its fractions (2 % Roth of 7 % is 28.57… %): only the noise of
// the stored fraction's binary digits is cut.
double share_percent(double fraction) { return std::round(fraction * 100.0 * 1e9) / 1e9; }

// The elections after a save at (emp, roth) today: unchanged, the same list; changed
// on a day that already has one, that one replaced.
std::vector<RateChange> with_election(std::vector<RateChange> list, std::optional<RateChange> saved_before, double emp,
                                      double roth, const std::string& today) {
  if (list.empty() && saved_before) list.push_back(*saved_before);
  if (!list.empty() && list.back().emp_pct == emp && list.back().roth_pct == roth) return list;
  // Dated the day it is saved, the first too (it still covers every day before), so a
  // first rate corrected later that day stays one election.
  RateChange next{today, emp, roth};
  if (!list.empty() && list.back().from == today) list.back() = next;
  else list.push_back(next);
  return list;
}

// Years from a service start to today, to two decimals; none for a start that is not
// a date or lies after today.
// Counted as service is everywhere else (whole months, 30 days carrying one), so the years
// shown here are the months of the household's record over 12.
std::optional<double> years_since(std::string_view start) {
  const auto day = core::dates::parse_ymd_calendar(start);
  const auto today = core::dates::local_today();
  if (!day || *day > today) return std::nullopt;
  const auto months = calculations::service_months_between(start, core::dates::format_ymd(today));
  if (!months) return std::nullopt;
  return std::round(static_cast<double>(*months) / 12.0 * 100.0) / 100.0;
}

struct StoredRow {
  std::vector<int64_t> balances;  // g, f, c, s, i
  std::vector<double> allocations;
  std::optional<std::string> l_funds_json;
  double roth_fraction = 0;
  int64_t fica_cents = 0;
  std::optional<std::string> forward;
  std::optional<std::string> extras_json;
};

db::SqlResult<StoredRow> read_stored(const db::Row& r) {
  StoredRow s;
  for (int i = 1; i <= 5; ++i) {
    auto v = r.get_opt_i64(i);
    if (!v) return std::unexpected(v.error());
    s.balances.push_back(v->value_or(0));
  }
  for (int i = 6; i <= 10; ++i) {
    auto v = r.get_opt_f64(i);
    if (!v) return std::unexpected(v.error());
    s.allocations.push_back(v->value_or(0));
  }
  auto lf = r.get_opt_text(11);
  if (!lf) return std::unexpected(lf.error());
  auto roth = r.get_opt_f64(12);
  if (!roth) return std::unexpected(roth.error());
  auto fica = r.get_opt_i64(13);
  if (!fica) return std::unexpected(fica.error());
  auto forward = r.get_opt_text(14);
  if (!forward) return std::unexpected(forward.error());
  auto extras = r.get_opt_text(15);
  if (!extras) return std::unexpected(extras.error());
  s.l_funds_json = std::move(*lf);
  s.roth_fraction = roth->value_or(0);
  s.fica_cents = fica->value_or(0);
  s.forward = std::move(*forward);
  s.extras_json = std::move(*extras);
  return s;
}

// The one L fund held when the stored mix is exactly one positive L-fund entry and
// (almost) nothing in the individual funds.
std::optional<std::string> detect_l_fund(const StoredRow& s) {
  if (!s.l_funds_json) return std::nullopt;
  auto parsed = json::parse(*s.l_funds_json, {.duplicates = json::Duplicates::last_wins});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  std::vector<const std::string*> held;
  for (const auto& [name, value] : parsed->as_object())
    if (value.is_number() && value.as_number() > 0) held.push_back(&name);
  double individual = 0;
  for (double a : s.allocations) individual += a;
  if (held.size() != 1 || !(individual < kLFundDetectionTolerance)) return std::nullopt;
  return *held.front();
}

}  // namespace

namespace {

// Null reads as absent: the member keeps its default.
template <typename T>
json::Status read_unless_null(json::Input in, T& out) {
  return in->is_null() ? json::Status{} : json::read(in, out);
}

constexpr auto tsp_profile_dto_fields = [](auto& x, auto& f) {
  f.required("currentBalanceDollars", x.current_balance_dollars);
  f.required("allocationMode", x.allocation_mode);
  f.optional("selectedLFund", x.selected_l_fund);
  f.required("allocG", x.alloc_g);
  f.required("allocF", x.alloc_f);
  f.required("allocC", x.alloc_c);
  f.required("allocS", x.alloc_s);
  f.required("allocI", x.alloc_i);
  f.required("rothPct", x.roth_pct);
  f.required("priorYearFicaDollars", x.prior_year_fica_dollars);
  f.required("forwardReturnAssumption", x.forward_return_assumption);
  f.required("system", x.system);
  f.optional("birthDate", x.birth_date);
  f.optional("retirementDate", x.retirement_date);
  f.required("currentYos", x.current_yos);
  f.required("annualBasicPayDollars", x.annual_basic_pay_dollars);
  f.required("empPct", x.emp_pct);
  // The array form may stop before the two salary fields.
  f.defaulted("salarySource", x.salary_source, read_unless_null<SalarySource>);
  f.defaulted("manualSalaryDollars", x.manual_salary_dollars, read_unless_null<double>);
};

}  // namespace

json::Status from_json(json::Input in, TspProfileDto& out) { return from_json(in, out, json::ObjectReader::Form::object); }

json::Status from_json(json::Input in, TspProfileDto& out, json::ObjectReader::Form form) {
  return json::read_fields(in, out, "TspProfileDto", tsp_profile_dto_fields, form);
}

json::Value to_json(const TspProfileDto& d) { return json::write_fields(d, tsp_profile_dto_fields); }

TspProfileDto default_tsp_profile() { return TspProfileDto{}; }

namespace {

// The profile of a stored row; a strict read refuses extras that do not read, the
// lenient one takes their defaults.
core::Result<std::optional<TspProfileDto>> profile_row(db::Connection& conn, int64_t user_id, bool strict) {
  auto row = conn.query_optional(kSelectProfileSql, {user_id}, read_stored);
  if (!row) return std::unexpected(db::to_status(row.error()));
  if (!*row) return std::optional<TspProfileDto>{};
  const StoredRow& s = **row;

  TspProfileDto d;
  __int128 balance = 0;
  for (int64_t b : s.balances) balance += b;
  d.current_balance_dollars = static_cast<double>(balance) / 100.0;
  d.selected_l_fund = detect_l_fund(s);
  // No L fund and no share of any fund is the default profile, written before the member
  // chose a mix (a hire date saved first): read as a custom mix it would have to add up.
  const bool no_mix = !s.l_funds_json && std::all_of(std::begin(s.allocations), std::end(s.allocations), [](double a) { return a == 0.0; });
  d.allocation_mode = d.selected_l_fund || no_mix ? AllocationMode::lfund : AllocationMode::custom;
  d.alloc_g = whole_percent(s.allocations[0]);
  d.alloc_f = whole_percent(s.allocations[1]);
  d.alloc_c = whole_percent(s.allocations[2]);
  d.alloc_s = whole_percent(s.allocations[3]);
  d.alloc_i = whole_percent(s.allocations[4]);
  d.roth_pct = share_percent(s.roth_fraction);
  d.prior_year_fica_dollars = static_cast<double>(s.fica_cents) / 100.0;
  d.forward_return_assumption = s.forward == "conservative" ? ForwardReturnAssumption::conservative
                                                            : ForwardReturnAssumption::historical_long_term;

  TspProfileExtras extras;
  if (s.extras_json) {
    auto parsed = json::from_text<TspProfileExtras>(*s.extras_json);
    if (parsed) extras = std::move(*parsed);
    else if (strict) return std::unexpected(core::Status::json(parsed.error().message));
  }
  d.system = extras.system.value_or(TspSystem::fers);
  d.birth_date = extras.birth_date;
  d.retirement_date = extras.retirement_date;
  d.current_yos = extras.current_yos.value_or(0);
  // The years as saved were those of the day of the save; the service start they gave
  // (or the hire date) counts them on to today.
  if (auto start = settings::read_fers_start_date(conn, user_id); start && *start)
    if (auto years = years_since(**start)) d.current_yos = *years;
  d.emp_pct = extras.emp_pct.value_or(kDefaultTspContributionPct);
  d.manual_salary_dollars = extras.manual_salary_dollars.value_or(extras.annual_basic_pay_dollars.value_or(0));
  d.salary_source = extras.salary_source.value_or(extras.annual_basic_pay_dollars ? SalarySource::manual
                                                                                  : SalarySource::gs_derived);
  d.annual_basic_pay_dollars = resolve_salary_from_gs_profile(conn, user_id, d.salary_source, d.manual_salary_dollars);
  return std::optional<TspProfileDto>(std::move(d));
}

}  // namespace

TspProfileDto load_tsp_profile_row(db::Connection& conn, int64_t user_id) {
  auto profile = profile_row(conn, user_id, false);
  if (!profile || !*profile) return default_tsp_profile();
  return std::move(**profile);
}

core::Result<std::optional<TspProfileDto>> read_tsp_profile_row(db::Connection& conn, int64_t user_id) {
  return profile_row(conn, user_id, true);
}

namespace {

// Years typed to the hundredth as the days since the start give them (16.27 for a start
// 5,942 days back): the start stands, where the days they are turned into would move it
// a day or so within the hundredth.
bool same_by_days(std::string_view start, double years) {
  const auto day = core::dates::parse_ymd_calendar(start);
  const auto today = core::dates::local_today();
  if (!day || *day > today) return false;
  const double since = static_cast<double>((today - *day).count()) / kDaysPerYear;
  return std::round(since * 100.0) == std::round(years * 100.0);
}

}  // namespace

core::Result<TspProfileDto> upsert_tsp_profile(db::Connection& conn, int64_t user_id, const TspProfileDto& d) {
  // Years of service are as of the day they were saved: saving them unchanged later
  // (another field of the form, the contribution rate) must not move the service start
  // they gave then.
  // Unchanged means the years shown (counted on to today) or the years as saved.
  std::optional<std::string> kept_start;
  if (d.current_yos > 0) {
    auto start = settings::read_fers_start_date(conn, user_id);
    if (!start) return std::unexpected(start.error());
    if (*start && core::dates::parse_ymd_calendar(**start)) {
      auto saved = conn.query_optional(kExtrasSql, {user_id}, [](const db::Row& r) { return r.get_opt_text(0); });
      std::optional<double> saved_yos;
      if (saved && *saved && **saved)
        if (auto extras = json::from_text<TspProfileExtras>(***saved)) saved_yos = extras->current_yos;
      if (years_since(**start) == d.current_yos || saved_yos == d.current_yos || same_by_days(**start, d.current_yos))
        kept_start = **start;
    }
  }

  // The elections so far, and the one in force before this save for a profile stored
  // before they were kept.
  std::vector<RateChange> elections;
  std::optional<RateChange> saved_before;
  {
    auto saved = conn.query_optional(kExtrasSql, {user_id}, [](const db::Row& r) { return r.get_opt_text(0); });
    if (!saved) return std::unexpected(db::to_status(saved.error()));
    auto fraction = conn.query_optional(kRothFractionSql, {user_id}, [](const db::Row& r) { return r.get_opt_f64(0); });
    if (!fraction) return std::unexpected(db::to_status(fraction.error()));
    if (*saved && **saved)
      if (auto extras = json::from_text<TspProfileExtras>(***saved)) {
        if (extras->rate_changes) elections = *extras->rate_changes;
        if (extras->emp_pct)
          saved_before = RateChange{kRateChangesSinceEver, *extras->emp_pct,
                                    share_percent(fraction->value_or(std::nullopt).value_or(0.0))};
      }
  }
  elections = with_election(std::move(elections), saved_before, d.emp_pct, share_percent(d.roth_pct / 100.0),
                            core::dates::format_ymd(core::dates::local_today()));

  const bool lfund = d.allocation_mode == AllocationMode::lfund;
  std::optional<std::string> l_funds_json;
  if (lfund && d.selected_l_fund)
    l_funds_json = json::dump(json::Value(json::Value::Object{{*d.selected_l_fund, json::Value(1.0)}}));
  auto alloc = [&](double pct) { return lfund ? 0.0 : pct / 100.0; };

  const double manual = d.manual_salary_dollars > 0 ? d.manual_salary_dollars : d.annual_basic_pay_dollars;
  json::ObjectWriter extras;
  extras.field("system", d.system)
      .field_if_present("birthDate", d.birth_date)
      .field_if_present("retirementDate", d.retirement_date)
      .field("currentYos", d.current_yos)
      .field("annualBasicPayDollars", d.annual_basic_pay_dollars)
      .field("empPct", d.emp_pct)
      .field("salarySource", d.salary_source)
      .field("manualSalaryDollars", manual)
      .field("rateChanges", elections);
  const std::string extras_json = json::dump(extras.done());

  auto written = conn.execute(kUpsertProfileSql,
                              {user_id, money::round_to_int64_saturating(d.current_balance_dollars * 100.0), alloc(d.alloc_g),
                               alloc(d.alloc_f), alloc(d.alloc_c), alloc(d.alloc_s), alloc(d.alloc_i), l_funds_json,
                               d.roth_pct / 100.0, money::round_to_int64_saturating(d.prior_year_fica_dollars * 100.0),
                               json::enum_text(kForwardReturnAssumptionTexts, d.forward_return_assumption),
                               extras_json});
  if (!written) return std::unexpected(db::to_status(written.error()));

  std::optional<int> retirement_age;
  if (d.birth_date && d.retirement_date)
    retirement_age = core::dates::whole_years_between(*d.birth_date, *d.retirement_date);
  std::optional<std::string> service_start = kept_start;
  if (d.current_yos > 0 && !service_start) {
    const double days = std::round(d.current_yos * kDaysPerYear);
    if (days <= 2147483647.0) {
      if (auto day = core::dates::add_days(core::dates::local_today(), -static_cast<int64_t>(days)))
        service_start = core::dates::format_ymd(*day);
    }
  }
  const double salary = resolve_salary_from_gs_profile(conn, user_id, d.salary_source, manual);

  // The Social Security mirror depends on the birth date: written with it, so the two
  // never disagree.
  auto tx = conn.transaction();
  if (!tx) return std::unexpected(db::to_status(tx.error()));
  auto settings = settings::write_personal_facts(
      conn, user_id, {d.birth_date, service_start, salary, money::round_to_int64_saturating(salary * 100.0), retirement_age});
  if (!settings) return std::unexpected(settings.error());
  if (auto mirror = social_security::refresh_mirror(conn, user_id); !mirror) return std::unexpected(mirror.error());
  if (auto done = tx->commit(); !done) return std::unexpected(db::to_status(done.error()));
  return load_tsp_profile_row(conn, user_id);
}

core::Result<std::vector<RateChange>> read_rate_changes(db::Connection& conn, int64_t user_id) {
  auto saved = conn.query_optional(kExtrasSql, {user_id}, [](const db::Row& r) { return r.get_opt_text(0); });
  if (!saved) return std::unexpected(db::to_status(saved.error()));
  if (!*saved || !**saved) return std::vector<RateChange>{};
  auto extras = json::from_text<TspProfileExtras>(***saved);
  if (!extras || !extras->rate_changes) return std::vector<RateChange>{};
  return *extras->rate_changes;
}

core::Result<bool> tsp_profile_exists(db::Connection& conn, int64_t user_id) {
  auto row = conn.query_optional(kProfileExistsSql, {user_id}, [](const db::Row&) { return true; });
  if (!row) return std::unexpected(db::to_status(row.error()));
  return row->has_value();
}

namespace {
core::Result<std::optional<std::string>> text_column(db::Connection& conn, std::string_view sql, int64_t user_id) {
  auto row = conn.query_optional(sql, {user_id}, [](const db::Row& r) { return r.get_opt_text(0); });
  if (!row) return std::unexpected(db::to_status(row.error()));
  if (!*row) return std::optional<std::string>{};
  return std::move(**row);
}
}  // namespace

core::Result<std::optional<std::string>> read_profile_last_updated(db::Connection& conn, int64_t user_id) {
  return text_column(conn, kProfileUpdatedSql, user_id);
}

core::Result<std::optional<std::string>> read_profile_extras_json(db::Connection& conn, int64_t user_id) {
  return text_column(conn, kExtrasSql, user_id);
}

core::Result<double> read_roth_fraction(db::Connection& conn, int64_t user_id) {
  auto fraction = conn.query_optional(kRothFractionSql, {user_id}, [](const db::Row& r) { return r.get_opt_f64(0); });
  if (!fraction) return std::unexpected(db::to_status(fraction.error()));
  return fraction->value_or(std::nullopt).value_or(0.0);
}

core::Result<TspProfileDto> set_hire_date(db::Connection& conn, int64_t user_id, std::string_view hire_date) {
  const std::string text(hire_date);
  const auto day = core::dates::is_ymd_shape(text) ? core::dates::parse_ymd_calendar(text) : std::nullopt;
  if (!day) return std::unexpected(core::Status::invalid_input("hire date " + text + " is not a date"));
  const auto today = core::dates::local_today();
  if (*day > today) return std::unexpected(core::Status::invalid_input("hire date " + text + " is after today"));
  const double yos = *years_since(text);

  auto extras = conn.query_optional(kExtrasSql, {user_id}, [](const db::Row& r) { return r.get_opt_text(0); });
  if (!extras) return std::unexpected(db::to_status(extras.error()));
  if (!*extras) {
    // No profile yet: the default one, holding these years.
    TspProfileDto d = default_tsp_profile();
    d.current_yos = yos;
    auto written = upsert_tsp_profile(conn, user_id, d);
    if (!written) return written;
  } else {
    // Only the years change: the rest of the stored extras stays as it is.
    json::Value doc = json::Value(json::Value::Object{});
    if (**extras) {
      auto parsed = json::parse(***extras);
      if (parsed && parsed->is_object()) doc = std::move(*parsed);
    }
    doc.set("currentYos", json::Value(yos));
    auto updated = conn.execute(kUpdateExtrasSql, {json::dump(doc), user_id});
    if (!updated) return std::unexpected(db::to_status(updated.error()));
  }
  auto start = settings::write_fers_start_date(conn, user_id, text);
  if (!start) return std::unexpected(start.error());
  return load_tsp_profile_row(conn, user_id);
}

}  // namespace tobrink::services::tsp_profile
