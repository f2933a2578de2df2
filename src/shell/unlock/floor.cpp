#include "shell/unlock/floor.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/data_dir.hpp"
#include "core/log.hpp"
#include "core/private_files.hpp"
#include "services/app_config/app_config.hpp"
#include "shell/state.hpp"
#include "shell/unlock/mac_keys.hpp"

namespace tobrink::shell::unlock {

namespace {

constexpr const char* kTamperedOverwrite = "unlock floor: tampered file detected — overwriting with candidate";
constexpr const char* kRestoreFailed = "sync_at_db_open: failed to restore sidecar after tamper";
constexpr const char* kDbWriteFailed = "LOCKOUT_FLOOR write failed: ";

std::array<std::uint8_t, 4> be32(std::uint32_t v) {
  return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// Unicode white space off both ends, as the floor text may have been typed anywhere.
std::string_view trim_white_space(std::string_view s) {
  auto code_at = [&](int32_t& i, int32_t end) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, end, c);
    return c;
  };
  const auto n = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t next = begin;
    if (!u_isUWhiteSpace(code_at(next, n))) break;
    begin = next;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), begin, prev, c);
    if (!u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

crypto::Sha256Digest floor_mac(std::span<const std::uint8_t> master_key, std::uint32_t floor) {
  const auto key = mac_key(master_key, kFloorMacLabel);
  const auto bytes = be32(floor);
  return crypto::hmac_sha256(key.view(), bytes);
}

FloorRead read_floor(std::span<const std::uint8_t> master_key) {
  auto bytes = core::read_whole_file(core::data_file_path(kFloorFile));
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return {FloorRead::Kind::Absent, 0};
    return {FloorRead::Kind::Tampered, 0};
  }
  if (bytes->size() != kFloorFileLen) return {FloorRead::Kind::Tampered, 0};
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes->data());
  const std::uint32_t floor = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  const auto mac = floor_mac(master_key, floor);
  if (!crypto::constant_time_equal(std::span<const std::uint8_t>(b + 4, 32), mac)) return {FloorRead::Kind::Tampered, 0};
  return {FloorRead::Kind::Valid, floor};
}

std::expected<void, std::string> raise_floor(std::span<const std::uint8_t> master_key, std::uint32_t candidate) {
  std::uint32_t value = candidate;
  const FloorRead current = read_floor(master_key);
  switch (current.kind) {
    case FloorRead::Kind::Valid: value = std::max(candidate, current.floor); break;
    case FloorRead::Kind::Absent: break;
    case FloorRead::Kind::Tampered: log::error(kFloorTarget, kTamperedOverwrite); break;
  }
  std::array<std::uint8_t, kFloorFileLen> file{};
  const auto head = be32(value);
  const auto mac = floor_mac(master_key, value);
  std::copy(head.begin(), head.end(), file.begin());
  std::copy(mac.begin(), mac.end(), file.begin() + 4);
  if (auto w = core::write_file_atomic(core::data_file_path(kFloorFile), file); !w) return std::unexpected(w.error().message());
  return {};
}

void clear_floor() {
  std::error_code ec;
  std::filesystem::remove(core::data_file_path(kFloorFile), ec);
}

std::uint32_t parse_db_floor(std::string_view text) {
  std::string_view t = trim_white_space(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + std::uint64_t(c - '0');
    if (v > UINT32_MAX) return 0;
  }
  return static_cast<std::uint32_t>(v);
}

std::expected<FloorSync, std::string> sync_floor_at_db_open(db::Connection& conn, BootContext& boot) {
  namespace cfg = services::app_config;
  const auto master = boot.master_key.view();
  const FloorRead file = read_floor(master);
  const std::uint32_t file_floor = file.kind == FloorRead::Kind::Valid ? file.floor : 0;
  auto stored = cfg::app_config_get(conn, std::nullopt, cfg::AppConfigKey::LockoutFloor);
  const std::uint32_t db_floor = stored ? parse_db_floor(*stored) : 0;

  if (file_floor < db_floor) {
    if (auto r = raise_floor(master, db_floor); !r) log::warn(kFloorTarget, kRestoreFailed, {{"error", r.error()}});
    return FloorSync{FloorSync::Kind::SidecarRestored, db_floor};
  }
  if (db_floor < file_floor) {
    auto w = cfg::app_config_set_value(conn, std::nullopt, cfg::AppConfigKey::LockoutFloor, std::to_string(file_floor));
    if (!w) return std::unexpected(kDbWriteFailed + w.error().message());
    return FloorSync{FloorSync::Kind::DatabaseRaised, file_floor};
  }
  return FloorSync{};
}

}  // namespace tobrink::shell::unlock
