// The tool's two 32-byte keys: decoded from 64 hexadecimal digits, taken from an
// option, a key file (or standard input) or an environment variable. The texts and
// bytes live in wiping holders; no failure text repeats a key.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bin/quillmere/cli.hpp"
#include "core/secret.hpp"

namespace tobrink::quillmere {

using Key32 = core::SecretArray<32>;

inline constexpr const char* kSqlcipherKeyEnv = "QUILLMERE_SQLCIPHER_KEY";
inline constexpr const char* kMasterKeyEnv = "QUILLMERE_MASTER_KEY";

// `name` is how the value was given ("--sqlcipher-key"); an absent value is no key.
std::expected<std::optional<Key32>, std::string> parse_hex_key32(std::string_view name,
                                                                 const std::optional<core::SecretString>& value);

struct Keys {
  std::optional<Key32> db_key;
  std::optional<Key32> master_key;
};

// The database key first, then the master key; the first failure is the run's.
// Per key: the option, else the key file ("-": standard input, read once), else the
// environment variable. Option and file together are refused.
std::expected<Keys, std::string> resolve_keys(Cli& cli);

}  // namespace tobrink::quillmere
