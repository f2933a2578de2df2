// The two telemetry preferences, kept as marker files directly in the data folder.
// Error reporting is off until the user turns it on: it runs only while
// "telemetry-opt-in" exists and "telemetry-opt-out" does not (an opt-out left by an
// older build keeps its choice). While "crash-minidump-upload-opt-in" exists crash
// dumps are uploaded. Only a marker's existence counts (a marker whose metadata
// cannot be read counts as absent); its text is never read back. Safe on any thread.
#pragma once
#include <expected>
#include <string_view>
#include <system_error>

namespace tobrink::platform::report {

inline constexpr std::string_view kTelemetryOptOutFile = "telemetry-opt-out";
inline constexpr std::string_view kTelemetryOptOutText = "reporting disabled by user\n";
inline constexpr std::string_view kTelemetryOptInFile = "telemetry-opt-in";
inline constexpr std::string_view kTelemetryOptInText = "reporting enabled by user\n";
inline constexpr std::string_view kCrashUploadOptInFile = "crash-minidump-upload-opt-in";
inline constexpr std::string_view kCrashUploadOptInText = "crash minidump upload enabled by user\n";

bool marker_present(std::string_view file_name);
// True only with the user's consent: the opt-in marker present, the opt-out absent.
bool reporting_consented();
bool crash_upload_opted_in();

// Creates the data folder when missing, then creates or truncates the marker and
// writes its text in one plain write.
std::expected<void, std::error_code> write_marker(std::string_view file_name, std::string_view text);
// Unlinks the marker; an absent one is success. A folder in its place is an error.
std::expected<void, std::error_code> remove_marker(std::string_view file_name);

}  // namespace tobrink::platform::report
