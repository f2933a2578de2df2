/*
 * Keeps a user's saved scenarios in forecast_scenarios and promotes modifications into the real
 * baseline records. Reads go through read_scenario_row, and create and update finish by reading
 * the row back, so the caller gets what the database holds. Promotion does not touch the scenario
 * table: promote_one sends each modification to the bill, income or planned-event service, and
 * promote_modifications sorts the outcomes into applied and skipped.
 */
#include "services/forecast/scenario_store.hpp"

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "crypto/random.hpp"
#include "db/named_row.hpp"
#include "db/row_read.hpp"
#include "services/forecast/income.hpp"
#include "services/forecast/planned.hpp"
#include "services/recurrence/bill.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::forecast {

namespace {

constexpr const char* kIdPrefix = "scn_";
constexpr const char* kScenarioEntity = "scenario";
constexpr const char* kNameRequired = "scenario name is required";
constexpr const char* kScenarioOnly = " is scenario-only and not promotable to baseline";

// Shared by both selects. The row mapper looks columns up by name, so the order is free, but each
// one it asks for must be listed.
constexpr const char* kColumns = "id, user_id, name, description, modifications_json, created_at, updated_at";
// An update renews updated_at, so an edited scenario moves ahead of those left alone since.
constexpr const char* kListTail = " FROM forecast_scenarios WHERE user_id = ?1 ORDER BY updated_at DESC";
constexpr const char* kGetTail = " FROM forecast_scenarios WHERE user_id = ?1 AND id = ?2";
constexpr const char* kInsertSql =
    "INSERT INTO forecast_scenarios (id, user_id, name, description, modifications_json, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// Sets each editable column, so the caller must supply merged values and not just the patched
// ones. The user and id come last in the bindings here, and created_at is left as it was.
constexpr const char* kUpdateSql =
    "UPDATE forecast_scenarios SET name = ?1, description = ?2, modifications_json = ?3, updated_at = ?4 WHERE "
    "user_id = ?5 AND id = ?6";
constexpr const char* kDeleteSql = "DELETE FROM forecast_scenarios WHERE user_id = ?1 AND id = ?2";

// Turns a row that is absent into a not_found error, so create and update can return a plain
// scenario instead of an optional one.
core::Result<ForecastScenario> read_back(db::Connection& conn, int64_t user_id, std::string_view id) {
  auto s = get_scenario(conn, user_id, id);
  if (!s) return std::unexpected(s.error());
  if (!*s) return std::unexpected(core::Status::not_found(kScenarioEntity, std::string(id)));
  return std::move(**s);
}

// The reason a failed write gives.
std::string bill_reason(const core::Status& e, std::string_view bill_id) {
  // Only a missing bill is reworded, to name its id; other errors keep their own message.
  if (e.code == core::Code::not_found) return "bill " + std::string(bill_id) + " not found for user";
  return e.message();
}

// Makes one modification permanent. The result is inverted from the usual: none means it was
// applied, a text is the reason it was not.
std::optional<std::string> promote_one(db::Connection& conn, int64_t user_id, const ScenarioModification& m) {
  namespace rc = recurrence;
  struct Visitor {
    db::Connection& conn;
    int64_t user;
    std::optional<std::string> operator()(const DisableRecurringBill& x) {
      rc::UpdateBillInput patch;
      patch.enabled = false;
      auto r = rc::update_recurring_bill(conn, user, x.bill_id, patch);
      return r ? std::nullopt : std::optional(bill_reason(r.error(), x.bill_id));
    }
    std::optional<std::string> operator()(const AdjustRecurringBill& x) {
      rc::UpdateBillInput patch;
      // The new amount goes in with its flag set to true, since this field of the patch carries a
      // flag beside its value.
      patch.expected_amount_cents = {true, x.new_amount_cents};
      auto r = rc::update_recurring_bill(conn, user, x.bill_id, patch);
      return r ? std::nullopt : std::optional(bill_reason(r.error(), x.bill_id));
    }
    std::optional<std::string> operator()(const DisableIncome& x) {
      UpdateIncomeInput patch;
      patch.enabled = false;
      auto r = update_income_recurrence(conn, user, x.income_id, patch);
      return r ? std::nullopt : std::optional(r.error().message());
    }
    std::optional<std::string> operator()(const AdjustIncome& x) {
      UpdateIncomeInput patch;
      patch.expected_net_cents = x.new_net_cents;
      // Follows the same rule as applying a scenario: the date only ever moves later. The stored
      // income has to be read first to compare, and a failed read ends the promotion before
      // anything is written. An income that is not found is left for the update below to deal
      // with.
      if (x.effective_date) {
        auto stored = get_income_recurrence(conn, user, x.income_id);
        if (!stored) return stored.error().message();
        if (*stored && *x.effective_date > (*stored)->next_expected_date) patch.next_expected_date = x.effective_date;
      }
      auto r = update_income_recurrence(conn, user, x.income_id, patch);
      return r ? std::nullopt : std::optional(r.error().message());
    }
    std::optional<std::string> operator()(const AddPlannedEvent& x) {
      CreatePlannedEventInput in{x.name, x.kind, x.amount_cents, x.expected_date, x.category, std::nullopt};
      auto r = insert_planned_event(conn, user, in);
      return r ? std::nullopt : std::optional(r.error().message());
    }
    std::optional<std::string> operator()(const RemovePlannedEvent& x) {
      // Deleting has three outcomes: an error, false when nothing was removed, and true. Applying
      // a scenario passes over an unmatched removal silently, but here it must be reported,
      // because the user expects a lasting change.
      auto r = delete_planned_event(conn, user, x.event_id);
      if (!r) return r.error().message();
      if (!*r) return "planned event " + x.event_id + " not found";
      return std::nullopt;
    }
    // Refused without touching the database, as is a shutdown below; both exist only within a
    // projection.
    std::optional<std::string> operator()(const OverrideVariableSpend&) {
      return std::string(modification_type_text(ModificationType::override_variable_spend)) + kScenarioOnly;
    }
    std::optional<std::string> operator()(const Shutdown&) {
      return std::string(modification_type_text(ModificationType::shutdown)) + kScenarioOnly;
    }
  };
  return std::visit(Visitor{conn, user_id}, m.change);
}

}  // namespace

// The raw stored text is not among these keys. A client therefore sees an empty list when that
// text does not parse.
constexpr auto forecast_scenario_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("userId", x.user_id);
  f.required("name", x.name);
  f.optional("description", x.description);
  f.required("modifications", x.modifications);
  f.required("createdAt", x.created_at);
  f.required("updatedAt", x.updated_at);
};

json::Value to_json(const ForecastScenario& s) { return json::write_fields(s, forecast_scenario_fields); }

// Each take does nothing once an error is set, so the first failing column is the one reported;
// modifications_json is read first and so wins over the others. A list that does not parse is no
// error here: the scenario loads with no modifications and keeps its text beside them.
db::SqlResult<ForecastScenario> read_scenario_row(const db::Row& row) {
  const db::NamedRow r(row);
  ForecastScenario s;
  std::optional<db::SqlError> err;
  take(r.get<std::string>("modifications_json"), s.stored_modifications_json, err);
  take(r.get<std::string>("id"), s.id, err);
  take(r.get<int64_t>("user_id"), s.user_id, err);
  take(r.get<std::string>("name"), s.name, err);
  take(r.get<std::optional<std::string>>("description"), s.description, err);
  take(r.get<std::string>("created_at"), s.created_at, err);
  take(r.get<std::string>("updated_at"), s.updated_at, err);
  if (err) return std::unexpected(*err);
  // Parsed only after the error check, when the text is known to have been read.
  s.modifications = stored_modifications(s.stored_modifications_json);
  return s;
}

core::Result<std::vector<ForecastScenario>> list_scenarios(db::Connection& conn, int64_t user_id) {
  auto rows = conn.query_all(std::string("SELECT ") + kColumns + kListTail, {user_id}, read_scenario_row);
  if (!rows) return std::unexpected(db::to_status(rows.error()));
  return std::move(*rows);
}

// The outer result carries database errors, the inner optional a missing row. A scenario of
// another user counts as missing, since the query matches on both keys.
core::Result<std::optional<ForecastScenario>> get_scenario(db::Connection& conn, int64_t user_id, std::string_view id) {
  auto row = conn.query_optional(std::string("SELECT ") + kColumns + kGetTail, {user_id, id}, read_scenario_row);
  if (!row) return std::unexpected(db::to_status(row.error()));
  return std::move(*row);
}

core::Result<ForecastScenario> create_scenario(db::Connection& conn, int64_t user_id, const CreateScenarioInput& in) {
  // Trimmed before the check, so a name of nothing but white space is refused, and the trimmed
  // form is the one stored.
  const std::string name = transactions::trim_white_space(in.name);
  if (name.empty()) return std::unexpected(core::Status::invalid_input(kNameRequired));
  const std::string id = kIdPrefix + crypto::new_uuid_v4();
  // Taken once so that created_at and updated_at are equal on a new row.
  const std::string now = core::now_rfc3339_millis();
  auto ins = conn.execute(kInsertSql, {id, user_id, name, in.description, modifications_to_text(in.modifications), now, now});
  if (!ins) return std::unexpected(db::to_status(ins.error()));
  return read_back(conn, user_id, id);
}

// Reads the row, merges the patch over it and writes the whole set back. The read also gives an
// unknown id its not_found error before the name is checked.
core::Result<ForecastScenario> update_scenario(db::Connection& conn, int64_t user_id, std::string_view id,
                                               const UpdateScenarioInput& patch) {
  auto stored = get_scenario(conn, user_id, id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(core::Status::not_found(kScenarioEntity, std::string(id)));
  const ForecastScenario& s = **stored;
  // An omitted name falls back to the stored one, while an empty one in the patch is refused
  // rather than taken as "keep".
  const std::string name = transactions::trim_white_space(patch.name.value_or(s.name));
  if (name.empty()) return std::unexpected(core::Status::invalid_input(kNameRequired));
  // Without a new list the stored text stays, even one that no longer reads.
  const std::string list = patch.modifications ? modifications_to_text(*patch.modifications) : s.stored_modifications_json;
  // merged settles the description: kept when the patch leaves it out, cleared on null, replaced
  // otherwise.
  auto up = conn.execute(kUpdateSql, {name, patch.description.merged(s.description), list, core::now_rfc3339_millis(),
                                      user_id, id});
  if (!up) return std::unexpected(db::to_status(up.error()));
  return read_back(conn, user_id, id);
}

// Deleting a scenario that is not there is no error; it returns false, as the statement then
// affects no rows.
core::Result<bool> delete_scenario(db::Connection& conn, int64_t user_id, std::string_view id) {
  auto n = conn.execute(kDeleteSql, {user_id, id});
  if (!n) return std::unexpected(db::to_status(n.error()));
  return *n > 0;
}

// Each skipped entry carries the whole modification beside its reason, so a client can show or
// retry it without matching it back to the request.
json::Value to_json(const PromoteScenarioResult& r) {
  json::Value::Array skipped;
  for (const auto& s : r.skipped)
    skipped.push_back(json::ObjectWriter{}.field("modification", s.modification).field("reason", s.reason).done());
  return json::ObjectWriter{}.field("applied", r.applied).field("skipped", json::Value(std::move(skipped))).done();
}

// Works through the list in order and does not stop at a failure, so changes already applied stay
// in place. Each modification ends up in exactly one of the two lists: a disabled bill that is
// found followed by a shutdown gives one applied and one skipped. With two amounts for the same
// bill the later one stands.
PromoteScenarioResult promote_modifications(db::Connection& conn, int64_t user_id,
                                            std::span<const ScenarioModification> modifications) {
  PromoteScenarioResult out;
  for (const auto& m : modifications) {
    // promote_one gives a text only when the change was not made, so a value here means skipped.
    if (auto reason = promote_one(conn, user_id, m)) out.skipped.push_back({m, std::move(*reason)});
    else out.applied.push_back(m);
  }
  return out;
}

}  // namespace tobrink::services::forecast
