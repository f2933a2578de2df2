// The attempt-count floor: unlock-attempts-floor.bin in the data folder, 36 bytes
// (the floor as a big-endian u32, then its HMAC-SHA256 under the floor MAC key). It
// outlives a deleted or rolled-back lockout file, so a failed-attempt count can only
// be reset by a successful unlock. The database keeps a copy in app_config
// (LOCKOUT_FLOOR); sync_at_db_open reconciles the two after every open, so rolling
// the sidecar back is caught too.
// No locks; called from the main thread (db_unlock, db_open).
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "crypto/primitives.hpp"
#include "db/connection.hpp"
#include "shell/floor_sync.hpp"

namespace tobrink::shell::unlock {

inline constexpr const char* kFloorFile = "unlock-attempts-floor.bin";
inline constexpr const char* kFloorTarget = "tobrink_lib::unlock::floor";
inline constexpr std::size_t kFloorFileLen = 36;

struct FloorRead {
  enum class Kind { Valid, Absent, Tampered };
  Kind kind = Kind::Absent;
  std::uint32_t floor = 0;  // Valid only
};

crypto::Sha256Digest floor_mac(std::span<const std::uint8_t> master_key, std::uint32_t floor);
FloorRead read_floor(std::span<const std::uint8_t> master_key);
// Writes max(candidate, the valid floor on disk) atomically; a tampered file is
// overwritten with the candidate (after an error log).
std::expected<void, std::string> raise_floor(std::span<const std::uint8_t> master_key, std::uint32_t candidate);
// Deletes the file; every error is ignored.
void clear_floor();

// The body db_open runs after each open (the environment's floor_sync).
std::expected<FloorSync, std::string> sync_floor_at_db_open(db::Connection& conn, BootContext& boot);

// LOCKOUT_FLOOR text as a floor: trimmed, optional leading "+", decimal u32; anything
// else is 0.
std::uint32_t parse_db_floor(std::string_view text);

}  // namespace tobrink::shell::unlock
