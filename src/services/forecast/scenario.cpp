#include "services/forecast/scenario.hpp"

#include "core/json/text.hpp"
#include "core/json/write.hpp"

namespace tobrink::services::forecast {

namespace {

constexpr int64_t kDefaultShutdownDays = 30;

json::Status read_change(json::Input in, ModificationType type, ScenarioModification& out) {
  switch (type) {
    case ModificationType::disable_recurring_bill: {
      DisableRecurringBill m;
      json::ObjectReader r(in, "DisableRecurringBill");
      r.required("billId", m.bill_id);
      if (auto s = r.finish(); !s) return s;
      out.change = std::move(m);
      return {};
    }
    case ModificationType::adjust_recurring_bill: {
      AdjustRecurringBill m;
      json::ObjectReader r(in, "AdjustRecurringBill");
      r.required("billId", m.bill_id);
      r.required("newAmountCents", m.new_amount_cents);
      if (auto s = r.finish(); !s) return s;
      out.change = std::move(m);
      return {};
    }
    case ModificationType::disable_income: {
      DisableIncome m;
      json::ObjectReader r(in, "DisableIncome");
      r.required("incomeId", m.income_id);
      if (auto s = r.finish(); !s) return s;
      out.change = std::move(m);
      return {};
    }
    case ModificationType::adjust_income: {
      AdjustIncome m;
      json::ObjectReader r(in, "AdjustIncome");
      r.required("incomeId", m.income_id);
      r.required("newNetCents", m.new_net_cents);
      r.optional("effectiveDate", m.effective_date);
      if (auto s = r.finish(); !s) return s;
      out.change = std::move(m);
      return {};
    }
    case ModificationType::add_planned_event: {
      AddPlannedEvent m;
      json::ObjectReader r(in, "AddPlannedEvent");
      r.required("kind", m.kind);
      r.required("amountCents", m.amount_cents);
      r.required("expectedDate", m.expected_date);
      r.required("name", m.name);
      r.optional("category", m.category);
      if (auto s = r.finish(); !s) return s;
      out.change = std::move(m);
      return {};
    }
    case ModificationType::remove_planned_event: {
      RemovePlannedEvent m;
      json::ObjectReader r(in, "RemovePlannedEvent");
      r.required("eventId", m.event_id);
      if (auto s = r.finish(); !s) return s;
      out.change = std::move(m);
      return {};
    }
    case ModificationType::override_variable_spend: {
      OverrideVariableSpend m;
      json::ObjectReader r(in, "OverrideVariableSpend");
      r.required("category", m.category);
      r.required("newP50Cents", m.new_p50_cents);
      if (auto s = r.finish(); !s) return s;
      out.change = std::move(m);
      return {};
    }
    case ModificationType::shutdown: {
      Shutdown m;
      json::ObjectReader r(in, "Shutdown");
      r.required("startDate", m.start_date);
      r.required("days", m.days);
      if (auto s = r.finish(); !s) return s;
      out.change = std::move(m);
      return {};
    }
  }
  return {};
}

struct ChangeWriter {
  json::ObjectWriter& w;
  void operator()(const DisableRecurringBill& m) { w.field("billId", m.bill_id); }
  void operator()(const AdjustRecurringBill& m) { w.field("billId", m.bill_id).field("newAmountCents", m.new_amount_cents); }
  void operator()(const DisableIncome& m) { w.field("incomeId", m.income_id); }
  void operator()(const AdjustIncome& m) {
    w.field("incomeId", m.income_id).field("newNetCents", m.new_net_cents).field("effectiveDate", m.effective_date);
  }
  void operator()(const AddPlannedEvent& m) {
    w.field("kind", m.kind)
        .field("amountCents", m.amount_cents)
        .field("expectedDate", m.expected_date)
        .field("name", m.name)
        .field("category", m.category);
  }
  void operator()(const RemovePlannedEvent& m) { w.field("eventId", m.event_id); }
  void operator()(const OverrideVariableSpend& m) { w.field("category", m.category).field("newP50Cents", m.new_p50_cents); }
  void operator()(const Shutdown& m) { w.field("startDate", m.start_date).field("days", m.days); }
};

}  // namespace

std::string_view modification_type_text(ModificationType t) { return json::enum_text(kModificationTypeTexts, t); }

json::Value to_json(const ScenarioModification& m) {
  json::ObjectWriter w;
  w.field("type", m.type());
  std::visit(ChangeWriter{w}, m.change);
  return w.done();
}

json::Status from_json(json::Input in, ScenarioModification& out) {
  // The tag first, wherever it stands; the kind's own keys then, the tag among the
  // keys the kind ignores.
  ModificationType type{};
  {
    json::ObjectReader r(in, "ScenarioModification");
    r.required("type", type);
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

std::optional<std::vector<ScenarioModification>> modifications_from_text(std::string_view text) {
  auto list = json::from_text<std::vector<ScenarioModification>>(text);
  if (!list) return std::nullopt;
  return std::move(*list);
}

std::vector<ScenarioModification> stored_modifications(std::string_view text) {
  return modifications_from_text(text).value_or(std::vector<ScenarioModification>{});
}

json::Status from_json(json::Input in, CreateScenarioInput& out) {
  json::ObjectReader r(in, "CreateScenarioInput");
  r.required("name", out.name);
  r.optional("description", out.description);
  r.defaulted("modifications", out.modifications);
  return r.finish();
}

json::Status from_json(json::Input in, UpdateScenarioInput& out) {
  json::ObjectReader r(in, "UpdateScenarioInput");
  r.optional("name", out.name);
  r.defaulted("description", out.description, read_clearable<std::string>);
  r.optional("modifications", out.modifications);
  return r.finish();
}

json::Status from_json(json::Input in, ShutdownTemplateArgs& out) {
  json::ObjectReader r(in, "ShutdownTemplateArgs");
  r.required("startDate", out.start_date);
  std::optional<int64_t> days;
  r.optional("days", days);
  if (auto s = r.finish(); !s) return s;
  out.days = days.value_or(kDefaultShutdownDays);
  return {};
}

}  // namespace tobrink::services::forecast
