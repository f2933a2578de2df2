#include "platform/report/report_client.hpp"

#include <atomic>
#include <mutex>

#include "core/log.hpp"
#include "platform/report/scrub.hpp"

namespace tobrink::platform::report {

namespace {

constexpr const char* kTelemetryTarget = "tobrink_lib::services::telemetry";

// Stands in for the error-report client until it exists: the report goes to the log.
class LogReportClient final : public ErrorReportClient {
 public:
  bool is_active() const override { return active_.load(); }
  void capture_error_message(const ReportMessage& report) override {
    if (!is_active()) return;
    std::vector<log::Field> fields;
    for (const auto& [key, value] : report.tags) fields.emplace_back(key, scrubbed(value));
    if (report.js_stack) fields.emplace_back("js_stack", scrubbed(*report.js_stack));
    log::error(kTelemetryTarget, scrubbed(report.message), std::move(fields));
  }
  void unbind() override { active_.store(false); }

 private:
  std::atomic<bool> active_{true};
};

std::mutex g_mutex;
std::shared_ptr<ErrorReportClient> g_client;

}  // namespace

void set_error_report_client(std::shared_ptr<ErrorReportClient> client) {
  std::lock_guard<std::mutex> l(g_mutex);
  g_client = client ? std::move(client) : std::make_shared<LogReportClient>();
}

std::shared_ptr<ErrorReportClient> error_report_client() {
  std::lock_guard<std::mutex> l(g_mutex);
  if (!g_client) g_client = std::make_shared<LogReportClient>();
  return g_client;
}

}  // namespace tobrink::platform::report
