// Disposal of the crash dumps the watcher leaves in the "crashes" folder of the data
// folder (<name>.dmp with its <name>.json sidecar): at start-up at most one task runs,
// detached on the shared runtime. The drain uploads each dump to the error-report
// service's minidump endpoint, one request at a time, and deletes what was accepted
// or refused for good; the purge deletes every dump. Which one runs (or none) follows
// from the two telemetry markers and TOBRINK_SENTRY_DSN (choose_crash_dump_task).
// Files that are not dumps (a sidecar alone, anything else) are never touched.
// Every function is safe on any thread; the tasks share no state.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/report/dsn.hpp"
#include "platform/net/client.hpp"

namespace tobrink::shell::crash_upload {

inline constexpr const char* kCrashUploadTarget = "tobrink_lib::services::crash_upload";

inline constexpr std::string_view kDrainFailed = "crash-dump drain failed";
inline constexpr std::string_view kDiscardingDump = "discarding minidump after permanent upload failure";
inline constexpr std::string_view kDeferringDump = "deferring minidump upload";
inline constexpr std::string_view kDrained = "drained pending crash dumps";
inline constexpr std::string_view kPurgeFailed = "crash-dump purge failed";
inline constexpr std::string_view kPurged = "crash-dump upload not consented \u2014 purged pending dumps";

inline constexpr std::string_view kDumpPartName = "upload_file_minidump";
inline constexpr std::string_view kDumpFileName = "minidump.dmp";
inline constexpr std::string_view kDumpContentType = "application/octet-stream";
inline constexpr std::string_view kMetadataPartName = "sentry";

// Entries whose extension is exactly "dmp", in listing order.
std::expected<std::vector<std::filesystem::path>, std::error_code> list_pending_dumps(
    const std::filesystem::path& folder);

// Deletes the dump, then its ".json" sidecar; both errors are ignored.
void delete_dump_pair(const std::filesystem::path& dump);

struct DumpSidecar {
  std::string created_at;
  std::string app_version;
};
// The dump's sidecar; none when missing, unreadable or not exactly that record.
std::optional<DumpSidecar> read_dump_sidecar(const std::filesystem::path& dump);

// "https://<host>/api/<project id>/minidump/".
std::string crash_upload_endpoint(const platform::report::Dsn& dsn);

// {"release":"tobrink@<version>","tags":{"channel":"production","platform":"linux"},
//  "timestamp":<created_at or null>}, compact.
std::string crash_dump_metadata(const std::optional<DumpSidecar>& sidecar);

// The two parts of the upload: the dump as a file, then the metadata text.
std::vector<platform::net::FormPart> crash_upload_form(platform::net::Bytes dump, std::string metadata);

enum class UploadOutcome { uploaded, permanent, transient };
struct UploadResult {
  UploadOutcome outcome;
  std::string reason;  // empty when uploaded
};
// A status, or the transport's error text.
UploadResult classify_upload(const std::expected<int, std::string>& status);

struct DrainOptions {
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // Tests: send to http://127.0.0.1:<port> instead of the https endpoint.
  std::optional<std::uint16_t> loopback_port;
};

void drain_crash_dumps(std::string_view dsn);
void drain_crash_dumps(std::string_view dsn, const DrainOptions& options);
void purge_crash_dumps();

// Start the task on the runtime and return at once.
void spawn_crash_dump_drain(std::string dsn);
void spawn_crash_dump_purge();

struct CrashDumpTask {
  enum class Kind { none, purge, drain };
  Kind kind = Kind::none;
  std::string dsn;  // for drain
};
// No opt-in: purge. Opt-in with reporting off (no consent): none. Otherwise the DSN as
// error reporting chooses it: none when that gives no DSN, else drain with it.
CrashDumpTask choose_crash_dump_task_from(bool upload_opted_in, bool reporting_off, const char* env_dsn,
                                          std::string_view built_in_dsn);
// From the markers, TOBRINK_SENTRY_DSN and the built-in DSN.
CrashDumpTask choose_crash_dump_task();
// Spawns the task chosen (nothing for none).
void spawn_crash_dump_task(const CrashDumpTask& task);

}  // namespace tobrink::shell::crash_upload
