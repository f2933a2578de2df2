/*
 * Converts what-if modifications and the scenario commands' arguments between JSON and structs.
 * Each kind has one generic field list that serves both directions: read_as runs it with a reader,
 * ChangeWriter with a writer, so a key added to a list is read and written alike. Reading goes
 * over the same input twice, once for the tag and once for the keys of the kind it names. The
 * stored text of a list is built from the same per-item converters, so a changed key also changes
 * what stored rows must contain.
 */
#include "services/forecast/scenario.hpp"

#include "core/json/fields.hpp"
#include "core/json/text.hpp"

namespace tobrink::services::forecast {

namespace {

// Each kind's own keys, in wire order.
constexpr auto disable_recurring_bill_fields = [](auto& x, auto& f) { f.required("billId", x.bill_id); };
constexpr auto adjust_recurring_bill_fields = [](auto& x, auto& f) {
  f.required("billId", x.bill_id);
  f.required("newAmountCents", x.new_amount_cents);
};
constexpr auto disable_income_fields = [](auto& x, auto& f) { f.required("incomeId", x.income_id); };
// The date is optional on the wire; without it an adjustment changes the amount and leaves the
// schedule alone.
constexpr auto adjust_income_fields = [](auto& x, auto& f) {
  f.required("incomeId", x.income_id);
  f.required("newNetCents", x.new_net_cents);
  f.optional("effectiveDate", x.effective_date);
};
constexpr auto add_planned_event_fields = [](auto& x, auto& f) {
  f.required("kind", x.kind);
  f.required("amountCents", x.amount_cents);
  f.required("expectedDate", x.expected_date);
  f.required("name", x.name);
  f.optional("category", x.category);
};
constexpr auto remove_planned_event_fields = [](auto& x, auto& f) { f.required("eventId", x.event_id); };
constexpr auto override_variable_spend_fields = [](auto& x, auto& f) {
  f.required("category", x.category);
  f.required("newP50Cents", x.new_p50_cents);
};
constexpr auto shutdown_fields = [](auto& x, auto& f) {
  f.required("startDate", x.start_date);
  f.required("days", x.days);
};

// The kind is read into a fresh M and moved into the variant only on success, so a failed read
// leaves out.change as it was.
template <typename M, typename Fields>
json::Status read_as(json::Input in, std::string_view record, Fields fields, ScenarioModification& out) {
  M m;
  if (auto s = json::read_fields(in, m, record, fields); !s) return s;
  out.change = std::move(m);
  return {};
}

// Turns the tag, known only at run time, into the struct type that read_as needs at compile time.
// The switch has no default, so a compiler that warns on unhandled enumerators can point here when
// a kind is added.
json::Status read_change(json::Input in, ModificationType type, ScenarioModification& out) {
  using T = ModificationType;
  switch (type) {
    case T::disable_recurring_bill:
      return read_as<DisableRecurringBill>(in, "DisableRecurringBill", disable_recurring_bill_fields, out);
    case T::adjust_recurring_bill:
      return read_as<AdjustRecurringBill>(in, "AdjustRecurringBill", adjust_recurring_bill_fields, out);
    case T::disable_income: return read_as<DisableIncome>(in, "DisableIncome", disable_income_fields, out);
    case T::adjust_income: return read_as<AdjustIncome>(in, "AdjustIncome", adjust_income_fields, out);
    case T::add_planned_event: return read_as<AddPlannedEvent>(in, "AddPlannedEvent", add_planned_event_fields, out);
    case T::remove_planned_event:
      return read_as<RemovePlannedEvent>(in, "RemovePlannedEvent", remove_planned_event_fields, out);
    case T::override_variable_spend:
      return read_as<OverrideVariableSpend>(in, "OverrideVariableSpend", override_variable_spend_fields, out);
    case T::shutdown: return read_as<Shutdown>(in, "Shutdown", shutdown_fields, out);
  }
  return {};
}

// One overload per alternative and no catch-all: a kind added to the variant does not compile in
// to_json until it has a writer here.
struct ChangeWriter {
  json::FieldWriter& f;
  void operator()(const DisableRecurringBill& m) { disable_recurring_bill_fields(m, f); }
  void operator()(const AdjustRecurringBill& m) { adjust_recurring_bill_fields(m, f); }
  void operator()(const DisableIncome& m) { disable_income_fields(m, f); }
  void operator()(const AdjustIncome& m) { adjust_income_fields(m, f); }
  void operator()(const AddPlannedEvent& m) { add_planned_event_fields(m, f); }
  void operator()(const RemovePlannedEvent& m) { remove_planned_event_fields(m, f); }
  void operator()(const OverrideVariableSpend& m) { override_variable_spend_fields(m, f); }
  void operator()(const Shutdown& m) { shutdown_fields(m, f); }
};

}  // namespace

std::string_view modification_type_text(ModificationType t) { return json::enum_text(kModificationTypeTexts, t); }

json::Value to_json(const ScenarioModification& m) {
  json::ObjectWriter w;
  // The tag comes from the variant's index, so the alternatives and the enumerators must be
  // reordered together: Shutdown is index 7, which is ModificationType::shutdown.
  w.field("type", m.type());
  json::FieldWriter f(w);
  // This writer appends to the object already holding the tag, which is what keeps "type" ahead of
  // the kind's keys.
  std::visit(ChangeWriter{f}, m.change);
  return w.done();
}

json::Status from_json(json::Input in, ScenarioModification& out) {
  // The tag first, wherever it stands; the kind's own keys then, the tag among the
  // keys the kind ignores.
  ModificationType type{};
  {
    json::ObjectReader r(in, "ScenarioModification");
    r.required("type", type);
    // A bad tag ends the read here, before a kind is chosen; otherwise the zero value of type
    // would pass for disable_recurring_bill.
    if (auto s = r.finish(); !s) return s;
  }
  return read_change(in, type, out);
}

std::string modifications_to_text(std::span<const ScenarioModification> list) {
  json::Value::Array items;
  items.reserve(list.size());
  for (const auto& m : list) items.push_back(to_json(m));
  return json::dump(json::Value(std::move(items)));
}

// The parse error is dropped: callers learn that the text did not read, but not why.
std::optional<std::vector<ScenarioModification>> modifications_from_text(std::string_view text) {
  auto list = json::from_text<std::vector<ScenarioModification>>(text);
  if (!list) return std::nullopt;
  return std::move(*list);
}

// The result cannot tell a stored empty list from a text that failed to read. A caller that writes
// the row back must therefore keep the original text, as update_scenario does.
std::vector<ScenarioModification> stored_modifications(std::string_view text) {
  return modifications_from_text(text).value_or(std::vector<ScenarioModification>{});
}

constexpr auto create_scenario_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  f.optional("description", x.description);
  f.defaulted("modifications", x.modifications);
};

json::Status from_json(json::Input in, CreateScenarioInput& out) {
  return json::read_fields(in, out, "CreateScenarioInput", create_scenario_fields);
}

constexpr auto update_scenario_fields = [](auto& x, auto& f) {
  f.optional("name", x.name);
  // Needs its own reader because three cases must stay apart: absent, null and a text. The plain
  // optionals around it hold only two, so there null and absent fall together.
  f.defaulted("description", x.description, read_clearable<std::string>);
  f.optional("modifications", x.modifications);
};

json::Status from_json(json::Input in, UpdateScenarioInput& out) {
  return json::read_fields(in, out, "UpdateScenarioInput", update_scenario_fields);
}

constexpr auto shutdown_template_args_fields = [](auto& x, auto& f) {
  f.required("startDate", x.start_date);
  // The default is the member initializer in the struct, so changing the 30 there is enough.
  f.defaulted_nullable("days", x.days);
};

json::Status from_json(json::Input in, ShutdownTemplateArgs& out) {
  return json::read_fields(in, out, "ShutdownTemplateArgs", shutdown_template_args_fields);
}

}  // namespace tobrink::services::forecast
