// What the error-report client sends: events (with their breadcrumbs) and report logs,
// as plain records, and their wire form in the service's envelope format: one JSON
// header line, then per item a JSON item-header line and the payload.
// Plain values; the functions are pure and safe on any thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"

namespace tobrink::platform::report {

using TimePoint = std::chrono::system_clock::time_point;

enum class ReportLevel { Trace, Debug, Info, Warning, Error, Fatal };

// Context keys the client fills in and the event filter removes again.
inline constexpr std::string_view kOsContext = "os";
inline constexpr std::string_view kDeviceContext = "device";
inline constexpr std::string_view kRuntimeContext = "runtime";

struct Breadcrumb {
  TimePoint timestamp = std::chrono::system_clock::now();
  std::string category;
  ReportLevel level = ReportLevel::Info;
  std::optional<std::string> message;
  json::Value data = json::Value::object();
};

struct ExceptionValue {
  std::string type;
  std::string value;
};

struct StackFrame {
  std::uint64_t instruction_addr = 0;
  std::optional<std::string> function;
};

struct ReportEvent {
  std::string event_id;  // 32 lower-case hex digits; the client assigns one when empty
  TimePoint timestamp = std::chrono::system_clock::now();
  ReportLevel level = ReportLevel::Error;
  std::optional<std::string> message;
  std::optional<std::string> logentry_message;
  std::optional<std::string> logger;
  std::optional<std::string> server_name;
  std::string release;
  std::string environment;
  std::vector<std::pair<std::string, std::string>> tags;
  json::Value extra = json::Value::object();
  json::Value contexts = json::Value::object();
  std::vector<ExceptionValue> exceptions;
  std::vector<Breadcrumb> breadcrumbs;
  // The reporting thread's stack, oldest frame first; empty when none was taken.
  std::vector<StackFrame> thread_frames;
};

struct ReportLog {
  TimePoint timestamp = std::chrono::system_clock::now();
  std::string trace_id;  // 32 lower-case hex digits; the client assigns one when empty
  ReportLevel level = ReportLevel::Info;
  std::string body;
  // Attribute values are strings, booleans, integers or doubles.
  json::Value::Object attributes;
};

std::string_view event_level_text(ReportLevel level);  // "warning" for Warning
std::string_view log_level_text(ReportLevel level);    // "warn" for Warning

json::Value to_json(const ReportEvent& event);
json::Value to_json(const ReportLog& log);

// A random 128-bit id as 32 lower-case hex digits.
std::string random_hex_id();

// The envelope of one event, and of one batch of report logs.
std::string event_envelope(const ReportEvent& event, std::string_view dsn_text, TimePoint sent_at);
std::string log_envelope(const std::vector<ReportLog>& logs, std::string_view dsn_text, TimePoint sent_at);

}  // namespace tobrink::platform::report
