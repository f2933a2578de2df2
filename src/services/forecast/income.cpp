/*
 * Moves income streams between database rows, structs and JSON, and validates what users write.
 * One field list per struct serves the JSON code, in both directions where a struct is also
 * written, while map_income_row fetches columns by name and turns stored texts into enums. Create
 * and update check their input first, run a single write and return the row through read_back, so
 * the caller sees what the database holds. Database errors become core statuses in the service
 * functions.
 */
#include "services/forecast/income.hpp"

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "core/json/text.hpp"
#include "crypto/random.hpp"
#include "db/in_list.hpp"
#include "db/named_row.hpp"
#include "db/row_read.hpp"
#include "services/forecast/date_shape.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::forecast {

namespace {

constexpr const char* kIdPrefix = "inc_";
constexpr const char* kIncomeEntity = "income";
constexpr const char* kNameRequired = "income name required";
constexpr const char* kNegativeNetOnCreate = "expected_net_cents must be non-negative (sign convention: net take-home)";
constexpr const char* kNegativeNetOnUpdate = "expected_net_cents must be non-negative";
constexpr const char* kCustomNeedsDays = "cadence=custom requires cadence_custom_days > 0";
constexpr const char* kDateField = "next_expected_date";
constexpr const char* kUnknownSourcePrefix = "unknown income source_type: ";
constexpr const char* kUnknownCadencePrefix = "unknown income cadence: ";

// Shared by the list and get queries. map_income_row looks these names up, so a column it reads
// must also stand here.
constexpr const char* kColumns =
    "id, user_id, name, source_type, cadence, cadence_custom_days, expected_net_cents, expected_gross_cents, "
    "next_expected_date, account_id, federal_metadata_json, enabled, created_at, updated_at";
// enabled is stored as 1 or 0, so the descending order puts the active streams first.
constexpr const char* kListTail = " FROM income_recurrences WHERE user_id = ?1 ORDER BY enabled DESC, name ASC";
constexpr const char* kGetTail = " FROM income_recurrences WHERE user_id = ?1 AND id = ?2";
// Values are bound by position: the order here must match the value list in
// create_income_recurrence.
constexpr const char* kInsertSql =
    "INSERT INTO income_recurrences (id, user_id, name, source_type, cadence, cadence_custom_days, "
    "expected_net_cents, expected_gross_cents, next_expected_date, account_id, federal_metadata_json, enabled, "
    "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
// created_at is left out, so it survives every update. The row's user and id are bound last, as
// ?12 and ?13.
constexpr const char* kUpdateSql =
    "UPDATE income_recurrences SET name = ?1, source_type = ?2, cadence = ?3, cadence_custom_days = ?4, "
    "expected_net_cents = ?5, expected_gross_cents = ?6, next_expected_date = ?7, account_id = ?8, "
    "federal_metadata_json = ?9, enabled = ?10, updated_at = ?11 WHERE user_id = ?12 AND id = ?13";
constexpr const char* kDeleteSql = "DELETE FROM income_recurrences WHERE user_id = ?1 AND id = ?2";

// The default value E{} only selects the json_enum_texts overload for the enum type; its own value
// plays no part.
template <typename E>
std::string_view text_of(E value) {
  return json::enum_text(json_enum_texts(E{}), value);
}

// Absent metadata stays absent in the column, unlike metadata with no member set, which is stored
// as "{}".
std::optional<std::string> metadata_text(const std::optional<FederalMetadata>& m) {
  if (!m) return std::nullopt;
  return federal_metadata_to_json(*m);
}

// The day count matters only for a custom cadence. With any other cadence a leftover count, even
// zero or a negative one, passes and is stored.
bool custom_days_ok(IncomeCadence cadence, const std::optional<int64_t>& days) {
  return cadence != IncomeCadence::custom || (days && *days > 0);
}

}  // namespace

// ---- JSON ----

constexpr auto federal_metadata_fields = [](auto& x, auto& f) {
  f.sparse("payPlan", x.pay_plan);
  f.sparse("grade", x.grade);
  f.sparse("step", x.step);
  f.sparse("locality", x.locality);
  f.sparse("nextStepIncreaseDate", x.next_step_increase_date);
  f.sparse("nextStepIncreaseDeltaCents", x.next_step_increase_delta_cents);
  f.sparse("colaExpectedJanuary", x.cola_expected_january);
};

json::Value to_json(const FederalMetadata& m) { return json::write_fields(m, federal_metadata_fields); }

// The array form is asked for here alone; the other readers below leave the form at its default.
json::Status from_json(json::Input in, FederalMetadata& out) {
  return json::read_fields(in, out, "FederalPayMetadata", federal_metadata_fields,
                           json::ObjectReader::Form::object_or_array);
}

std::string federal_metadata_to_json(const FederalMetadata& m) { return json::to_text(m); }

std::optional<FederalMetadata> federal_metadata_from_text(std::string_view text) {
  auto m = json::from_text<FederalMetadata>(text);
  if (!m) return std::nullopt;
  return std::move(*m);
}

constexpr auto annuity_cola_fields = [](auto& x, auto& f) {
  f.required("law", x.law);
  f.sparse("from", x.from);
};

json::Value to_json(const AnnuityCola& c) { return json::write_fields(c, annuity_cola_fields); }

json::Status from_json(json::Input in, AnnuityCola& out) {
  return json::read_fields(in, out, "AnnuityCola", annuity_cola_fields);
}

// The shared terms in their wire order; a stream's own keys stand around them.
constexpr auto income_terms_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  f.required("sourceType", x.source_type);
  f.required("cadence", x.cadence);
  // An optional key is written even when its value is absent, where a sparse one is dropped.
  // Changing one into the other changes the set of keys that readers of the JSON see.
  f.optional("cadenceCustomDays", x.cadence_custom_days);
  f.required("expectedNetCents", x.expected_net_cents);
  f.optional("expectedGrossCents", x.expected_gross_cents);
  f.required("nextExpectedDate", x.next_expected_date);
  f.optional("accountId", x.account_id);
  f.optional("federalMetadata", x.federal_metadata);
};

constexpr auto income_recurrence_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("userId", x.user_id);
  income_terms_fields(x, f);
  f.required("enabled", x.enabled);
  f.required("createdAt", x.created_at);
  f.required("updatedAt", x.updated_at);
  // These three have no column: the queries do not name them, so a stream fresh from the database
  // has them empty.
  f.sparse("paidThrough", x.paid_through);
  f.sparse("origin", x.origin);
  f.sparse("annuityCola", x.annuity_cola);
};

json::Value to_json(const IncomeRecurrence& r) { return json::write_fields(r, income_recurrence_fields); }

json::Status from_json(json::Input in, IncomeRecurrence& out) {
  return json::read_fields(in, out, "IncomeRecurrence", income_recurrence_fields);
}

constexpr auto create_income_fields = [](auto& x, auto& f) {
  // The id, user and timestamps are not accepted from the input; create_income_recurrence takes
  // the user from its caller and makes the rest itself.
  income_terms_fields(x, f);
  f.optional("enabled", x.enabled);
};

json::Status from_json(json::Input in, CreateIncomeInput& out) {
  return json::read_fields(in, out, "CreateIncomeInput", create_income_fields);
}

constexpr auto update_income_fields = [](auto& x, auto& f) {
  f.optional("name", x.name);
  f.optional("sourceType", x.source_type);
  f.optional("cadence", x.cadence);
  // Null and a missing key must stay distinct here: null clears the stored value, a missing key
  // keeps it. A plain optional would fold the two together, which is why the clearable members
  // need their own reader.
  f.defaulted("cadenceCustomDays", x.cadence_custom_days, read_clearable<int64_t>);
  f.optional("expectedNetCents", x.expected_net_cents);
  f.defaulted("expectedGrossCents", x.expected_gross_cents, read_clearable<int64_t>);
  f.optional("nextExpectedDate", x.next_expected_date);
  f.defaulted("accountId", x.account_id, read_clearable<std::string>);
  f.defaulted("federalMetadata", x.federal_metadata, read_clearable<FederalMetadata>);
  f.optional("enabled", x.enabled);
};

json::Status from_json(json::Input in, UpdateIncomeInput& out) {
  return json::read_fields(in, out, "UpdateIncomeInput", update_income_fields);
}

// ---- rows ----

db::SqlResult<IncomeRecurrence> map_income_row(const db::Row& row) {
  const db::NamedRow r(row);
  IncomeRecurrence x;
  // The column reads share this error slot, which is checked once after the last of them.
  std::optional<db::SqlError> err;
  std::string source, cadence;
  std::optional<std::string> metadata;
  int64_t enabled = 1;
  take(r.get<std::string>("id"), x.id, err);
  take(r.get<int64_t>("user_id"), x.user_id, err);
  take(r.get<std::string>("name"), x.name, err);
  take(r.get<std::string>("source_type"), source, err);
  take(r.get<std::string>("cadence"), cadence, err);
  take(r.get<std::optional<int64_t>>("cadence_custom_days"), x.cadence_custom_days, err);
  take(r.get<int64_t>("expected_net_cents"), x.expected_net_cents, err);
  take(r.get<std::optional<int64_t>>("expected_gross_cents"), x.expected_gross_cents, err);
  take(r.get<std::string>("next_expected_date"), x.next_expected_date, err);
  take(r.get<std::optional<std::string>>("account_id"), x.account_id, err);
  take(r.get<std::optional<std::string>>("federal_metadata_json"), metadata, err);
  take(r.get<int64_t>("enabled"), enabled, err);
  take(r.get<std::string>("created_at"), x.created_at, err);
  take(r.get<std::string>("updated_at"), x.updated_at, err);
  if (err) return std::unexpected(*err);

  // The enum texts are looked at only after the error check. A failed read leaves them empty, and
  // parsing first would report an unknown source type in place of the real error.
  auto s = json::enum_from_text(kIncomeSourceTypeTexts, source);
  if (!s) return std::unexpected(db::conversion_error(kUnknownSourcePrefix + source));
  auto c = json::enum_from_text(kIncomeCadenceTexts, cadence);
  if (!c) return std::unexpected(db::conversion_error(kUnknownCadencePrefix + cadence));
  x.source_type = *s;
  x.cadence = *c;
  x.enabled = enabled != 0;
  if (metadata) x.federal_metadata = federal_metadata_from_text(*metadata);
  return x;
}

core::Result<std::vector<IncomeRecurrence>> list_income_recurrences(db::Connection& conn, int64_t user_id) {
  auto rows = conn.query_all(std::string("SELECT ") + kColumns + kListTail, {user_id}, map_income_row);
  if (!rows) return std::unexpected(db::to_status(rows.error()));
  return std::move(*rows);
}

// Two layers to test: the Result fails on a database error, the optional is empty when no row
// matches. Another user's id looks the same as one that does not exist.
core::Result<std::optional<IncomeRecurrence>> get_income_recurrence(db::Connection& conn, int64_t user_id,
                                                                    std::string_view id) {
  auto row = conn.query_optional(std::string("SELECT ") + kColumns + kGetTail, {user_id, id}, map_income_row);
  if (!row) return std::unexpected(db::to_status(row.error()));
  return std::move(*row);
}

namespace {

// The stream read back after a write; none is the not-found error.
core::Result<IncomeRecurrence> read_back(db::Connection& conn, int64_t user_id, std::string_view id) {
  auto row = get_income_recurrence(conn, user_id, id);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(core::Status::not_found(kIncomeEntity, std::string(id)));
  return std::move(**row);
}

}  // namespace

core::Result<IncomeRecurrence> create_income_recurrence(db::Connection& conn, int64_t user_id,
                                                        const CreateIncomeInput& in) {
  // The trimmed name is both checked and stored: "  Pay " is saved as "Pay", and a name of blanks
  // alone is refused.
  const std::string name = transactions::trim_white_space(in.name);
  if (name.empty()) return std::unexpected(core::Status::invalid_input(kNameRequired));
  // Zero is allowed; only a negative net amount is refused.
  if (in.expected_net_cents < 0) return std::unexpected(core::Status::invalid_input(kNegativeNetOnCreate));
  if (auto d = check_ymd_shape(in.next_expected_date, kDateField); !d) return std::unexpected(d.error());
  if (!custom_days_ok(in.cadence, in.cadence_custom_days))
    return std::unexpected(core::Status::invalid_input(kCustomNeedsDays));

  // One clock reading serves both timestamps, so a new stream starts with created_at equal to
  // updated_at.
  const std::string now = core::now_rfc3339_millis();
  const std::string id = kIdPrefix + crypto::new_uuid_v4();
  // The values follow ?1 to ?14 of kInsertSql. A stream is enabled unless the input says
  // otherwise.
  auto ins = conn.execute(kInsertSql, {id, user_id, name, text_of(in.source_type), text_of(in.cadence),
                                       in.cadence_custom_days, in.expected_net_cents, in.expected_gross_cents,
                                       in.next_expected_date, in.account_id, metadata_text(in.federal_metadata),
                                       in.enabled.value_or(true) ? 1 : 0, now, now});
  if (!ins) return std::unexpected(db::to_status(ins.error()));
  return read_back(conn, user_id, id);
}

core::Result<IncomeRecurrence> update_income_recurrence(db::Connection& conn, int64_t user_id, std::string_view id,
                                                        const UpdateIncomeInput& in) {
  auto stored = get_income_recurrence(conn, user_id, id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(core::Status::not_found(kIncomeEntity, std::string(id)));
  // A reference into stored, which must therefore stay alive and unmoved until the statement below
  // has its values.
  const IncomeRecurrence& s = **stored;

  // Amount and date are checked only when the patch brings them; stored values are carried over
  // without a new check.
  if (in.expected_net_cents && *in.expected_net_cents < 0)
    return std::unexpected(core::Status::invalid_input(kNegativeNetOnUpdate));
  if (in.next_expected_date)
    if (auto d = check_ymd_shape(*in.next_expected_date, kDateField); !d) return std::unexpected(d.error());

  // The name is trimmed and checked even when the patch omits it, since the column is rewritten
  // either way.
  const std::string name = transactions::trim_white_space(in.name.value_or(s.name));
  if (name.empty()) return std::unexpected(core::Status::invalid_input(kNameRequired));
  const IncomeCadence cadence = in.cadence.value_or(s.cadence);
  // The rule is tested on the merged pair, not on the patch alone. A stream stored as custom with
  // 10 days refuses a patch that only clears the days, but accepts one that also moves it to
  // monthly; a monthly stream with no stored days cannot become custom unless the patch brings a
  // positive count.
  const auto custom_days = in.cadence_custom_days.merged(s.cadence_custom_days);
  if (!custom_days_ok(cadence, custom_days)) return std::unexpected(core::Status::invalid_input(kCustomNeedsDays));

  // The values follow ?1 to ?13 of kUpdateSql. Clearable members go through merged so that a
  // cleared one becomes null; value_or on the plain ones can only keep or replace.
  auto up = conn.execute(
      kUpdateSql,
      {name, text_of(in.source_type.value_or(s.source_type)), text_of(cadence), custom_days,
       in.expected_net_cents.value_or(s.expected_net_cents), in.expected_gross_cents.merged(s.expected_gross_cents),
       in.next_expected_date.value_or(s.next_expected_date), in.account_id.merged(s.account_id),
       metadata_text(in.federal_metadata.merged(s.federal_metadata)), in.enabled.value_or(s.enabled) ? 1 : 0,
       core::now_rfc3339_millis(), user_id, id});
  if (!up) return std::unexpected(db::to_status(up.error()));
  // The number of changed rows is not looked at: if the row is gone by now, read_back reports not
  // found.
  return read_back(conn, user_id, id);
}

// A missing id, or one of another user, gives false and not an error, so deleting twice is
// harmless to the caller.
core::Result<bool> delete_income_recurrence(db::Connection& conn, int64_t user_id, std::string_view id) {
  auto n = conn.execute(kDeleteSql, {user_id, id});
  if (!n) return std::unexpected(db::to_status(n.error()));
  return *n > 0;
}

core::Result<void> unlink_accounts(db::Connection& conn, int64_t user_id, std::span<const std::string> account_ids) {
  // The text stops at the open parenthesis because the helper completes the list from account_ids.
  // updated_at is not touched, and the user condition keeps other users' streams out.
  auto done = db::run_for_user_ids(conn, "UPDATE income_recurrences SET account_id = NULL WHERE user_id = ? AND account_id IN (", user_id, account_ids);
  if (!done) return std::unexpected(db::to_status(done.error()));
  return {};
}

}  // namespace tobrink::services::forecast
