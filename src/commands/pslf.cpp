// Commands of Public Service Loan Forgiveness: the user's stored PSLF inputs (one row
// per user), the student loans a bank link reported for prefilling them, and the
// forgiveness projection.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/text.hpp"
#include "services/calculations/pslf/pslf.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace pslf = services::calculations::pslf;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::pslf";
constexpr UserLookup kGetUser{kTarget, "pslf_info_get: user resolve failed"};
constexpr const char* kGetQueryFailed = "pslf_info_get: query failed";
constexpr UserLookup kSaveUser{kTarget, "pslf_info_save: user resolve failed"};
constexpr const char* kSaveUpsertFailed = "pslf_info_save: upsert failed";
constexpr UserLookup kPrefillUser{kTarget, "pslf_load_plaid_prefill: user resolve failed"};
constexpr const char* kPrefillQueryFailed = "pslf_load_plaid_prefill: query failed";

constexpr const char* kSelectInfo =
    "SELECT qualifying_payments, monthly_payment, monthly_payment_cents, loan_balance, loan_balance_cents, servicer, "
    "idr_plan, employment_start, certifications, slrp_years, notes FROM pslf_info WHERE user_id = ?1";
constexpr const char* kUpsertInfo =
    "INSERT INTO pslf_info (user_id, qualifying_payments, monthly_payment, monthly_payment_cents, loan_balance, "
    "loan_balance_cents, servicer, idr_plan, employment_start, certifications, slrp_years, notes) VALUES (?1, ?2, ?3, "
    "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) ON CONFLICT(user_id) DO UPDATE SET qualifying_payments = "
    "excluded.qualifying_payments, monthly_payment = excluded.monthly_payment, monthly_payment_cents = "
    "excluded.monthly_payment_cents, loan_balance = excluded.loan_balance, loan_balance_cents = "
    "excluded.loan_balance_cents, servicer = excluded.servicer, idr_plan = excluded.idr_plan, employment_start = "
    "excluded.employment_start, certifications = excluded.certifications, slrp_years = excluded.slrp_years, notes = "
    "excluded.notes";
// The FERS start date the user gave (the TSP profile's years of service): the PSLF
// page's employment start, ahead of the pslf_info column no page fills in.
constexpr const char* kSelectFersStart = "SELECT fers_start_date FROM user_settings WHERE user_id = ?1";
constexpr const char* kSelectPrefill =
    "SELECT a.id, a.name, a.current_balance_cents, l.details_json, l.last_synced_at FROM account_liabilities l JOIN "
    "accounts a ON a.id = l.account_id WHERE l.type = 'student' AND a.user_id = ?1 ORDER BY a.name ASC, a.id ASC";

struct PslfInfo {
  std::optional<int64_t> qualifying_payments;
  std::optional<double> monthly_payment;
  std::optional<double> loan_balance;
  std::optional<std::string> servicer;
  std::optional<std::string> idr_plan;
  std::optional<std::string> employment_start;
  std::optional<int64_t> certifications;
  std::vector<int32_t> slrp_years;
  std::optional<std::string> notes;
  std::optional<std::string> fers_start_date;  // read only, never saved here
};
json::Status from_json(json::Input in, PslfInfo& out) {
  json::ObjectReader r(in, "PslfInfo");
  std::optional<std::vector<int32_t>> slrp;
  r.optional("qualifyingPayments", out.qualifying_payments);
  r.optional("monthlyPayment", out.monthly_payment);
  r.optional("loanBalance", out.loan_balance);
  r.optional("servicer", out.servicer);
  r.optional("idrPlan", out.idr_plan);
  r.optional("employmentStart", out.employment_start);
  r.optional("certifications", out.certifications);
  r.optional("slrpYears", slrp);
  r.optional("notes", out.notes);
  auto s = r.finish();
  out.slrp_years = slrp.value_or(std::vector<int32_t>{});
  return s;
}
json::Value to_json(const PslfInfo& i) {
  return json::ObjectWriter{}
      .field("qualifyingPayments", i.qualifying_payments)
      .field("monthlyPayment", i.monthly_payment)
      .field("loanBalance", i.loan_balance)
      .field("servicer", i.servicer)
      .field("idrPlan", i.idr_plan)
      .field("employmentStart", i.employment_start)
      .field("certifications", i.certifications)
      .field("slrpYears", i.slrp_years)
      .field("notes", i.notes)
      .field("fersStartDate", i.fers_start_date)
      .done();
}

struct PslfInfoSaveArgs {
  PslfInfo info;
};
json::Status from_json(json::Input in, PslfInfoSaveArgs& out) {
  json::ObjectReader r(in, "PslfInfoSaveArgs");
  r.required("info", out.info);
  return r.finish();
}

struct PslfComputeArgs {
  uint32_t qualifying_payments = 0;
  double monthly_payment = 0;
  double loan_balance = 0;
  std::optional<std::string> as_of;
};
json::Status from_json(json::Input in, PslfComputeArgs& out) {
  json::ObjectReader r(in, "PslfComputeArgs");
  r.required("qualifyingPayments", out.qualifying_payments);
  r.required("monthlyPayment", out.monthly_payment);
  r.required("loanBalance", out.loan_balance);
  r.optional("asOf", out.as_of);
  return r.finish();
}

struct PslfPrefillLoan {
  std::optional<std::string> account_id;
  std::optional<std::string> account_name;
  std::optional<std::string> loan_name;
  std::optional<double> loan_balance_dollars;
  std::optional<double> minimum_payment_dollars;
  std::optional<int64_t> qualifying_payments;
  std::optional<int64_t> pslf_payments_remaining;
  std::optional<std::string> last_synced_at;
};
json::Value to_json(const PslfPrefillLoan& l) {
  return json::ObjectWriter{}
      .field("accountId", l.account_id)
      .field("accountName", l.account_name)
      .field("loanName", l.loan_name)
      .field("loanBalanceDollars", l.loan_balance_dollars)
      .field("minimumPaymentDollars", l.minimum_payment_dollars)
      .field("qualifyingPayments", l.qualifying_payments)
      .field("pslfPaymentsRemaining", l.pslf_payments_remaining)
      .field("lastSyncedAt", l.last_synced_at)
      .done();
}

std::optional<double> cents_to_dollars(std::optional<int64_t> cents) {
  if (!cents) return std::nullopt;
  return static_cast<double>(*cents) / 100.0;
}

// A JSON integer that fits 64 bits; fractions and larger integers count as none.
std::optional<int64_t> detail_count(const json::Value* v) {
  if (!v || !v->is_integer()) return std::nullopt;
  auto n = json::from_value<int64_t>(*v);
  if (!n) return std::nullopt;
  return *n;
}

void read_details(const std::string& text, PslfPrefillLoan& loan) {
  auto details = json::parse(text);
  if (!details || !details->is_object()) return;
  if (const auto* name = details->find("loan_name"); name && name->is_string()) loan.loan_name = name->as_string();
  if (const auto* min = details->find("minimum_payment_amount"); min && min->is_number())
    loan.minimum_payment_dollars = min->as_number();
  if (const auto* status = details->find("pslf_status"); status && status->is_object()) {
    loan.qualifying_payments = detail_count(status->find("payments_made"));
    loan.pslf_payments_remaining = detail_count(status->find("payments_remaining"));
  }
}

CommandResult pslf_info_get(db::DbHandle& db) {
  return with_user(db, kGetUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto row = conn.query_optional(kSelectInfo, {user}, [](const db::Row& r) -> db::SqlResult<PslfInfo> {
      PslfInfo info;
      auto qp = r.get_opt_i64(0);
      auto mp = r.get_opt_f64(1);
      auto mpc = r.get_opt_i64(2);
      auto lb = r.get_opt_f64(3);
      auto lbc = r.get_opt_i64(4);
      auto servicer = r.get_opt_text(5);
      auto idr = r.get_opt_text(6);
      auto start = r.get_opt_text(7);
      auto certs = r.get_opt_i64(8);
      auto slrp = r.get_opt_text(9);
      auto notes = r.get_opt_text(10);
      if (!qp) return std::unexpected(qp.error());
      if (!mp) return std::unexpected(mp.error());
      if (!mpc) return std::unexpected(mpc.error());
      if (!lb) return std::unexpected(lb.error());
      if (!lbc) return std::unexpected(lbc.error());
      if (!servicer) return std::unexpected(servicer.error());
      if (!idr) return std::unexpected(idr.error());
      if (!start) return std::unexpected(start.error());
      if (!certs) return std::unexpected(certs.error());
      if (!slrp) return std::unexpected(slrp.error());
      if (!notes) return std::unexpected(notes.error());
      info.qualifying_payments = *qp;
      info.monthly_payment = cents_to_dollars(pslf::dollars_to_cents_opt(*mpc, *mp));
      info.loan_balance = cents_to_dollars(pslf::dollars_to_cents_opt(*lbc, *lb));
      info.servicer = *servicer;
      info.idr_plan = *idr;
      info.employment_start = *start;
      info.certifications = *certs;
      info.slrp_years = pslf::parse_slrp_years(*slrp).value_or(std::vector<int32_t>{});
      info.notes = *notes;
      return info;
    });
    if (!row) return fail(logged(kTarget, kGetQueryFailed, row.error().message));
    auto start = conn.query_optional(kSelectFersStart, {user}, [](const db::Row& r) { return r.get_opt_text(0); });
    if (!start) return fail(logged(kTarget, kGetQueryFailed, start.error().message));
    PslfInfo info = row->value_or(PslfInfo{});
    if (*start && **start && core::dates::parse_ymd_calendar(***start)) info.fers_start_date = ***start;
    return ok(info);
  });
}

CommandResult pslf_info_save(PslfInfoSaveArgs args, db::DbHandle& db) {
  return with_user(db, kSaveUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    const PslfInfo& i = args.info;
    std::optional<int64_t> monthly_cents, balance_cents;
    if (i.monthly_payment) monthly_cents = pslf::cents_from_dollars_f64(*i.monthly_payment);
    if (i.loan_balance) balance_cents = pslf::cents_from_dollars_f64(*i.loan_balance);
    const auto slrp = pslf::slrp_years_text(i.slrp_years);
    auto done = conn.execute(kUpsertInfo, {user, i.qualifying_payments, i.monthly_payment, monthly_cents,
                                           i.loan_balance, balance_cents, i.servicer, i.idr_plan, i.employment_start,
                                           i.certifications, slrp, i.notes});
    if (!done) return fail(logged(kTarget, kSaveUpsertFailed, done.error().message));
    return ok();
  });
}

CommandResult pslf_load_plaid_prefill(db::DbHandle& db) {
  return with_user(db, kPrefillUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto loans = conn.query_all(kSelectPrefill, {user}, [](const db::Row& r) -> db::SqlResult<PslfPrefillLoan> {
      auto id = r.get_opt_text(0);
      auto name = r.get_opt_text(1);
      auto balance = r.get_opt_i64(2);
      auto details = r.get_opt_text(3);
      auto synced = r.get_opt_text(4);
      if (!id) return std::unexpected(id.error());
      if (!name) return std::unexpected(name.error());
      if (!balance) return std::unexpected(balance.error());
      if (!details) return std::unexpected(details.error());
      if (!synced) return std::unexpected(synced.error());
      PslfPrefillLoan loan;
      loan.account_id = *id;
      loan.account_name = *name;
      loan.loan_balance_dollars = cents_to_dollars(*balance);
      loan.last_synced_at = *synced;
      if (*details) read_details(**details, loan);
      return loan;
    });
    if (!loans) return fail(logged(kTarget, kPrefillQueryFailed, loans.error().message));
    return json::ObjectWriter{}.field("loans", *loans).done();
  });
}

CommandResult pslf_compute(PslfComputeArgs args, db::DbHandle&) {
  std::optional<std::chrono::sys_seconds> as_of;
  if (args.as_of) as_of = pslf::parse_rfc3339(*args.as_of);
  return ok(pslf::pslf_projection(args.monthly_payment, args.loan_balance, args.qualifying_payments, as_of));
}

}  // namespace

ipc_commands pslf_commands() {
  ipc_commands c;
  c.push_back(make_command("pslf_compute", RunMode::in_place, pslf_compute, Arg<PslfComputeArgs>{"args"},
                           State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("pslf_load_plaid_prefill", RunMode::in_place, pslf_load_plaid_prefill,
                           State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("pslf_info_get", RunMode::in_place, pslf_info_get, State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("pslf_info_save", RunMode::in_place, pslf_info_save, Arg<PslfInfoSaveArgs>{"args"},
                           State<db::DbHandle>{"dbHandle"}));
  return c;
}

}  // namespace tobrink::commands
