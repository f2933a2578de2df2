/*
 * Stores a user's recurring bills and converts them between database rows, JSON and structs. Reads
 * go through one row mapper, which turns stored text into enums; create and update check their
 * input, write, then read the bill back through that mapper and return the result. Update merges a
 * patch over the stored bill, and delete detaches the bill's transactions in the same database
 * transaction that removes it. Statements are scoped by user id, so a bill id belonging to another
 * user is not found.
 */
#include "services/recurrence/bill.hpp"

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "crypto/random.hpp"
#include "db/in_list.hpp"
#include "db/named_row.hpp"
#include "db/row_read.hpp"
#include "services/transactions/overlay_store.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::recurrence {

namespace {

constexpr const char* kIdPrefix = "bill_";
constexpr const char* kBillEntity = "recurring_bill";
constexpr const char* kNameRequired = "bill name is required";
constexpr const char* kMerchantRequired = "normalized_merchant is required";
constexpr const char* kUnknownCadencePrefix = "unknown cadence: ";

constexpr int64_t kMaxCustomDays = 3650;
constexpr int64_t kDefaultPeriod = 30;

// map_recurring_bill_row looks columns up by name, so each name here must also come out of
// kListSql, which is why its computed category carries an alias.
constexpr const char* kColumns =
    "id, user_id, name, normalized_merchant, cadence, cadence_custom_days, expected_amount_cents, amount_class, "
    "expected_day_of_month, account_id, category, enabled, source, last_matched_date, last_matched_amount_cents, "
    "created_at, updated_at";

// A bill without a category borrows the most frequent effective category of its linked
// transactions, leaving out removed and excluded ones. Ties go to the category with the latest
// date: with two rows of A, two of B and the newest row in B, the answer is B. The borrowed value
// exists only in this listing; get_recurring_bill returns the stored column.
constexpr const char* kListSql =
    "SELECT rb.id, rb.user_id, rb.name, rb.normalized_merchant, rb.cadence, rb.cadence_custom_days, "
    "rb.expected_amount_cents, rb.amount_class, rb.expected_day_of_month, rb.account_id, COALESCE(rb.category, ( "
    "SELECT td.effective_category FROM transaction_display td WHERE td.recurring_bill_id = rb.id AND "
    "td.effective_category IS NOT NULL AND td.removed = 0 AND COALESCE(td.excluded, 0) = 0 GROUP BY "
    "td.effective_category ORDER BY COUNT(*) DESC, MAX(td.date) DESC LIMIT 1 )) AS category, rb.enabled, rb.source, "
    "rb.last_matched_date, rb.last_matched_amount_cents, rb.created_at, rb.updated_at FROM recurring_bills rb WHERE "
    "rb.user_id = ?1 ORDER BY rb.enabled DESC, rb.name ASC";

constexpr const char* kInsertSql =
    "INSERT INTO recurring_bills (id, user_id, name, normalized_merchant, cadence, cadence_custom_days, "
    "expected_amount_cents, amount_class, expected_day_of_month, account_id, category, enabled, source, "
    "last_matched_date, last_matched_amount_cents, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
    "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";
// normalized_merchant, source and created_at are not in the SET list, so they keep the values
// given at creation.
constexpr const char* kUpdateSql =
    "UPDATE recurring_bills SET name = ?1, cadence = ?2, cadence_custom_days = ?3, expected_amount_cents = ?4, "
    "amount_class = ?5, expected_day_of_month = ?6, account_id = ?7, category = ?8, enabled = ?9, "
    "last_matched_date = ?10, last_matched_amount_cents = ?11, updated_at = ?12 WHERE user_id = ?13 AND id = ?14";
constexpr const char* kDeleteSql = "DELETE FROM recurring_bills WHERE user_id = ?1 AND id = ?2";

// E{} serves only to select the text table for the enum type; its value is not used.
template <typename E>
std::string_view text_of(E value) {
  return json::enum_text(json_enum_texts(E{}), value);
}

// Records that the field was given separately from the value read, so a patch can tell a field
// that was sent from one left out.
template <typename T>
json::Status read_patch(json::Input in, BillPatch<T>& out) {
  out.given = true;
  return json::read(in, out.value);
}

}  // namespace

double amount_tolerance(AmountClass c) {
  switch (c) {
    case AmountClass::fixed: return 0.02;
    case AmountClass::tight: return 0.10;
    case AmountClass::loose: return 0.30;
    case AmountClass::variable: return 1.00;
  }
  // Reached only by a value outside the four classes; it gets the same tolerance as tight.
  return 0.10;
}

// Nominal length of one cycle in days, not calendar arithmetic: a month counts as 30 and a quarter
// as 91. The result lies between 1 and 3650 for any bill, so it can be used as a divisor.
int64_t cadence_period_days(const RecurringBill& b) {
  switch (b.cadence) {
    case RecurrenceCadence::weekly: return 7;
    case RecurrenceCadence::biweekly: return 14;
    case RecurrenceCadence::semi_monthly: return 15;
    case RecurrenceCadence::monthly: return 30;
    case RecurrenceCadence::quarterly: return 91;
    case RecurrenceCadence::semi_annual: return 183;
    case RecurrenceCadence::annual: return 365;
    case RecurrenceCadence::custom:
      // A custom length of 45 gives 45; a missing one, 0 or 3651 falls back to 30.
      if (b.cadence_custom_days && *b.cadence_custom_days >= 1 && *b.cadence_custom_days <= kMaxCustomDays)
        return *b.cadence_custom_days;
      return kDefaultPeriod;
    case RecurrenceCadence::irregular: return kDefaultPeriod;
  }
  return kDefaultPeriod;
}

// Reads each column through take, which gathers failures in err, then checks err once before the
// text fields are turned into enums.
db::SqlResult<RecurringBill> map_recurring_bill_row(const db::Row& row) {
  const db::NamedRow r(row);
  RecurringBill b;
  std::optional<db::SqlError> err;
  std::string cadence, amount_class, source;
  int64_t enabled = 1;
  take(r.get<std::string>("id"), b.id, err);
  take(r.get<int64_t>("user_id"), b.user_id, err);
  take(r.get<std::string>("name"), b.name, err);
  take(r.get<std::string>("normalized_merchant"), b.normalized_merchant, err);
  take(r.get<std::string>("cadence"), cadence, err);
  take(r.get<std::optional<int64_t>>("cadence_custom_days"), b.cadence_custom_days, err);
  take(r.get<std::optional<int64_t>>("expected_amount_cents"), b.expected_amount_cents, err);
  take(r.get<std::string>("amount_class"), amount_class, err);
  take(r.get<std::optional<int64_t>>("expected_day_of_month"), b.expected_day_of_month, err);
  take(r.get<std::optional<std::string>>("account_id"), b.account_id, err);
  take(r.get<std::optional<std::string>>("category"), b.category, err);
  take(r.get<int64_t>("enabled"), enabled, err);
  take(r.get<std::string>("source"), source, err);
  take(r.get<std::optional<std::string>>("last_matched_date"), b.last_matched_date, err);
  take(r.get<std::optional<int64_t>>("last_matched_amount_cents"), b.last_matched_amount_cents, err);
  take(r.get<std::string>("created_at"), b.created_at, err);
  take(r.get<std::string>("updated_at"), b.updated_at, err);
  if (err) return std::unexpected(*err);

  // Cadence is strict: unknown text fails the row, since there is no neutral schedule to assume.
  auto c = json::enum_from_text(kCadenceTexts, cadence);
  if (!c) return std::unexpected(db::other_error(kUnknownCadencePrefix + cadence));
  b.cadence = *c;
  // Amount class and source are lenient, unlike cadence: unrecognised text reads as tight here and
  // as detected below.
  b.amount_class = amount_class == "fixed"      ? AmountClass::fixed
                   : amount_class == "loose"    ? AmountClass::loose
                   : amount_class == "variable" ? AmountClass::variable
                                                : AmountClass::tight;
  b.source = source == "manual" ? BillSource::manual : source == "liability" ? BillSource::liability : BillSource::detected;
  b.enabled = enabled != 0;
  return b;
}

// The order comes from the SQL: enabled bills first, then by name within each group.
core::Result<std::vector<RecurringBill>> list_recurring_bills(db::Connection& conn, int64_t user_id) {
  return conn.query_all(kListSql, {user_id}, map_recurring_bill_row);
}

// Matches on user and bill id together. Create, update and delete all rely on this lookup, the
// first two to return the row as stored.
std::optional<RecurringBill> get_recurring_bill(db::Connection& conn, int64_t user_id, std::string_view bill_id) {
  auto b = conn.query_optional(std::string("SELECT ") + kColumns + " FROM recurring_bills WHERE user_id = ?1 AND id = ?2",
                               {user_id, bill_id}, map_recurring_bill_row);
  if (!b) return std::nullopt;
  return std::move(*b);
}

// The shared terms in their wire order; a bill's own keys stand around them.
constexpr auto bill_terms_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  f.required("normalizedMerchant", x.normalized_merchant);
  f.required("cadence", x.cadence);
  f.optional("cadenceCustomDays", x.cadence_custom_days);
  f.optional("expectedAmountCents", x.expected_amount_cents);
  f.required("amountClass", x.amount_class);
  f.optional("expectedDayOfMonth", x.expected_day_of_month);
  f.optional("accountId", x.account_id);
  f.optional("category", x.category);
};

// The full wire record: the shared terms stand between the bill's identity and its state.
constexpr auto recurring_bill_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("userId", x.user_id);
  bill_terms_fields(x, f);
  f.required("enabled", x.enabled);
  f.required("source", x.source);
  f.optional("lastMatchedDate", x.last_matched_date);
  f.optional("lastMatchedAmountCents", x.last_matched_amount_cents);
  f.required("createdAt", x.created_at);
  f.required("updatedAt", x.updated_at);
};

json::Value to_json(const RecurringBill& b) { return json::write_fields(b, recurring_bill_fields); }

// enabled and source may be left out; create_recurring_bill supplies their defaults, not this
// reader.
constexpr auto create_bill_fields = [](auto& x, auto& f) {
  bill_terms_fields(x, f);
  f.optional("enabled", x.enabled);
  f.optional("source", x.source);
  f.optional("lastMatchedDate", x.last_matched_date);
  f.optional("lastMatchedAmountCents", x.last_matched_amount_cents);
  f.defaulted("seedTransactionIds", x.seed_transaction_ids);
};

json::Status from_json(json::Input in, CreateBillInput& out) {
  return json::read_fields(in, out, "CreateBillInput", create_bill_fields);
}

// Two kinds of field: the plain optional ones (name, cadence, amountClass, enabled) keep the
// stored value when absent, while those read with read_patch also record that they were given, as
// their columns may be empty.
constexpr auto update_bill_fields = [](auto& x, auto& f) {
  f.optional("name", x.name);
  f.optional("cadence", x.cadence);
  f.defaulted("cadenceCustomDays", x.cadence_custom_days, read_patch<int64_t>);
  f.defaulted("expectedAmountCents", x.expected_amount_cents, read_patch<int64_t>);
  f.optional("amountClass", x.amount_class);
  f.defaulted("expectedDayOfMonth", x.expected_day_of_month, read_patch<int64_t>);
  f.defaulted("accountId", x.account_id, read_patch<std::string>);
  f.defaulted("category", x.category, read_patch<std::string>);
  f.optional("enabled", x.enabled);
  f.defaulted("lastMatchedDate", x.last_matched_date, read_patch<std::string>);
  f.defaulted("lastMatchedAmountCents", x.last_matched_amount_cents, read_patch<int64_t>);
};

json::Status from_json(json::Input in, UpdateBillInput& out) {
  return json::read_fields(in, out, "UpdateBillInput", update_bill_fields);
}

// Both names are trimmed and checked before anything is written, so blank input such as three
// spaces is refused without touching the table.
core::Result<RecurringBill> create_recurring_bill(db::Connection& conn, int64_t user_id, const CreateBillInput& in) {
  const std::string name = transactions::trim_white_space(in.name);
  if (name.empty()) return std::unexpected(core::Status::invalid_input(kNameRequired));
  const std::string merchant = transactions::trim_white_space(in.normalized_merchant);
  if (merchant.empty()) return std::unexpected(core::Status::invalid_input(kMerchantRequired));

  // One timestamp serves both created_at and updated_at, so the two are equal on a new bill.
  const std::string now = core::now_rfc3339_millis();
  const std::string id = kIdPrefix + crypto::new_uuid_v4();
  // Bound by position to ?1 through ?17 of kInsertSql. A bill is enabled and marked detected
  // unless the input says otherwise.
  auto ins = conn.execute(kInsertSql, {id, user_id, name, merchant, text_of(in.cadence), in.cadence_custom_days,
                                       in.expected_amount_cents, text_of(in.amount_class), in.expected_day_of_month,
                                       in.account_id, in.category, in.enabled.value_or(true) ? 1 : 0,
                                       text_of(in.source.value_or(BillSource::detected)), in.last_matched_date,
                                       in.last_matched_amount_cents, now, now});
  if (!ins) return std::unexpected(db::to_status(ins.error()));
  // Reads the row back so the caller gets what was stored, including the new id, the trimmed names
  // and the defaults.
  auto bill = get_recurring_bill(conn, user_id, id);
  if (!bill) return std::unexpected(core::Status::not_found(kBillEntity, id));
  return std::move(*bill);
}

// The UPDATE sets all its columns each time, so the stored bill is loaded first and supplies the
// value for each field the input leaves out.
core::Result<RecurringBill> update_recurring_bill(db::Connection& conn, int64_t user_id, std::string_view bill_id,
                                                  const UpdateBillInput& in) {
  auto stored = get_recurring_bill(conn, user_id, bill_id);
  if (!stored) return std::unexpected(core::Status::not_found(kBillEntity, std::string(bill_id)));
  const RecurringBill& b = *stored;
  // An absent name falls back to the stored one; a name that is given but blank is refused and
  // does not fall back.
  const std::string name = transactions::trim_white_space(in.name.value_or(b.name));
  if (name.empty()) return std::unexpected(core::Status::invalid_input(kNameRequired));

  // Nullable fields go through merged with the stored value, the others through value_or. The
  // order follows ?1 to ?14, with the user and bill id last for the WHERE clause.
  auto up = conn.execute(
      kUpdateSql,
      {name, text_of(in.cadence.value_or(b.cadence)), in.cadence_custom_days.merged(b.cadence_custom_days),
       in.expected_amount_cents.merged(b.expected_amount_cents), text_of(in.amount_class.value_or(b.amount_class)),
       in.expected_day_of_month.merged(b.expected_day_of_month), in.account_id.merged(b.account_id),
       in.category.merged(b.category), in.enabled.value_or(b.enabled) ? 1 : 0,
       in.last_matched_date.merged(b.last_matched_date), in.last_matched_amount_cents.merged(b.last_matched_amount_cents),
       core::now_rfc3339_millis(), user_id, bill_id});
  if (!up) return std::unexpected(db::to_status(up.error()));
  auto bill = get_recurring_bill(conn, user_id, bill_id);
  if (!bill) return std::unexpected(core::Status::not_found(kBillEntity, std::string(bill_id)));
  return std::move(*bill);
}

// Returns the number reported by unlink_bill_transactions, or 0 when the user has no such bill.
core::Result<int64_t> delete_recurring_bill(db::Connection& conn, int64_t user_id, std::string_view bill_id) {
  // This lookup is also the ownership check: the unlink call below takes only the bill id, so
  // without it another user's transactions could be detached.
  if (!get_recurring_bill(conn, user_id, bill_id)) return 0;
  const std::string now = core::now_rfc3339_millis();
  auto tx = conn.transaction();
  if (!tx) return std::unexpected(db::to_status(tx.error()));
  // Unlinking and deleting share one transaction, committed only after both succeed, so that
  // transactions are not detached from a bill that still exists.
  auto unlinked = transactions::unlink_bill_transactions(conn, bill_id, now);
  if (!unlinked) return std::unexpected(unlinked.error());
  if (auto d = conn.execute(kDeleteSql, {user_id, bill_id}); !d) return std::unexpected(db::to_status(d.error()));
  if (auto c = tx->commit(); !c) return std::unexpected(db::to_status(c.error()));
  return *unlinked;
}

// Detaches bills from the given accounts without deleting them; their other columns, updated_at
// included, stay as they were.
core::Result<void> unlink_accounts(db::Connection& conn, int64_t user_id, std::span<const std::string> account_ids) {
  // The statement stops at the open parenthesis because run_for_user_ids completes the IN list
  // from account_ids.
  auto done = db::run_for_user_ids(conn, "UPDATE recurring_bills SET account_id = NULL WHERE user_id = ? AND account_id IN (", user_id, account_ids);
  if (!done) return std::unexpected(db::to_status(done.error()));
  return {};
}

}  // namespace tobrink::services::recurrence
