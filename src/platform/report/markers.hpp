// The two telemetry preferences, kept as marker files directly in the data folder:
// while "telemetry-opt-out" exists error reporting stays off; while
// "crash-minidump-upload-opt-in" exists crash dumps are uploaded. Only a marker's
// existence counts (a marker whose metadata cannot be read counts as absent); its
// text is never read back. Safe on any thread.
#pragma once
#include <expected>
#include <string_view>
#include <system_error>

namespace tobrink::platform::report {

inline constexpr std::string_view kTelemetryOptOutFile = "telemetry-opt-out";
inline constexpr std::string_view kTelemetryOptOutText = "reporting disabled by user\n";
inline constexpr std::string_view kCrashUploadOptInFile = "crash-minidump-upload-opt-in";
inline constexpr std::string_view kCrashUploadOptInText = "crash minidump upload enabled by user\n";

bool marker_present(std::string_view file_name);
bool telemetry_opted_out();
bool crash_upload_opted_in();

// Creates the data folder when missing, then creates or truncates the marker and
// writes its text in one plain write.
std::expected<void, std::error_code> write_marker(std::string_view file_name, std::string_view text);
// Unlinks the marker; an absent one is success. A folder in its place is an error.
std::expected<void, std::error_code> remove_marker(std::string_view file_name);

}  // namespace tobrink::platform::report
