// vantreel's one routine: the whole encryption chain run once against one data
// folder (master key store, sealed values, key derivations, an encrypted database
// written through db::open), each stage reported on standard output.
//
// A returned error ends the run with status 1 after clean-up; a failed check ends
// the process at once with kCheckFailedStatus and leaves everything in place for
// inspection. Runs on the calling thread only; it sets TOBRINK_DATA_DIR in its own
// process when it makes a temporary data folder.
#pragma once
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tobrink::vantreel {

inline constexpr std::string_view kProbeText = "tobrink vantreel probe — ✅";
inline constexpr std::string_view kSentinel = "TOBRINK-VANTREEL-SENTINEL-ROW-MARK-5e0c41d7";
inline constexpr std::string_view kProbeFileName = "vantreel-probe.db";
inline constexpr std::string_view kProbeRowKey = "vantreel_probe";
inline constexpr std::string_view kTempFolderPrefix = "tobrink-verify-";
inline constexpr std::string_view kTestPassword = "vantreel-pw-1";

// Neither 0 (passed) nor 1 (returned error), so a caller can tell the three apart.
inline constexpr int kCheckFailedStatus = 101;

// A returned error in its debug form, as the "Error: " line shows it.
struct SelfTestError {
  std::string debug;
};

// Quotes a text the way the error line shows text errors: in double quotes, with
// backslash, double quote and control characters escaped.
std::string quote_text(std::string_view text);

// The raw-file checks of the probe database: no plain SQLite header in the main
// file, and the sentinel in neither the main file nor its write-ahead log. A read
// failure of the main file is an error; a failed check ends the process.
std::expected<void, SelfTestError> check_raw_probe_files(const std::filesystem::path& probe_path);

// Every progress line goes to `out`.
std::expected<void, SelfTestError> run_self_test(std::FILE* out);

}  // namespace tobrink::vantreel
