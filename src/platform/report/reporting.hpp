// Error reporting for the application process: chooses the service's address from
// TOBRINK_SENTRY_DSN, starts the one client of the process with the product's
// settings (release "tobrink@1.0.1", environment "production", every event sent,
// 50 breadcrumbs, stack traces on error events, report logs on, the two scrubbing
// filters, 2 s flush bound), binds it to the main hub and to the window error
// reports, and hands log events to it. All functions are thread-safe.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tobrink::platform::report {

inline constexpr const char* kSentryDsnEnv = "TOBRINK_SENTRY_DSN";
// The built-in address is a build setting; this build has none, so reporting stays
// off unless TOBRINK_SENTRY_DSN names a service.
inline constexpr std::string_view kBuiltInDsn = "";
inline constexpr std::string_view kEnvironment = "production";
inline constexpr std::chrono::milliseconds kShutdownTimeout{2000};

// "tobrink@1.0.1", formed once.
const std::string& release_name();

// The DSN from the variable's value (nullptr: unset): unset or not UTF-8 gives the
// built-in DSN, empty gives none, anything else is taken as it stands. An empty
// built-in DSN also gives none.
std::optional<std::string> choose_report_dsn_from(const char* env_value, std::string_view built_in = kBuiltInDsn);
std::optional<std::string> choose_report_dsn();

// Unless the user opted out and when a DSN results, starts the client and binds it
// (the window error reports then go to it instead of the log). An invalid DSN
// starts nothing and logs a warning. True when a client runs. The first start also
// puts the client's own handling of programming errors in front of the hook installed
// at that moment: a stop is reported as a fatal event, then that hook runs. The
// start-up hook that comes after it flushes with flush_reports(kShutdownTimeout).
bool start_error_reporting();
// Unbinds the client and puts the logging stand-in back (tests).
void stop_error_reporting();

// Waits for the queued reports of the bound client, at most `timeout`. True when
// they all went out in time, or no client is bound.
bool flush_reports(std::chrono::milliseconds timeout);


// Hands log events to the bound client (nothing when none is bound): errors become
// events and report logs, warnings and infos breadcrumbs and report logs; debug and
// trace are not handed over. Installing twice installs once.
void install_report_log_layer();

}  // namespace tobrink::platform::report
