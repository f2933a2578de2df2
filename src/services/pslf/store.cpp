/*
 * Moves the saved PSLF inputs between JSON, the PslfInfo struct and one database row per user, and
 * builds prefill records from linked student loans. Money is stored twice, as dollars and as
 * cents; a write derives the cents from the dollars, and a read hands both columns to one calc
 * helper and turns its cents back into dollars. Prefill takes the account columns directly and the
 * rest from each liability's JSON details.
 */
#include "services/pslf/store.hpp"

#include "core/json/fields.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "services/calculations/pslf/pslf.hpp"
#include "services/plaid/liabilities_store.hpp"

namespace tobrink::services::pslf {

namespace calc = services::calculations::pslf;

namespace {

// read_pslf_info reads these columns by position, 0 to 10, so a column added or moved here must be
// moved there too.
constexpr const char* kSelectInfo =
    "SELECT qualifying_payments, monthly_payment, monthly_payment_cents, loan_balance, loan_balance_cents, servicer, "
    "idr_plan, employment_start, certifications, slrp_years, notes FROM pslf_info WHERE user_id = ?1";
// On conflict each column takes the new value, NULL included, so an input left empty clears what
// was saved before. The conflict clause relies on user_id being unique in the table.
constexpr const char* kUpsertInfo =
    "INSERT INTO pslf_info (user_id, qualifying_payments, monthly_payment, monthly_payment_cents, loan_balance, "
    "loan_balance_cents, servicer, idr_plan, employment_start, certifications, slrp_years, notes) VALUES (?1, ?2, ?3, "
    "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) ON CONFLICT(user_id) DO UPDATE SET qualifying_payments = "
    "excluded.qualifying_payments, monthly_payment = excluded.monthly_payment, monthly_payment_cents = "
    "excluded.monthly_payment_cents, loan_balance = excluded.loan_balance, loan_balance_cents = "
    "excluded.loan_balance_cents, servicer = excluded.servicer, idr_plan = excluded.idr_plan, employment_start = "
    "excluded.employment_start, certifications = excluded.certifications, slrp_years = excluded.slrp_years, notes = "
    "excluded.notes";
constexpr const char* kSelectPayments = "SELECT qualifying_payments FROM pslf_info WHERE user_id = ?1";

// 12345 cents gives 123.45; no cents stays none and does not become 0.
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

// Fills the loan in place. Each key is checked for its own type, so a minimum_payment_amount sent
// as text is skipped while loan_name is still taken; text that is not a JSON object changes
// nothing.
void read_details(const std::string& text, PslfPrefillLoan& loan) {
  auto details = json::parse(text);
  if (!details || !details->is_object()) return;
  if (const auto* name = details->find("loan_name"); name && name->is_string()) loan.loan_name = name->as_string();
  if (const auto* min = details->find("minimum_payment_amount"); min && min->is_number())
    loan.minimum_payment_dollars = min->as_number();
  // The two counts sit one level down, inside pslf_status, and are read independently: either can
  // be none while the other is set.
  if (const auto* status = details->find("pslf_status"); status && status->is_object()) {
    loan.qualifying_payments = detail_count(status->find("payments_made"));
    loan.pslf_payments_remaining = detail_count(status->find("payments_remaining"));
  }
}

}  // namespace

// fersStartDate is not read here although to_json writes it, because that date comes from the
// household facts and not from the saved inputs.
json::Status from_json(json::Input in, PslfInfo& out) {
  json::ObjectReader r(in, "PslfInfo");
  // Read through an optional so that an absent slrpYears ends as an empty list.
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
  // Assigned even when finish reports an error, so the status must be checked before out is used.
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

// One field list for the prefill record, generic over the record and the field visitor; the order
// here is the order handed to the writer.
constexpr auto pslf_prefill_loan_fields = [](auto& x, auto& f) {
  f.optional("accountId", x.account_id);
  f.optional("accountName", x.account_name);
  f.optional("loanName", x.loan_name);
  f.optional("loanBalanceDollars", x.loan_balance_dollars);
  f.optional("minimumPaymentDollars", x.minimum_payment_dollars);
  f.optional("qualifyingPayments", x.qualifying_payments);
  f.optional("pslfPaymentsRemaining", x.pslf_payments_remaining);
  f.optional("lastSyncedAt", x.last_synced_at);
};

json::Value to_json(const PslfPrefillLoan& l) { return json::write_fields(l, pslf_prefill_loan_fields); }

// The outer result carries a database failure, the inner optional says whether a row exists. The
// getters return either a value or an error, so all eleven are checked before one is dereferenced.
core::Result<std::optional<PslfInfo>> read_pslf_info(db::Connection& conn, int64_t user_id) {
  return conn.query_optional(kSelectInfo, {user_id}, [](const db::Row& r) -> db::SqlResult<PslfInfo> {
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
    // Both forms of the amount go to the helper, cents first, and the cents it returns are divided
    // by 100 for the struct.
    info.monthly_payment = cents_to_dollars(calc::dollars_to_cents_opt(*mpc, *mp));
    info.loan_balance = cents_to_dollars(calc::dollars_to_cents_opt(*lbc, *lb));
    info.servicer = *servicer;
    info.idr_plan = *idr;
    info.employment_start = *start;
    info.certifications = *certs;
    // A column that yields no year list reads as an empty list, not as a failure of the row.
    info.slrp_years = calc::parse_slrp_years(*slrp).value_or(std::vector<int32_t>{});
    info.notes = *notes;
    return info;
  });
}

core::Result<void> write_pslf_info(db::Connection& conn, int64_t user_id, const PslfInfo& i) {
  // An amount that is none leaves its cents none too, so the dollar and cent columns are written
  // as NULL together.
  std::optional<int64_t> monthly_cents, balance_cents;
  if (i.monthly_payment) monthly_cents = calc::cents_from_dollars_f64(*i.monthly_payment);
  if (i.loan_balance) balance_cents = calc::cents_from_dollars_f64(*i.loan_balance);
  const auto slrp = calc::slrp_years_text(i.slrp_years);
  // The values are bound by position, ?1 to ?12, and must keep the column order of kUpsertInfo.
  auto done = conn.execute(kUpsertInfo, {user_id, i.qualifying_payments, i.monthly_payment, monthly_cents,
                                         i.loan_balance, balance_cents, i.servicer, i.idr_plan, i.employment_start,
                                         i.certifications, slrp, i.notes});
  if (!done) return std::unexpected(done.error());
  return {};
}

core::Result<std::optional<int64_t>> read_qualifying_payments(db::Connection& conn, int64_t user_id) {
  auto row = conn.query_optional(kSelectPayments, {user_id}, [](const db::Row& r) { return r.get_opt_i64(0); });
  if (!row) return std::unexpected(row.error());
  // Folds two kinds of none into one, no row and a NULL column; a stored 0 stays 0.
  return row->value_or(std::nullopt);
}

// Keeps the order in which plaid::list_user_student_loans returns the rows. Text is moved out of
// each row, so the rows must not be read again after the loop.
core::Result<std::vector<PslfPrefillLoan>> list_student_loans(db::Connection& conn, int64_t user_id) {
  auto rows = plaid::list_user_student_loans(conn, user_id);
  if (!rows) return std::unexpected(rows.error());
  std::vector<PslfPrefillLoan> loans;
  for (auto& r : *rows) {
    PslfPrefillLoan loan;
    loan.account_id = std::move(r.account_id);
    loan.account_name = std::move(r.account_name);
    loan.loan_balance_dollars = cents_to_dollars(r.current_balance_cents);
    loan.last_synced_at = std::move(r.last_synced_at);
    // A loan without details is still listed, with its account fields alone.
    if (r.details_json) read_details(*r.details_json, loan);
    loans.push_back(std::move(loan));
  }
  return loans;
}

}  // namespace tobrink::services::pslf
