// What one twin calculator returns: ComponentResult, with its explanation trace
// (CalcTrace and its inputs, steps and output), keyed by TwinComponentKind in the
// component map of the outputs and in a snapshot's methodology versions. Writers give
// compact JSON with the members in declaration order and absent optional members left
// out; readers take the object form or the positional array form (trailing optional
// members may be left off), refuse a repeated member, and refuse unknown enum texts.
// Plain value types; safe on any thread.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"

namespace tobrink::services::twin {

enum class TwinComponentKind { pension, tsp, fehb_in_retirement, social_security };
inline constexpr json::EnumText<TwinComponentKind> kTwinComponentKindTexts[] = {
    {TwinComponentKind::pension, "pension"},
    {TwinComponentKind::tsp, "tsp"},
    {TwinComponentKind::fehb_in_retirement, "fehbInRetirement"},
    {TwinComponentKind::social_security, "socialSecurity"},
};
constexpr std::span<const json::EnumText<TwinComponentKind>> json_enum_texts(TwinComponentKind) {
  return kTwinComponentKindTexts;
}
inline constexpr TwinComponentKind kAllTwinComponentKinds[] = {
    TwinComponentKind::pension, TwinComponentKind::tsp, TwinComponentKind::fehb_in_retirement,
    TwinComponentKind::social_security};

enum class CalcTraceModule {
  pension_fers,
  pension_fers_special,
  pension_fsps,
  pension_csrs,
  pension_csrs_offset,
  pension_unknown,
  tsp_projection,
  fehb_in_retirement_subsidy,
  social_security_pia_pv,
};
inline constexpr json::EnumText<CalcTraceModule> kCalcTraceModuleTexts[] = {
    {CalcTraceModule::pension_fers, "pension.fers"},
    {CalcTraceModule::pension_fers_special, "pension.fers_special"},
    {CalcTraceModule::pension_fsps, "pension.fsps"},
    {CalcTraceModule::pension_csrs, "pension.csrs"},
    {CalcTraceModule::pension_csrs_offset, "pension.csrs_offset"},
    {CalcTraceModule::pension_unknown, "pension.unknown"},
    {CalcTraceModule::tsp_projection, "tsp.projection"},
    {CalcTraceModule::fehb_in_retirement_subsidy, "fehb.in_retirement_subsidy"},
    {CalcTraceModule::social_security_pia_pv, "social_security.pia_pv"},
};
constexpr std::span<const json::EnumText<CalcTraceModule>> json_enum_texts(CalcTraceModule) {
  return kCalcTraceModuleTexts;
}

struct CalcTraceInput {
  std::string name;
  json::Value value;  // any JSON value, null included
  std::string source;
  std::optional<std::string> provenance_ref;
  friend bool operator==(const CalcTraceInput&, const CalcTraceInput&) = default;
};

struct CalcTraceStep {
  std::string description;
  std::optional<std::string> expression;
  std::optional<int64_t> result_cents;
  std::optional<std::string> result_text;
  friend bool operator==(const CalcTraceStep&, const CalcTraceStep&) = default;
};

struct CalcTraceOutput {
  int64_t value_cents = 0;
  std::string unit;
  std::string description;
  friend bool operator==(const CalcTraceOutput&, const CalcTraceOutput&) = default;
};

struct CalcTrace {
  CalcTraceModule module = CalcTraceModule::pension_fers;
  std::string methodology_version;
  std::vector<CalcTraceInput> inputs;
  std::vector<CalcTraceStep> steps;
  CalcTraceOutput output;
  std::optional<bool> reduced_fidelity;
  std::optional<std::string> notes;
  friend bool operator==(const CalcTrace&, const CalcTrace&) = default;
};

struct ComponentResult {
  bool available = false;
  int64_t value_cents = 0;
  std::optional<std::string> methodology_version;
  std::optional<CalcTrace> calc_trace;
  std::vector<std::string> missing_inputs;
  friend bool operator==(const ComponentResult&, const ComponentResult&) = default;
};

// Ordered by the kind's declaration order, as every writer lists them.
using ComponentMap = std::map<TwinComponentKind, ComponentResult>;
using MethodologyVersions = std::map<TwinComponentKind, std::optional<std::string>>;

json::Value to_json(const CalcTraceInput& v);  // objects inside "value" sorted by key
json::Value to_json(const CalcTraceStep& v);
json::Value to_json(const CalcTraceOutput& v);
json::Value to_json(const CalcTrace& v);
json::Value to_json(const ComponentResult& v);
json::Value component_map_value(const ComponentMap& map);
json::Value methodology_versions_value(const MethodologyVersions& map);
std::string write_methodology_versions(const MethodologyVersions& map);

json::Status from_json(json::Input in, CalcTraceInput& out);
json::Status from_json(json::Input in, CalcTraceStep& out);
json::Status from_json(json::Input in, CalcTraceOutput& out);
json::Status from_json(json::Input in, CalcTrace& out);
json::Status from_json(json::Input in, ComponentResult& out);
// An object keyed by kind texts; an unknown key refuses the whole map.
json::Status read_component_map(json::Input in, ComponentMap& out);
json::Status read_methodology_versions(json::Input in, MethodologyVersions& out);
json::Result<MethodologyVersions> read_methodology_versions_text(std::string_view text);

// The version of each of the four kinds taken from the components (none where a
// component is missing or carries no version).
MethodologyVersions methodology_versions_of(const ComponentMap& components);

}  // namespace tobrink::services::twin
