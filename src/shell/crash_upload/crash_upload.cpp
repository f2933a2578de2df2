#include "shell/crash_upload/crash_upload.hpp"

#include <cstdlib>

#include "core/data_dir.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "core/private_files.hpp"
#include "core/runtime.hpp"
#include "platform/crash/paths.hpp"
#include "platform/report/reporting.hpp"
#include "platform/report/markers.hpp"

namespace tobrink::shell::crash_upload {

constexpr auto dump_sidecar_fields = [](auto& x, auto& f) {
  f.required("created_at", x.created_at);
  f.required("app_version", x.app_version);
};

// Found by the JSON reader next to the record.
json::Status from_json(json::Input in, DumpSidecar& out) {
  return json::read_fields(in, out, "DumpSidecar", dump_sidecar_fields);
}

namespace {

namespace fs = std::filesystem;
using platform::report::Dsn;

constexpr std::string_view kDumpExtension = ".dmp";
constexpr std::string_view kSidecarExtension = ".json";
constexpr std::string_view kReleasePrefix = "tobrink@";
constexpr std::string_view kOwnVersion = "1.0.1";
constexpr std::string_view kChannel = "production";
// The build's own platform: these dumps come from the Linux program.
constexpr std::string_view kPlatform = "linux";
constexpr std::string_view kReadDumpPrefix = "read dump: ";
constexpr std::string_view kSendPrefix = "send: ";
constexpr std::string_view kClientError = " client error";
constexpr std::string_view kServerError = " server error";

fs::path sidecar_of(const fs::path& dump) {
  fs::path s = dump;
  s.replace_extension(kSidecarExtension);
  return s;
}

std::string upload_url(const Dsn& dsn, const DrainOptions& options) {
  std::string endpoint = crash_upload_endpoint(dsn);
  if (options.loopback_port)
    endpoint = "http://127.0.0.1:" + std::to_string(*options.loopback_port) + "/api/" + dsn.project_id + "/minidump/";
  return endpoint + "?sentry_key=" + dsn.public_key;
}

void warn_drain(std::string_view error) { log::warn(kCrashUploadTarget, kDrainFailed, {{"error", error}}); }

}  // namespace

std::expected<std::vector<fs::path>, std::error_code> list_pending_dumps(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ec);
  std::vector<fs::path> dumps;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec);
    const fs::path& path = it->path();
    if (path.extension().native() == kDumpExtension) dumps.push_back(path);
  }
  if (ec) return std::unexpected(ec);
  return dumps;
}

void delete_dump_pair(const fs::path& dump) {
  // unlink, not remove: a folder of that name is not ours to delete.
  (void)::unlink(dump.c_str());
  (void)::unlink(sidecar_of(dump).c_str());
}

std::optional<DumpSidecar> read_dump_sidecar(const fs::path& dump) {
  auto text = core::read_whole_file(sidecar_of(dump));
  if (!text) return std::nullopt;
  auto sidecar = json::from_text<DumpSidecar>(*text);
  if (!sidecar) return std::nullopt;
  return std::move(*sidecar);
}

std::string crash_upload_endpoint(const Dsn& dsn) { return "https://" + dsn.host + "/api/" + dsn.project_id + "/minidump/"; }

std::string crash_dump_metadata(const std::optional<DumpSidecar>& sidecar) {
  const std::string release = std::string(kReleasePrefix) + (sidecar ? sidecar->app_version : std::string(kOwnVersion));
  json::Value tags = json::ObjectWriter{}.field("channel", kChannel).field("platform", kPlatform).done();
  json::Value timestamp = sidecar ? json::Value(sidecar->created_at) : json::Value();
  // Members in ascending key order.
  return json::dump(
      json::ObjectWriter{}.field("release", release).field("tags", tags).field("timestamp", timestamp).done());
}

std::vector<platform::net::FormPart> crash_upload_form(platform::net::Bytes dump, std::string metadata) {
  std::vector<platform::net::FormPart> parts;
  parts.push_back({std::string(kDumpPartName), std::move(dump), std::string(kDumpFileName), std::string(kDumpContentType)});
  parts.push_back({std::string(kMetadataPartName), platform::net::bytes_of(metadata), std::nullopt, std::nullopt});
  return parts;
}

UploadResult classify_upload(const std::expected<int, std::string>& status) {
  if (!status) return {UploadOutcome::transient, std::string(kSendPrefix) + status.error()};
  const int code = *status;
  if (code >= 200 && code <= 299) return {UploadOutcome::uploaded, {}};
  if (code >= 400 && code <= 499) return {UploadOutcome::permanent, std::to_string(code) + std::string(kClientError)};
  return {UploadOutcome::transient, std::to_string(code) + std::string(kServerError)};
}

void drain_crash_dumps(std::string_view dsn) { drain_crash_dumps(dsn, DrainOptions{}); }

void drain_crash_dumps(std::string_view dsn_text, const DrainOptions& options) {
  auto folder = platform::crash::crash_dir();
  if (!folder) return warn_drain(folder.error().message());
  auto dumps = list_pending_dumps(*folder);
  if (!dumps) return warn_drain(dumps.error().message());
  if (dumps->empty()) return;
  auto dsn = platform::report::parse_dsn(dsn_text);
  if (!dsn) return warn_drain(dsn.error());
  const std::string url = upload_url(*dsn, options);

  std::size_t uploaded = 0;
  for (const fs::path& dump : *dumps) {
    const std::string path = dump.string();
    auto sidecar = read_dump_sidecar(dump);
    UploadResult result;
    auto bytes = core::read_whole_file(dump);
    if (!bytes) {
      result = {UploadOutcome::permanent, std::string(kReadDumpPrefix) + bytes.error().message()};
    } else {
      platform::net::Request request;
      request.method = "POST";
      request.url = url;
      request.headers = {{"User-Agent", ""}};
      request.form = crash_upload_form(platform::net::bytes_of(*bytes), crash_dump_metadata(sidecar));
      // One bound for the whole exchange; connecting has none of its own.
      request.timeouts.connect = std::chrono::milliseconds(0);
      request.timeouts.total = options.timeout;
      auto response = platform::net::send(request);
      result = response ? classify_upload(response->status()) : classify_upload(std::unexpected(response.error()));
    }
    switch (result.outcome) {
      case UploadOutcome::uploaded:
        delete_dump_pair(dump);
        ++uploaded;
        break;
      case UploadOutcome::permanent:
        log::warn(kCrashUploadTarget, kDiscardingDump, {{"path", path}, {"reason", result.reason}});
        delete_dump_pair(dump);
        break;
      case UploadOutcome::transient:
        log::info(kCrashUploadTarget, kDeferringDump, {{"path", path}, {"reason", result.reason}});
        break;
    }
  }
  if (uploaded > 0) log::info(kCrashUploadTarget, kDrained, {{"uploaded", uploaded}});
}

void purge_crash_dumps() {
  auto folder = platform::crash::crash_dir();
  if (!folder) return log::warn(kCrashUploadTarget, kPurgeFailed, {{"error", folder.error().message()}});
  auto dumps = list_pending_dumps(*folder);
  if (!dumps) return log::warn(kCrashUploadTarget, kPurgeFailed, {{"error", dumps.error().message()}});
  for (const fs::path& dump : *dumps) delete_dump_pair(dump);
  if (!dumps->empty()) log::info(kCrashUploadTarget, kPurged, {{"purged", dumps->size()}});
}

void spawn_crash_dump_drain(std::string dsn) {
  runtime::spawn([dsn = std::move(dsn)] { drain_crash_dumps(dsn); });
}

void spawn_crash_dump_purge() { runtime::spawn([] { purge_crash_dumps(); }); }

CrashDumpTask choose_crash_dump_task_from(bool upload_opted_in, bool reporting_off, const char* env_dsn,
                                          std::string_view built_in_dsn) {
  if (!upload_opted_in) return {CrashDumpTask::Kind::purge, {}};
  if (reporting_off) return {};
  auto dsn = platform::report::choose_report_dsn_from(env_dsn, built_in_dsn);
  if (!dsn) return {};
  return {CrashDumpTask::Kind::drain, std::move(*dsn)};
}

CrashDumpTask choose_crash_dump_task() {
  return choose_crash_dump_task_from(platform::report::crash_upload_opted_in(),
                                     !platform::report::reporting_consented(),
                                     std::getenv(platform::report::kSentryDsnEnv), platform::report::kBuiltInDsn);
}

void spawn_crash_dump_task(const CrashDumpTask& task) {
  switch (task.kind) {
    case CrashDumpTask::Kind::none: break;
    case CrashDumpTask::Kind::purge: spawn_crash_dump_purge(); break;
    case CrashDumpTask::Kind::drain: spawn_crash_dump_drain(task.dsn); break;
  }
}

}  // namespace tobrink::shell::crash_upload
