/*
 * Turns calculator results and their traces into JSON and back. Most records are described once,
 * by a field list that both write_fields and read_fields apply, so the two directions share names
 * and order. The maps keyed by component kind are written member by member and read through
 * read_kind_keyed, which translates the key and passes the entry to a callback.
 */
#include "services/twin/component.hpp"

#include <algorithm>

#include "core/json/fields.hpp"
#include "core/json/json.hpp"
#include "services/twin/canonical_json.hpp"

namespace tobrink::services::twin {

namespace {

// A copy whose objects list their members in key byte order, at every depth.
json::Value sorted_keys(const json::Value& v) {
  // Array items keep their order, since it carries meaning; only objects nested in them are
  // sorted.
  if (v.is_array()) {
    json::Value::Array items;
    for (const auto& item : v.as_array()) items.push_back(sorted_keys(item));
    return json::Value(std::move(items));
  }
  if (!v.is_object()) return v;
  json::Value::Object members;
  for (const auto& [k, m] : v.as_object()) members.emplace_back(k, sorted_keys(m));
  // The stable sort leaves members with equal keys in their original order, so the result stays
  // deterministic.
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return json::Value(std::move(members));
}

// Stops at the first unknown key or the first error from on_entry and returns that error. An empty
// object succeeds without calling on_entry.
template <typename Fn>
json::Status read_kind_keyed(json::Input in, Fn&& on_entry) {
  if (!in->is_object()) return std::unexpected(json::invalid_type(in.value(), "a map"));
  for (const auto& [key, value] : in->as_object()) {
    auto kind = json::enum_from_text(kTwinComponentKindTexts, key);
    if (!kind) return std::unexpected(kind.error());
    if (auto s = on_entry(*kind, in.at(value)); !s) return s;
  }
  return {};
}

}  // namespace

namespace {

// In these lists the order is that of the written members and also the positions of the array
// form. Moving a member, or inserting one before others, changes how existing arrays are read.
constexpr auto calc_trace_input_fields = [](auto& x, auto& f) {
  f.required("name", x.name);
  // The value may be any JSON, so its objects are sorted on writing; equal values then give equal
  // text whatever order they were built in.
  f.required("value", x.value, json::read<json::Value>, sorted_keys);
  f.required("source", x.source);
  f.defaulted_sparse("provenanceRef", x.provenance_ref);
};

constexpr auto calc_trace_step_fields = [](auto& x, auto& f) {
  f.required("description", x.description);
  f.defaulted_sparse("expression", x.expression);
  f.defaulted_sparse("resultCents", x.result_cents);
  f.defaulted_sparse("resultText", x.result_text);
};

constexpr auto calc_trace_output_fields = [](auto& x, auto& f) {
  f.required("valueCents", x.value_cents);
  f.required("unit", x.unit);
  f.required("description", x.description);
};

constexpr auto calc_trace_fields = [](auto& x, auto& f) {
  f.required("module", x.module);
  f.required("methodologyVersion", x.methodology_version);
  f.required("inputs", x.inputs);
  f.required("steps", x.steps);
  f.required("output", x.output);
  f.defaulted_sparse("reducedFidelity", x.reduced_fidelity);
  f.defaulted_sparse("notes", x.notes);
};

// calcTrace comes before methodologyVersion here, although the struct declares them the other way
// round. This list decides the JSON order.
constexpr auto component_result_fields = [](auto& x, auto& f) {
  f.required("available", x.available);
  f.required("valueCents", x.value_cents);
  f.sparse("calcTrace", x.calc_trace);
  f.sparse("methodologyVersion", x.methodology_version);
  f.required("missingInputs", x.missing_inputs);
};

// Shared by the five from_json readers below, so they accept the same two forms.
constexpr auto kComponentForms = json::ObjectReader::Form::object_or_array;

}  // namespace

json::Value to_json(const CalcTraceInput& v) { return json::write_fields(v, calc_trace_input_fields); }
json::Value to_json(const CalcTraceStep& v) { return json::write_fields(v, calc_trace_step_fields); }
json::Value to_json(const CalcTraceOutput& v) { return json::write_fields(v, calc_trace_output_fields); }
json::Value to_json(const CalcTrace& v) { return json::write_fields(v, calc_trace_fields); }
json::Value to_json(const ComponentResult& v) { return json::write_fields(v, component_result_fields); }

// The map iterates by enum value, so the output order does not depend on the order in which
// components were added.
json::Value component_map_value(const ComponentMap& map) {
  json::Value out = json::Value::object();
  for (const auto& [kind, result] : map)
    out.push_member(std::string(json::enum_text(kTwinComponentKindTexts, kind)), to_json(result));
  return out;
}

// A kind without a version still gets its member, unlike the sparse members of the records.
json::Value methodology_versions_value(const MethodologyVersions& map) {
  json::Value out = json::Value::object();
  for (const auto& [kind, version] : map)
    out.push_member(std::string(json::enum_text(kTwinComponentKindTexts, kind)), json::to_value(version));
  return out;
}

std::string write_methodology_versions(const MethodologyVersions& map) {
  return dump_twin_json(methodology_versions_value(map));
}

json::Status from_json(json::Input in, CalcTraceInput& out) {
  return json::read_fields(in, out, "CalcTraceInput", calc_trace_input_fields, kComponentForms);
}
json::Status from_json(json::Input in, CalcTraceStep& out) {
  return json::read_fields(in, out, "CalcTraceStep", calc_trace_step_fields, kComponentForms);
}
json::Status from_json(json::Input in, CalcTraceOutput& out) {
  return json::read_fields(in, out, "CalcTraceOutput", calc_trace_output_fields, kComponentForms);
}
json::Status from_json(json::Input in, CalcTrace& out) {
  return json::read_fields(in, out, "CalcTrace", calc_trace_fields, kComponentForms);
}
json::Status from_json(json::Input in, ComponentResult& out) {
  return json::read_fields(in, out, "ComponentResult", component_result_fields, kComponentForms);
}

json::Status read_component_map(json::Input in, ComponentMap& out) {
  ComponentMap map;
  auto s = read_kind_keyed(in, [&](TwinComponentKind kind, json::Input value) -> json::Status {
    ComponentResult result;
    if (auto r = json::read(value, result); !r) return r;
    map[kind] = std::move(result);  // a repeated kind: the later entry wins
    return {};
  });
  if (!s) return s;
  // Reached only after all entries were read; on failure the caller's map keeps its former
  // content.
  out = std::move(map);
  return {};
}

json::Status read_methodology_versions(json::Input in, MethodologyVersions& out) {
  MethodologyVersions map;
  auto s = read_kind_keyed(in, [&](TwinComponentKind kind, json::Input value) -> json::Status {
    // Optional, so that a kind can be listed without having a version, as methodology_versions_of
    // produces.
    std::optional<std::string> version;
    if (auto r = json::read(value, version); !r) return r;
    map[kind] = std::move(version);
    return {};
  });
  if (!s) return s;
  out = std::move(map);
  return {};
}

// A syntax error and a refused map are both returned as the error of the result, never as a partly
// filled map.
json::Result<MethodologyVersions> read_methodology_versions_text(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  MethodologyVersions out;
  if (auto s = read_methodology_versions(json::Input(*value, json::Origin::text), out); !s)
    return std::unexpected(s.error());
  return out;
}

MethodologyVersions methodology_versions_of(const ComponentMap& components) {
  MethodologyVersions out;
  // Walks the list of kinds rather than the map, so a missing component still gets an entry. A new
  // kind must be added to kAllTwinComponentKinds to appear here.
  for (TwinComponentKind kind : kAllTwinComponentKinds) {
    auto it = components.find(kind);
    out[kind] = it == components.end() ? std::nullopt : it->second.methodology_version;
  }
  return out;
}

}  // namespace tobrink::services::twin
