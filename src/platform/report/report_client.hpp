// The error-report client as report_window_error sees it: capture one message at
// level error inside a scope that carries tags and extra fields for that event only,
// ask whether a client is active, and unbind the client of the main hub when the
// user switches reporting off.
//
// The real client (with its transport and before-send filter) installs itself with
// set_error_report_client. Until one does, a stand-in logs each report (already
// scrubbed) at ERROR under "tobrink_lib::services::telemetry" and stops once unbound.
// Thread-safe.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tobrink::platform::report {

struct ReportMessage {
  std::string message;
  std::vector<std::pair<std::string, std::string>> tags;
  std::optional<std::string> js_stack;  // the extra field "js_stack", a JSON string
};

class ErrorReportClient {
 public:
  virtual ~ErrorReportClient() = default;
  virtual bool is_active() const = 0;
  // Level error; the tags and extras hold for this one event. Does nothing when inactive.
  virtual void capture_error_message(const ReportMessage& report) = 0;
  // Detaches the client from the main hub: nothing more is reported in this run.
  virtual void unbind() = 0;
};

// nullptr puts the logging stand-in back (a fresh, active one).
void set_error_report_client(std::shared_ptr<ErrorReportClient> client);
std::shared_ptr<ErrorReportClient> error_report_client();

}  // namespace tobrink::platform::report
