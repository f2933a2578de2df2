#include "services/forecast/planned.hpp"

#include <algorithm>
#include <set>

#include "core/clock.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "crypto/random.hpp"
#include "db/named_row.hpp"
#include "db/row_read.hpp"
#include "services/forecast/date_shape.hpp"
#include "services/transactions/ledger_store.hpp"
#include "services/transactions/overlay_store.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::forecast {

namespace {

constexpr const char* kIdPrefix = "pe_";
constexpr const char* kEventEntity = "planned event";
constexpr const char* kTransactionEntity = "transaction";
constexpr const char* kNameRequired = "planned-event name required";
constexpr const char* kNegativeAmount = "amount_cents must be non-negative; kind determines direction";
constexpr const char* kDateField = "expected_date";
constexpr const char* kUnknownKindPrefix = "invalid state: unknown planned event kind: ";

constexpr const char* kColumns =
    "id, user_id, name, kind, amount_cents, expected_date, category, notes, realized_transaction_id, created_at, "
    "updated_at";
constexpr const char* kListAllTail = " FROM planned_events WHERE user_id = ?1 ORDER BY expected_date ASC";
constexpr const char* kListOpenTail =
    " FROM planned_events WHERE user_id = ?1 AND realized_transaction_id IS NULL ORDER BY expected_date ASC";
constexpr const char* kGetTail = " FROM planned_events WHERE user_id = ?1 AND id = ?2";
constexpr const char* kInsertSql =
    "INSERT INTO planned_events (id, user_id, name, kind, amount_cents, expected_date, category, notes, "
    "realized_transaction_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, ?9, ?10)";
constexpr const char* kUpdateSql =
    "UPDATE planned_events SET name = ?1, kind = ?2, amount_cents = ?3, expected_date = ?4, category = ?5, "
    "notes = ?6, updated_at = ?7 WHERE user_id = ?8 AND id = ?9";
constexpr const char* kDeleteSql = "DELETE FROM planned_events WHERE user_id = ?1 AND id = ?2";
constexpr const char* kRealizeSql =
    "UPDATE planned_events SET realized_transaction_id = ?1, updated_at = ?2 WHERE user_id = ?3 AND id = ?4";

constexpr double kMaxRelativeGap = 0.1;
constexpr int64_t kMaxDaysApart = 7;
constexpr double kGapWeight = 10.0;

std::string_view kind_text(PlannedEventKind k) { return json::enum_text(kPlannedEventKindTexts, k); }

core::Result<PlannedEvent> read_back(db::Connection& conn, int64_t user_id, std::string_view id) {
  auto row = get_planned_event(conn, user_id, id);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(core::Status::not_found(kEventEntity, std::string(id)));
  return std::move(**row);
}

}  // namespace

// ---- JSON ----

// What an event and the input creating it share, in wire order.
constexpr auto planned_event_terms_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  f.required("kind", x.kind);
  f.required("amountCents", x.amount_cents);
  f.required("expectedDate", x.expected_date);
  f.optional("category", x.category);
  f.optional("notes", x.notes);
};

constexpr auto planned_event_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("userId", x.user_id);
  planned_event_terms_fields(x, f);
  f.optional("realizedTransactionId", x.realized_transaction_id);
  f.required("createdAt", x.created_at);
  f.required("updatedAt", x.updated_at);
};

json::Value to_json(const PlannedEvent& e) { return json::write_fields(e, planned_event_fields); }

json::Status from_json(json::Input in, PlannedEvent& out) {
  return json::read_fields(in, out, "PlannedEvent", planned_event_fields);
}

json::Status from_json(json::Input in, CreatePlannedEventInput& out) {
  return json::read_fields(in, out, "CreatePlannedEventInput", planned_event_terms_fields,
                           json::ObjectReader::Form::object_or_array);
}

constexpr auto update_planned_event_fields = [](auto& x, auto& f) {
  f.optional("name", x.name);
  f.optional("kind", x.kind);
  f.optional("amountCents", x.amount_cents);
  f.optional("expectedDate", x.expected_date);
  f.defaulted("category", x.category, read_clearable<std::string>);
  f.defaulted("notes", x.notes, read_clearable<std::string>);
};

json::Status from_json(json::Input in, UpdatePlannedEventInput& out) {
  return json::read_fields(in, out, "UpdatePlannedEventInput", update_planned_event_fields,
                           json::ObjectReader::Form::object_or_array);
}

constexpr auto realization_txn_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("date", x.date);
  f.required("amountCents", x.amount_cents);
  f.optional("category", x.category);
};

json::Status from_json(json::Input in, RealizationTxn& out) {
  return json::read_fields(in, out, "RealizationTxn", realization_txn_fields,
                           json::ObjectReader::Form::object_or_array);
}

constexpr auto find_realizations_args_fields = [](auto& x, auto& f) {
  f.required("transactions", x.transactions);
  f.defaulted_nullable("includeRealized", x.include_realized);
};

json::Status from_json(json::Input in, FindRealizationsArgs& out) {
  return json::read_fields(in, out, "FindRealizationsArgs", find_realizations_args_fields,
                           json::ObjectReader::Form::object_or_array);
}

json::Value to_json(const RealizationMatch& m) {
  return json::ObjectWriter{}.field("eventId", m.event_id).field("transactionId", m.transaction_id).done();
}

// ---- rows ----

db::SqlResult<PlannedEvent> map_planned_event_row(const db::Row& row) {
  const db::NamedRow r(row);
  PlannedEvent e;
  std::optional<db::SqlError> err;
  std::string kind;
  take(r.get<std::string>("id"), e.id, err);
  take(r.get<int64_t>("user_id"), e.user_id, err);
  take(r.get<std::string>("name"), e.name, err);
  take(r.get<std::string>("kind"), kind, err);
  take(r.get<int64_t>("amount_cents"), e.amount_cents, err);
  take(r.get<std::string>("expected_date"), e.expected_date, err);
  take(r.get<std::optional<std::string>>("category"), e.category, err);
  take(r.get<std::optional<std::string>>("notes"), e.notes, err);
  take(r.get<std::optional<std::string>>("realized_transaction_id"), e.realized_transaction_id, err);
  take(r.get<std::string>("created_at"), e.created_at, err);
  take(r.get<std::string>("updated_at"), e.updated_at, err);
  if (err) return std::unexpected(*err);
  auto k = json::enum_from_text(kPlannedEventKindTexts, kind);
  if (!k) return std::unexpected(db::conversion_error(kUnknownKindPrefix + kind));
  e.kind = *k;
  return e;
}

core::Result<std::vector<PlannedEvent>> list_planned_events(db::Connection& conn, int64_t user_id,
                                                            bool include_realized) {
  auto rows = conn.query_all(std::string("SELECT ") + kColumns + (include_realized ? kListAllTail : kListOpenTail),
                             {user_id}, map_planned_event_row);
  if (!rows) return std::unexpected(db::to_status(rows.error()));
  return std::move(*rows);
}

core::Result<std::optional<PlannedEvent>> get_planned_event(db::Connection& conn, int64_t user_id,
                                                            std::string_view id) {
  auto row = conn.query_optional(std::string("SELECT ") + kColumns + kGetTail, {user_id, id}, map_planned_event_row);
  if (!row) return std::unexpected(db::to_status(row.error()));
  return std::move(*row);
}

core::Result<void> validate_planned_event(std::string_view name, int64_t amount_cents, std::string_view expected_date) {
  if (transactions::trim_white_space(name).empty()) return std::unexpected(core::Status::invalid_input(kNameRequired));
  if (amount_cents < 0) return std::unexpected(core::Status::invalid_input(kNegativeAmount));
  return check_ymd_shape(expected_date, kDateField);
}

core::Result<PlannedEvent> insert_planned_event(db::Connection& conn, int64_t user_id,
                                                const CreatePlannedEventInput& in) {
  if (auto v = validate_planned_event(in.name, in.amount_cents, in.expected_date); !v) return std::unexpected(v.error());
  const std::string id = kIdPrefix + crypto::new_uuid_v4();
  const std::string now = core::now_rfc3339_millis();
  auto ins = conn.execute(kInsertSql, {id, user_id, transactions::trim_white_space(in.name), kind_text(in.kind),
                                       in.amount_cents, in.expected_date, in.category, in.notes, now, now});
  if (!ins) return std::unexpected(db::to_status(ins.error()));
  return read_back(conn, user_id, id);
}

core::Result<PlannedEvent> update_planned_event(db::Connection& conn, int64_t user_id, std::string_view id,
                                                const UpdatePlannedEventInput& in) {
  auto stored = get_planned_event(conn, user_id, id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(core::Status::not_found(kEventEntity, std::string(id)));
  const PlannedEvent& s = **stored;
  const std::string name = in.name.value_or(s.name);
  const int64_t amount = in.amount_cents.value_or(s.amount_cents);
  const std::string date = in.expected_date.value_or(s.expected_date);
  if (auto v = validate_planned_event(name, amount, date); !v) return std::unexpected(v.error());
  auto up = conn.execute(kUpdateSql, {transactions::trim_white_space(name), kind_text(in.kind.value_or(s.kind)), amount,
                                      date, in.category.merged(s.category), in.notes.merged(s.notes),
                                      core::now_rfc3339_millis(), user_id, id});
  if (!up) return std::unexpected(db::to_status(up.error()));
  return read_back(conn, user_id, id);
}

core::Result<bool> delete_planned_event(db::Connection& conn, int64_t user_id, std::string_view id) {
  auto stored = get_planned_event(conn, user_id, id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return false;
  const std::string now = core::now_rfc3339_millis();
  auto tx = conn.transaction();
  if (!tx) return std::unexpected(db::to_status(tx.error()));
  if (auto c = transactions::unlink_planned_event_transactions(conn, user_id, id, now); !c)
    return std::unexpected(c.error());
  auto d = conn.execute(kDeleteSql, {user_id, id});
  if (!d) return std::unexpected(db::to_status(d.error()));
  if (auto c = tx->commit(); !c) return std::unexpected(db::to_status(c.error()));
  return *d > 0;
}

core::Result<void> realize_planned_event(db::Connection& conn, int64_t user_id, std::string_view event_id,
                                         std::string_view transaction_id) {
  auto stored = get_planned_event(conn, user_id, event_id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(core::Status::not_found(kEventEntity, std::string(event_id)));
  auto owner = transactions::transaction_owner(conn, transaction_id);
  if (!owner) return std::unexpected(owner.error());
  if (!*owner || **owner != user_id)
    return std::unexpected(core::Status::not_found(kTransactionEntity, std::string(transaction_id)));

  const std::string now = core::now_rfc3339_millis();
  auto tx = conn.transaction();
  if (!tx) return std::unexpected(db::to_status(tx.error()));
  if (auto c = transactions::unlink_planned_event_transactions(conn, user_id, event_id, now); !c)
    return std::unexpected(c.error());
  if (auto u = conn.execute(kRealizeSql, {transaction_id, now, user_id, event_id}); !u)
    return std::unexpected(db::to_status(u.error()));
  if (auto l = transactions::link_transaction_planned_event(conn, transaction_id, event_id, now); !l)
    return std::unexpected(l.error());
  if (auto c = tx->commit(); !c) return std::unexpected(db::to_status(c.error()));
  return {};
}

// ---- matching ----

std::vector<RealizationMatch> find_realizations(std::span<const PlannedEvent> events,
                                                std::span<const RealizationTxn> transactions) {
  struct Candidate {
    double score;
    std::size_t event;
    std::size_t txn;
  };
  std::vector<std::optional<core::dates::Day>> txn_days;
  txn_days.reserve(transactions.size());
  for (const auto& t : transactions) txn_days.push_back(core::dates::parse_ymd_calendar(t.date));

  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const PlannedEvent& e = events[i];
    if (e.realized_transaction_id) continue;
    const auto event_day = core::dates::parse_ymd_calendar(e.expected_date);
    for (std::size_t j = 0; j < transactions.size(); ++j) {
      const RealizationTxn& t = transactions[j];
      const bool direction = e.kind == PlannedEventKind::outflow ? t.amount_cents > 0 : t.amount_cents < 0;
      if (!direction) continue;
      const __int128 magnitude = t.amount_cents < 0 ? -static_cast<__int128>(t.amount_cents) : t.amount_cents;
      __int128 diff = static_cast<__int128>(e.amount_cents) - magnitude;
      if (diff < 0) diff = -diff;
      const double gap = e.amount_cents != 0 ? static_cast<double>(diff) / static_cast<double>(e.amount_cents) : 0.0;
      if (e.amount_cents > 0 && gap > kMaxRelativeGap) continue;
      if (!event_day || !txn_days[j]) continue;
      int64_t days = (*txn_days[j] - *event_day).count();
      if (days < 0) days = -days;
      if (days > kMaxDaysApart) continue;
      if (e.category && t.category && *e.category != *t.category) continue;
      const double score = static_cast<double>(days) + (e.amount_cents != 0 ? kGapWeight * gap : 0.0);
      candidates.push_back({score, i, j});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score < b.score; });

  std::vector<RealizationMatch> matches;
  std::set<std::string_view> events_taken, txns_taken;
  for (const auto& c : candidates) {
    const std::string& event_id = events[c.event].id;
    const std::string& txn_id = transactions[c.txn].id;
    if (events_taken.contains(event_id) || txns_taken.contains(txn_id)) continue;
    events_taken.insert(event_id);
    txns_taken.insert(txn_id);
    matches.push_back({event_id, txn_id});
  }
  return matches;
}

}  // namespace tobrink::services::forecast
