// What-if changes of the forecast inputs: ScenarioModification, one of eight kinds
// tagged by the key "type" (read wherever it stands in the object, written first and
// followed by the kind's keys, compact), the argument records of the saved-scenario
// commands and the stored form of a list (forecast_scenarios.modifications_json),
// which reads as an empty list when it no longer parses. Pure data.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "services/forecast/patch.hpp"
#include "services/forecast/planned.hpp"

namespace tobrink::services::forecast {

enum class ModificationType {
  disable_recurring_bill,
  adjust_recurring_bill,
  disable_income,
  adjust_income,
  add_planned_event,
  remove_planned_event,
  override_variable_spend,
  shutdown,
};

inline constexpr json::EnumText<ModificationType> kModificationTypeTexts[] = {
    {ModificationType::disable_recurring_bill, "disable_recurring_bill"},
    {ModificationType::adjust_recurring_bill, "adjust_recurring_bill"},
    {ModificationType::disable_income, "disable_income"},
    {ModificationType::adjust_income, "adjust_income"},
    {ModificationType::add_planned_event, "add_planned_event"},
    {ModificationType::remove_planned_event, "remove_planned_event"},
    {ModificationType::override_variable_spend, "override_variable_spend"},
    {ModificationType::shutdown, "shutdown"},
};
constexpr std::span<const json::EnumText<ModificationType>> json_enum_texts(ModificationType) {
  return kModificationTypeTexts;
}

struct DisableRecurringBill {
  std::string bill_id;
  friend bool operator==(const DisableRecurringBill&, const DisableRecurringBill&) = default;
};
struct AdjustRecurringBill {
  std::string bill_id;
  int64_t new_amount_cents = 0;
  friend bool operator==(const AdjustRecurringBill&, const AdjustRecurringBill&) = default;
};
struct DisableIncome {
  std::string income_id;
  friend bool operator==(const DisableIncome&, const DisableIncome&) = default;
};
struct AdjustIncome {
  std::string income_id;
  int64_t new_net_cents = 0;
  std::optional<std::string> effective_date;
  friend bool operator==(const AdjustIncome&, const AdjustIncome&) = default;
};
struct AddPlannedEvent {
  PlannedEventKind kind = PlannedEventKind::outflow;
  int64_t amount_cents = 0;
  std::string expected_date;
  std::string name;
  std::optional<std::string> category;
  friend bool operator==(const AddPlannedEvent&, const AddPlannedEvent&) = default;
};
struct RemovePlannedEvent {
  std::string event_id;
  friend bool operator==(const RemovePlannedEvent&, const RemovePlannedEvent&) = default;
};
struct OverrideVariableSpend {
  std::string category;
  int64_t new_p50_cents = 0;
  friend bool operator==(const OverrideVariableSpend&, const OverrideVariableSpend&) = default;
};
struct Shutdown {
  std::string start_date;
  int64_t days = 0;
  friend bool operator==(const Shutdown&, const Shutdown&) = default;
};

// The alternatives stand in the order of ModificationType.
struct ScenarioModification {
  std::variant<DisableRecurringBill, AdjustRecurringBill, DisableIncome, AdjustIncome, AddPlannedEvent,
               RemovePlannedEvent, OverrideVariableSpend, Shutdown>
      change;
  ModificationType type() const { return static_cast<ModificationType>(change.index()); }
  friend bool operator==(const ScenarioModification&, const ScenarioModification&) = default;
};

json::Value to_json(const ScenarioModification& m);
json::Status from_json(json::Input in, ScenarioModification& out);

// The type's text ("shutdown").
std::string_view modification_type_text(ModificationType t);

// The compact JSON array stored in modifications_json.
std::string modifications_to_text(std::span<const ScenarioModification> list);
// A stored text read back: none when it is not an array of modifications.
std::optional<std::vector<ScenarioModification>> modifications_from_text(std::string_view text);
// The same, an empty list when it does not read.
std::vector<ScenarioModification> stored_modifications(std::string_view text);

// A scenario to create: modifications absent means none; null is refused.
struct CreateScenarioInput {
  std::string name;
  std::optional<std::string> description;
  std::vector<ScenarioModification> modifications;
};
json::Status from_json(json::Input in, CreateScenarioInput& out);

// A patch: name and modifications keep on null, description clears on null.
struct UpdateScenarioInput {
  std::optional<std::string> name;
  Clearable<std::string> description;
  std::optional<std::vector<ScenarioModification>> modifications;
};
json::Status from_json(json::Input in, UpdateScenarioInput& out);

struct ShutdownTemplateArgs {
  std::string start_date;
  int64_t days = 30;  // absent or null: 30
};
json::Status from_json(json::Input in, ShutdownTemplateArgs& out);

}  // namespace tobrink::services::forecast
