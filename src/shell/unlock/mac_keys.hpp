// The two MAC keys of the lockout files, each HKDF-SHA256 over the master key with
// no salt and a label of its own, derived afresh for every MAC. The labels are part
// of the stored format: changing one makes every existing file read as tampered.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "core/secret.hpp"

namespace tobrink::shell::unlock {

inline constexpr std::string_view kLockoutMacLabel = "tobrink-unlock-attempts-mac-v1";
inline constexpr std::string_view kFloorMacLabel = "tobrink-unlock-floor-mac-v1";

// 32 bytes; an HKDF refusal (impossible for this length) throws ProgrammingError.
core::SecretArray<32> mac_key(std::span<const std::uint8_t> master_key, std::string_view label);

}  // namespace tobrink::shell::unlock
