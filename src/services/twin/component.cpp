#include "services/twin/component.hpp"

#include <algorithm>

#include "core/json/json.hpp"
#include "services/twin/canonical_json.hpp"

namespace tobrink::services::twin {

namespace {

// A copy whose objects list their members in key byte order, at every depth.
json::Value sorted_keys(const json::Value& v) {
  if (v.is_array()) {
    json::Value::Array items;
    for (const auto& item : v.as_array()) items.push_back(sorted_keys(item));
    return json::Value(std::move(items));
  }
  if (!v.is_object()) return v;
  json::Value::Object members;
  for (const auto& [k, m] : v.as_object()) members.emplace_back(k, sorted_keys(m));
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return json::Value(std::move(members));
}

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

json::Value to_json(const CalcTraceInput& v) {
  return json::ObjectWriter{}
      .field("name", v.name)
      .field("value", sorted_keys(v.value))
      .field("source", v.source)
      .field_if_present("provenanceRef", v.provenance_ref)
      .done();
}

json::Value to_json(const CalcTraceStep& v) {
  return json::ObjectWriter{}
      .field("description", v.description)
      .field_if_present("expression", v.expression)
      .field_if_present("resultCents", v.result_cents)
      .field_if_present("resultText", v.result_text)
      .done();
}

json::Value to_json(const CalcTraceOutput& v) {
  return json::ObjectWriter{}.field("valueCents", v.value_cents).field("unit", v.unit).field("description", v.description).done();
}

json::Value to_json(const CalcTrace& v) {
  return json::ObjectWriter{}
      .field("module", v.module)
      .field("methodologyVersion", v.methodology_version)
      .field("inputs", v.inputs)
      .field("steps", v.steps)
      .field("output", v.output)
      .field_if_present("reducedFidelity", v.reduced_fidelity)
      .field_if_present("notes", v.notes)
      .done();
}

json::Value to_json(const ComponentResult& v) {
  return json::ObjectWriter{}
      .field("available", v.available)
      .field("valueCents", v.value_cents)
      .field_if_present("calcTrace", v.calc_trace)
      .field_if_present("methodologyVersion", v.methodology_version)
      .field("missingInputs", v.missing_inputs)
      .done();
}

json::Value component_map_value(const ComponentMap& map) {
  json::Value out = json::Value::object();
  for (const auto& [kind, result] : map)
    out.push_member(std::string(json::enum_text(kTwinComponentKindTexts, kind)), to_json(result));
  return out;
}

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
  json::ObjectReader r(in, "CalcTraceInput", json::ObjectReader::Form::object_or_array);
  r.required("name", out.name);
  r.required("value", out.value);
  r.required("source", out.source);
  r.defaulted("provenanceRef", out.provenance_ref);
  return r.finish();
}

json::Status from_json(json::Input in, CalcTraceStep& out) {
  json::ObjectReader r(in, "CalcTraceStep", json::ObjectReader::Form::object_or_array);
  r.required("description", out.description);
  r.defaulted("expression", out.expression);
  r.defaulted("resultCents", out.result_cents);
  r.defaulted("resultText", out.result_text);
  return r.finish();
}

json::Status from_json(json::Input in, CalcTraceOutput& out) {
  json::ObjectReader r(in, "CalcTraceOutput", json::ObjectReader::Form::object_or_array);
  r.required("valueCents", out.value_cents);
  r.required("unit", out.unit);
  r.required("description", out.description);
  return r.finish();
}

json::Status from_json(json::Input in, CalcTrace& out) {
  json::ObjectReader r(in, "CalcTrace", json::ObjectReader::Form::object_or_array);
  r.required("module", out.module);
  r.required("methodologyVersion", out.methodology_version);
  r.required("inputs", out.inputs);
  r.required("steps", out.steps);
  r.required("output", out.output);
  r.defaulted("reducedFidelity", out.reduced_fidelity);
  r.defaulted("notes", out.notes);
  return r.finish();
}

json::Status from_json(json::Input in, ComponentResult& out) {
  json::ObjectReader r(in, "ComponentResult", json::ObjectReader::Form::object_or_array);
  r.required("available", out.available);
  r.required("valueCents", out.value_cents);
  r.optional("calcTrace", out.calc_trace);
  r.optional("methodologyVersion", out.methodology_version);
  r.required("missingInputs", out.missing_inputs);
  return r.finish();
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
  out = std::move(map);
  return {};
}

json::Status read_methodology_versions(json::Input in, MethodologyVersions& out) {
  MethodologyVersions map;
  auto s = read_kind_keyed(in, [&](TwinComponentKind kind, json::Input value) -> json::Status {
    std::optional<std::string> version;
    if (auto r = json::read(value, version); !r) return r;
    map[kind] = std::move(version);
    return {};
  });
  if (!s) return s;
  out = std::move(map);
  return {};
}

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
  for (TwinComponentKind kind : kAllTwinComponentKinds) {
    auto it = components.find(kind);
    out[kind] = it == components.end() ? std::nullopt : it->second.methodology_version;
  }
  return out;
}

}  // namespace tobrink::services::twin
