#include "platform/report/filters.hpp"

#include <algorithm>

#include "platform/report/scrub.hpp"

namespace tobrink::platform::report {

namespace {

using platform::report::scrub_report_text;

void scrub_in_place(std::string& text) {
  if (auto replaced = scrub_report_text(text); replaced && *replaced != text) text = std::move(*replaced);
}

void scrub_in_place(std::optional<std::string>& text) {
  if (text) scrub_in_place(*text);
}

void erase_member(json::Value& object, std::string_view key) {
  if (!object.is_object()) return;
  std::erase_if(object.as_object(), [key](const json::Value::Member& m) { return m.first == key; });
}

}  // namespace

void scrub_json_strings(json::Value& value) {
  if (value.is_string()) {
    if (auto replaced = scrub_report_text(value.as_string()); replaced && *replaced != value.as_string())
      value = json::Value(std::move(*replaced));
  } else if (value.is_array()) {
    for (auto& item : value.as_array()) scrub_json_strings(item);
  } else if (value.is_object()) {
    for (auto& [key, member] : value.as_object()) scrub_json_strings(member);
  }
}

ReportEvent scrub_report_event(ReportEvent event) {
  event.server_name.reset();
  erase_member(event.contexts, kOsContext);
  erase_member(event.contexts, kDeviceContext);
  erase_member(event.contexts, kRuntimeContext);
  scrub_in_place(event.message);
  scrub_in_place(event.logentry_message);
  for (auto& x : event.exceptions) scrub_in_place(x.value);
  scrub_json_strings(event.extra);
  for (auto& b : event.breadcrumbs) {
    scrub_in_place(b.message);
    scrub_json_strings(b.data);
  }
  return event;
}

ReportLog scrub_report_log(ReportLog log) {
  std::erase_if(log.attributes, [](const json::Value::Member& m) {
    return m.first == kOsNameAttribute || m.first == kOsVersionAttribute || m.first == kServerAddressAttribute;
  });
  scrub_in_place(log.body);
  for (auto& [key, value] : log.attributes) scrub_json_strings(value);
  return log;
}

}  // namespace tobrink::platform::report
