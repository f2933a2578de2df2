#include "platform/report/event.hpp"

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "crypto/random.hpp"

namespace tobrink::platform::report {

namespace {

constexpr std::string_view kLogContentType = "application/vnd.sentry.items.log+json";

double unix_seconds(TimePoint t) {
  using namespace std::chrono;
  return double(duration_cast<microseconds>(t.time_since_epoch()).count()) / 1e6;
}

json::Value breadcrumb_json(const Breadcrumb& b) {
  json::Value out = json::Value::object();
  out.push_member("timestamp", unix_seconds(b.timestamp));
  out.push_member("type", "default");
  if (!b.category.empty()) out.push_member("category", b.category);
  out.push_member("level", event_level_text(b.level));
  if (b.message) out.push_member("message", *b.message);
  if (b.data.size() > 0) out.push_member("data", b.data);
  return out;
}

// A log attribute goes on the wire as {"value": v, "type": t}.
json::Value attribute_json(const json::Value& v) {
  std::string_view type = "string";
  json::Value value = v;
  if (v.is_bool()) type = "boolean";
  else if (v.is_integer()) type = "integer";
  else if (v.is_double()) type = "double";
  else if (!v.is_string()) value = json::dump(v);
  json::Value out = json::Value::object();
  out.push_member("value", std::move(value));
  out.push_member("type", type);
  return out;
}

std::string envelope_header(std::string_view event_id, std::string_view dsn_text, TimePoint sent_at) {
  json::Value header = json::Value::object();
  if (!event_id.empty()) header.push_member("event_id", event_id);
  header.push_member("dsn", dsn_text);
  header.push_member("sent_at", core::format_rfc3339_millis(sent_at));
  return json::dump(header);
}

}  // namespace

std::string_view event_level_text(ReportLevel level) {
  switch (level) {
    case ReportLevel::Trace:
    case ReportLevel::Debug: return "debug";
    case ReportLevel::Info: return "info";
    case ReportLevel::Warning: return "warning";
    case ReportLevel::Error: return "error";
    case ReportLevel::Fatal: return "fatal";
  }
  return "error";
}

std::string_view log_level_text(ReportLevel level) {
  switch (level) {
    case ReportLevel::Trace: return "trace";
    case ReportLevel::Debug: return "debug";
    case ReportLevel::Info: return "info";
    case ReportLevel::Warning: return "warn";
    case ReportLevel::Error: return "error";
    case ReportLevel::Fatal: return "fatal";
  }
  return "info";
}

json::Value to_json(const ReportEvent& e) {
  json::Value out = json::Value::object();
  out.push_member("event_id", e.event_id);
  out.push_member("timestamp", unix_seconds(e.timestamp));
  out.push_member("platform", "native");
  out.push_member("level", event_level_text(e.level));
  if (e.logger) out.push_member("logger", *e.logger);
  if (e.message) out.push_member("message", *e.message);
  if (e.logentry_message) {
    json::Value entry = json::Value::object();
    entry.push_member("message", *e.logentry_message);
    out.push_member("logentry", std::move(entry));
  }
  if (e.server_name) out.push_member("server_name", *e.server_name);
  if (!e.release.empty()) out.push_member("release", e.release);
  if (!e.environment.empty()) out.push_member("environment", e.environment);
  if (!e.tags.empty()) {
    json::Value tags = json::Value::object();
    for (const auto& [k, v] : e.tags) tags.set(k, v);
    out.push_member("tags", std::move(tags));
  }
  if (e.extra.size() > 0) out.push_member("extra", e.extra);
  if (e.contexts.size() > 0) out.push_member("contexts", e.contexts);
  if (!e.exceptions.empty()) {
    json::Value values = json::Value::array();
    for (const auto& x : e.exceptions)
      values.push_back(json::ObjectWriter{}.field("type", x.type).field("value", x.value).done());
    out.push_member("exception", json::ObjectWriter{}.field("values", values).done());
  }
  if (!e.breadcrumbs.empty()) {
    json::Value values = json::Value::array();
    for (const auto& b : e.breadcrumbs) values.push_back(breadcrumb_json(b));
    out.push_member("breadcrumbs", json::ObjectWriter{}.field("values", values).done());
  }
  if (!e.thread_frames.empty()) {
    json::Value frames = json::Value::array();
    for (const auto& f : e.thread_frames) {
      json::Value frame = json::Value::object();
      frame.push_member("instruction_addr", fmt::format("{:#x}", f.instruction_addr));
      if (f.function) frame.push_member("function", *f.function);
      frames.push_back(std::move(frame));
    }
    json::Value thread = json::ObjectWriter{}
                             .field("current", true)
                             .field("crashed", false)
                             .field("stacktrace", json::ObjectWriter{}.field("frames", frames).done())
                             .done();
    json::Value threads = json::Value::array();
    threads.push_back(std::move(thread));
    out.push_member("threads", json::ObjectWriter{}.field("values", threads).done());
  }
  return out;
}

json::Value to_json(const ReportLog& log) {
  json::Value attributes = json::Value::object();
  for (const auto& [k, v] : log.attributes) attributes.set(k, attribute_json(v));
  return json::ObjectWriter{}
      .field("timestamp", unix_seconds(log.timestamp))
      .field("trace_id", log.trace_id)
      .field("level", log_level_text(log.level))
      .field("body", log.body)
      .field("attributes", attributes)
      .done();
}

std::string random_hex_id() {
  std::string out = crypto::new_uuid_v4();
  std::erase(out, '-');
  return out;
}

std::string event_envelope(const ReportEvent& event, std::string_view dsn_text, TimePoint sent_at) {
  const std::string payload = json::dump(to_json(event));
  json::Value item = json::ObjectWriter{}
                         .field("type", "event")
                         .field("length", payload.size())
                         .field("content_type", "application/json")
                         .done();
  return envelope_header(event.event_id, dsn_text, sent_at) + "\n" + json::dump(item) + "\n" + payload + "\n";
}

std::string log_envelope(const std::vector<ReportLog>& logs, std::string_view dsn_text, TimePoint sent_at) {
  json::Value items = json::Value::array();
  for (const auto& l : logs) items.push_back(to_json(l));
  const std::string payload = json::dump(json::ObjectWriter{}.field("items", items).done());
  json::Value item = json::ObjectWriter{}
                         .field("type", "log")
                         .field("item_count", logs.size())
                         .field("content_type", kLogContentType)
                         .field("length", payload.size())
                         .done();
  return envelope_header({}, dsn_text, sent_at) + "\n" + json::dump(item) + "\n" + payload + "\n";
}

}  // namespace tobrink::platform::report
