#include "platform/report/reporting.hpp"


#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "core/utf8.hpp"
#include "platform/report/client.hpp"
#include "platform/report/filters.hpp"
#include "platform/report/markers.hpp"
#include "platform/report/report_client.hpp"

namespace tobrink::platform::report {

namespace {

constexpr const char* kTarget = "tobrink_lib::platform::report";
constexpr const char* kNotStarted = "error reporting not started";
constexpr std::string_view kProductWord = "tobrink";
constexpr std::string_view kVersion = "1.0.1";
constexpr std::string_view kProgrammingErrorType = "ProgrammingError";
constexpr std::string_view kJsStackExtra = "js_stack";
constexpr std::string_view kLoggerAttribute = "logger.name";

// The window error reports' view of the bound client.
class HubReportClient final : public platform::report::ErrorReportClient {
 public:
  bool is_active() const override { return bound_client() != nullptr; }
  void capture_error_message(const platform::report::ReportMessage& report) override {
    auto client = bound_client();
    if (!client) return;
    ReportEvent event;
    event.level = ReportLevel::Error;
    event.message = report.message;
    event.tags = report.tags;
    if (report.js_stack) event.extra.set(kJsStackExtra, *report.js_stack);
    client->capture_event(std::move(event));
  }
  void unbind() override { unbind_client(); }
};

ReportLevel level_of(log::Level level) {
  switch (level) {
    case log::Level::Trace: return ReportLevel::Trace;
    case log::Level::Debug: return ReportLevel::Debug;
    case log::Level::Info: return ReportLevel::Info;
    case log::Level::Warn: return ReportLevel::Warning;
    case log::Level::Error: return ReportLevel::Error;
  }
  return ReportLevel::Info;
}

void report_layer(const log::Event& e, void*) {
  if (e.level < log::Level::Info) return;
  auto client = bound_client();
  if (!client) return;
  json::Value fields = json::Value::object();
  for (const auto& f : e.fields) fields.set(f.key, f.value);
  const ReportLevel level = level_of(e.level);
  if (e.level == log::Level::Error) {
    ReportEvent event;
    event.level = level;
    event.message = e.message;
    event.logger = e.target;
    event.extra = fields;
    client->capture_event(std::move(event));
  } else {
    Breadcrumb crumb;
    crumb.category = e.target;
    crumb.level = level;
    crumb.message = e.message;
    crumb.data = fields;
    client->add_breadcrumb(std::move(crumb));
  }
  ReportLog record;
  record.level = level;
  record.body = e.message;
  record.attributes = std::move(fields.as_object());
  record.attributes.emplace_back(std::string(kLoggerAttribute), json::Value(e.target));
  client->capture_log(std::move(record));
}

std::atomic<ProgrammingErrorHook> g_hook_before_client{nullptr};

// The client's handling of a programming-error stop, ahead of the hook it replaced.
void report_programming_error(std::string_view description) {
  if (auto client = bound_client()) {
    ReportEvent event;
    event.level = ReportLevel::Fatal;
    event.exceptions.push_back({std::string(kProgrammingErrorType), std::string(description)});
    client->capture_event(std::move(event));
  }
  if (auto previous = g_hook_before_client.load()) previous(description);
}

}  // namespace

const std::string& release_name() {
  static const std::string name = std::string(kProductWord) + "@" + std::string(kVersion);
  return name;
}

std::optional<std::string> choose_report_dsn_from(const char* env_value, std::string_view built_in) {
  std::string_view chosen = built_in;
  if (env_value != nullptr && core::is_valid_utf8(env_value)) chosen = env_value;
  if (chosen.empty()) return std::nullopt;
  return std::string(chosen);
}

std::optional<std::string> choose_report_dsn() { return choose_report_dsn_from(std::getenv(kSentryDsnEnv)); }

bool start_error_reporting() {
  if (!platform::report::reporting_consented()) return false;
  auto dsn = choose_report_dsn();
  if (!dsn) return false;
  ClientOptions options;
  options.dsn_text = std::move(*dsn);
  options.release = release_name();
  options.environment = std::string(kEnvironment);
  options.sample_rate = 1.0;
  options.max_breadcrumbs = 50;
  options.attach_stacktrace = true;
  options.enable_logs = true;
  options.before_send = scrub_report_event;
  options.before_send_log = scrub_report_log;
  options.shutdown_timeout = kShutdownTimeout;
  auto client = Client::create(std::move(options));
  if (!client) {
    // The error text names what is wrong, never the DSN itself.
    log::warn(kTarget, kNotStarted, {{"error", client.error()}});
    return false;
  }
  bind_client(std::move(*client));
  platform::report::set_error_report_client(std::make_shared<HubReportClient>());
  static std::once_flag hook_once;
  std::call_once(hook_once, [] { g_hook_before_client = set_programming_error_hook(&report_programming_error); });
  return true;
}

void stop_error_reporting() {
  unbind_client();
  platform::report::set_error_report_client(nullptr);
}

bool flush_reports(std::chrono::milliseconds timeout) {
  auto client = bound_client();
  return !client || client->flush(timeout);
}

void install_report_log_layer() {
  static std::once_flag once;
  std::call_once(once, [] { log::add_listener(&report_layer, nullptr); });
}

}  // namespace tobrink::platform::report
