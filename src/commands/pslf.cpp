// Commands of Public Service Loan Forgiveness: the user's stored PSLF inputs (one row
// per user), the student loans a bank link reported for prefilling them, and the
// forgiveness projection.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "services/calculations/pslf/pslf.hpp"
#include "services/pslf/employment.hpp"
#include "services/pslf/store.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace pslf = services::calculations::pslf;
namespace store = services::pslf;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::pslf";
// Each database command in this file has its own lookup record, so a failed user lookup names the
// command in the log.
constexpr UserLookup kGetUser{kTarget, "pslf_info_get: user resolve failed"};
constexpr const char* kGetQueryFailed = "pslf_info_get: query failed";
constexpr UserLookup kSaveUser{kTarget, "pslf_info_save: user resolve failed"};
constexpr const char* kSaveUpsertFailed = "pslf_info_save: upsert failed";
constexpr UserLookup kPrefillUser{kTarget, "pslf_load_plaid_prefill: user resolve failed"};
constexpr const char* kPrefillQueryFailed = "pslf_load_plaid_prefill: query failed";

using PslfInfo = services::pslf::PslfInfo;

struct PslfInfoSaveArgs {
  // The inputs sit one level down, under the key info, so the page sends {"info": {...}} and not
  // the bare record.
  PslfInfo info;
};
constexpr auto pslf_info_save_fields = [](auto& a, auto& f) { f.required("info", a.info); };
json::Status from_json(json::Input in, PslfInfoSaveArgs& out) {
  return json::read_fields(in, out, "PslfInfoSaveArgs", pslf_info_save_fields);
}

struct PslfComputeArgs {
  uint32_t qualifying_payments = 0;
  double monthly_payment = 0;
  double loan_balance = 0;
  // Kept as text by the reader; pslf_compute does the parsing.
  std::optional<std::string> as_of;
};
constexpr auto pslf_compute_fields = [](auto& a, auto& f) {
  f.required("qualifyingPayments", a.qualifying_payments);
  f.required("monthlyPayment", a.monthly_payment);
  f.required("loanBalance", a.loan_balance);
  f.optional("asOf", a.as_of);
};
json::Status from_json(json::Input in, PslfComputeArgs& out) {
  return json::read_fields(in, out, "PslfComputeArgs", pslf_compute_fields);
}

CommandResult pslf_info_get(db::DbHandle& db) {
  return with_user(db, kGetUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The household's hire date is the page's employment start, ahead of the
    // pslf_info column no page fills in.
    const std::string today = core::dates::format_ymd(core::dates::local_today());
    // The date is today in the local calendar, not UTC, so near midnight the employment is
    // reckoned for the user's own day. It is passed in as formatted text.
    auto info = store::read_pslf_with_employment(conn, user, today);
    if (!info) return fail(logged(kTarget, kGetQueryFailed, info.error().detail));
    return ok(*info);
  });
}

CommandResult pslf_info_save(PslfInfoSaveArgs args, db::DbHandle& db) {
  return with_user(db, kSaveUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The row is chosen by the user that with_user resolved, not by anything in the page's record.
    auto done = store::write_pslf_info(conn, user, args.info);
    if (!done) return fail(logged(kTarget, kSaveUpsertFailed, done.error().detail));
    return ok();
  });
}

// Offers the loans for prefilling and does not itself write them to the stored PSLF inputs; that
// takes a separate pslf_info_save. The list is wrapped in an object under loans.
CommandResult pslf_load_plaid_prefill(db::DbHandle& db) {
  return with_user(db, kPrefillUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto loans = store::list_student_loans(conn, user);
    if (!loans) return fail(logged(kTarget, kPrefillQueryFailed, loans.error().detail));
    return json::ObjectWriter{}.field("loans", *loans).done();
  });
}

// A calculation on the arguments alone. The database parameter is unnamed because nothing reads
// it, but it has to stay as long as the registration below lists a State for it.
CommandResult pslf_compute(PslfComputeArgs args, db::DbHandle&) {
  std::optional<std::chrono::sys_seconds> as_of;
  // Without asOf the optional stays empty and reaches pslf_projection that way, leaving the
  // reference date to the projection.
  if (args.as_of) as_of = pslf::parse_rfc3339(*args.as_of);
  // The order differs from the record's: payment, balance, then count. With 40 qualifying
  // payments, 250 a month and a balance of 30000 the call is pslf_projection(250, 30000, 40,
  // as_of). The numeric types convert implicitly, so a swap would compile and give a wrong
  // projection.
  return ok(pslf::pslf_projection(args.monthly_payment, args.loan_balance, args.qualifying_payments, as_of));
}

}  // namespace

// All four run in_place: three do local database work and one only computes, and none takes the
// boot context or the app.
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
