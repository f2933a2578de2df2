// Commands of the telemetry preferences (two marker files in the data folder) and the
// error reports of the unlock and setup windows. None touches the database.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "platform/framework/app.hpp"
#include "platform/report/markers.hpp"
#include "platform/report/report_client.hpp"
#include "services/telemetry/window_report.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace tel = platform::report;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::telemetry";
constexpr const char* kReportingPersistFailed = "failed to persist telemetry preference";
constexpr const char* kCrashUploadPersistFailed = "failed to persist crash-upload preference";

struct SetReportingEnabledArgs {
  bool enabled = false;
};
constexpr auto set_reporting_enabled_fields = [](auto& a, auto& f) { f.required("enabled", a.enabled); };
json::Status from_json(json::Input in, SetReportingEnabledArgs& out) {
  return json::read_fields(in, out, "SetReportingEnabledArgs", set_reporting_enabled_fields);
}

CommandResult persist_failed(const char* message, const std::error_code& ec) {
  return fail(logged(kTarget, message, ec.message()));
}

CommandResult telemetry_get_reporting_enabled() { return json::Value(tel::reporting_consented()); }

CommandResult telemetry_set_reporting_enabled(SetReportingEnabledArgs args) {
  if (args.enabled) {
    // Opt-out away first: a failure either way leaves reporting off, as the switch
    // then shows. Reporting comes back at the next start; no client is bound now.
    if (auto done = tel::remove_marker(tel::kTelemetryOptOutFile); !done)
      return persist_failed(kReportingPersistFailed, done.error());
    if (auto done = tel::write_marker(tel::kTelemetryOptInFile, tel::kTelemetryOptInText); !done)
      return persist_failed(kReportingPersistFailed, done.error());
    return ok();
  }
  if (auto done = tel::write_marker(tel::kTelemetryOptOutFile, tel::kTelemetryOptOutText); !done)
    return persist_failed(kReportingPersistFailed, done.error());
  // The opt-out alone keeps reporting off; a consent marker left behind counts for nothing.
  (void)tel::remove_marker(tel::kTelemetryOptInFile);
  tel::error_report_client()->unbind();
  return ok();
}

CommandResult telemetry_get_crash_upload_enabled() { return json::Value(tel::crash_upload_opted_in()); }

CommandResult telemetry_set_crash_upload_enabled(SetReportingEnabledArgs args) {
  auto done = args.enabled ? tel::write_marker(tel::kCrashUploadOptInFile, tel::kCrashUploadOptInText)
                           : tel::remove_marker(tel::kCrashUploadOptInFile);
  if (!done) return persist_failed(kCrashUploadPersistFailed, done.error());
  return ok();
}

CommandResult report_window_error(std::string message, std::optional<std::string> stack,
                                  const platform::framework::Window& window) {
  services::telemetry::report_window_error(window.label, message, stack);
  return ok();
}

}  // namespace

ipc_commands telemetry_commands() {
  ipc_commands c;
  c.push_back(make_command("telemetry_get_reporting_enabled", RunMode::in_place, telemetry_get_reporting_enabled));
  c.push_back(make_command("telemetry_set_reporting_enabled", RunMode::in_place, telemetry_set_reporting_enabled,
                           Arg<SetReportingEnabledArgs>{"args"}));
  c.push_back(make_command("telemetry_get_crash_upload_enabled", RunMode::in_place, telemetry_get_crash_upload_enabled));
  c.push_back(make_command("telemetry_set_crash_upload_enabled", RunMode::in_place, telemetry_set_crash_upload_enabled,
                           Arg<SetReportingEnabledArgs>{"args"}));
  c.push_back(make_command("report_window_error", RunMode::in_place, report_window_error, Arg<std::string>{"message"},
                           OptArg<std::string>{"stack"}, CallingWindow{}));
  return c;
}

}  // namespace tobrink::commands
