/*
 * Resolves the database key and the master key into 32 bytes each. resolve_keys asks resolve_one
 * for one key after the other, and resolve_one passes the text it finds to parse_hex_key32, so the
 * sources share the same checks. Results have two layers: an unexpected value stops the run, while
 * an empty optional inside a success means that no source gave the key.
 */
#include "bin/quillmere/keys.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include <fmt/format.h>

#include "core/hex.hpp"

namespace tobrink::quillmere {

namespace {

// The whole of a file or of standard input, into a wiping holder. One line break at
// the end (LF or CRLF) is dropped, as a file written by an editor or `echo` ends.
std::expected<core::SecretString, std::string> read_key_file(std::string_view option, const std::string& path) {
  FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!f) return std::unexpected(fmt::format("{}: cannot open {}: {}", option, path, std::strerror(errno)));
  // A valid file needs at most 66 bytes, 64 digits and CRLF. The buffer is not grown, so key text
  // is not copied about; input that fills it counts as too long.
  core::SecretBytes buffer(4096);
  std::size_t used = 0;
  bool too_long = false;
  while (true) {
    const std::size_t n = std::fread(buffer.data() + used, 1, buffer.size() - used, f);
    used += n;
    // Zero means end of input or an error, and ferror tells which after the loop. A full buffer
    // leaves the loop below, so fread is not asked for zero bytes.
    if (n == 0) break;
    if (used == buffer.size()) {
      too_long = true;
      break;
    }
  }
  // Asked before fclose, after which the stream may no longer be used.
  const bool failed = std::ferror(f) != 0;
  if (f != stdin) std::fclose(f);
  if (failed) return std::unexpected(fmt::format("{}: cannot read {}", option, path));
  if (too_long) return std::unexpected(fmt::format("{} must be exactly 32 bytes (64 hex chars)", option));
  // LF goes before CR: the other way round, CRLF would leave the CR behind and 64 digits would
  // fail as 65 characters.
  if (used > 0 && buffer.data()[used - 1] == '\n') --used;
  if (used > 0 && buffer.data()[used - 1] == '\r') --used;
  return core::SecretString(std::string_view(reinterpret_cast<const char*>(buffer.data()), used));
}

std::expected<std::optional<Key32>, std::string> resolve_one(std::string_view option, std::string_view file_option,
                                                             const char* env, std::optional<core::SecretString>& value,
                                                             const std::optional<std::string>& file) {
  if (value && file) return std::unexpected(fmt::format("{} and {} cannot be given together", option, file_option));
  if (value) {
    auto key = parse_hex_key32(option, value);
    // Clears the option's text in the caller's Cli once it has been decoded, also when decoding
    // failed.
    value.reset();
    return key;
  }
  if (file) {
    auto text = read_key_file(file_option, *file);
    if (!text) return std::unexpected(text.error());
    std::optional<core::SecretString> held(std::move(*text));
    return parse_hex_key32(file_option, held);
  }
  if (char* from_env = std::getenv(env)) {
    std::optional<core::SecretString> held(core::SecretString{std::string_view(from_env)});
    // Nothing of the process (a crash dump, a child) keeps the key after this.
    core::secure_wipe(from_env, std::strlen(from_env));
    ::unsetenv(env);
    return parse_hex_key32(env, held);
  }
  return std::optional<Key32>{};
}

}  // namespace

std::expected<std::optional<Key32>, std::string> parse_hex_key32(std::string_view name,
                                                                 const std::optional<core::SecretString>& value) {
  if (!value) return std::optional<Key32>{};
  const std::string_view text = value->view();
  // Parity, then characters, then length: 63 digits are reported as odd, 62 valid ones as the
  // wrong length.
  if (text.size() % 2 != 0) return std::unexpected(fmt::format("{} not valid hex: Odd number of digits", name));
  for (std::size_t i = 0; i < text.size(); ++i)
    if (core::hex_value(text[i]) < 0)
      return std::unexpected(fmt::format("{} not valid hex: Invalid character '{}' at position {}", name, text[i], i));
  if (text.size() != 64) return std::unexpected(fmt::format("{} must be exactly 32 bytes (64 hex chars)", name));
  Key32 key;
  // Two digits make a byte, high half first: "a5" gives 10 << 4 | 5 = 165. The checks above
  // guarantee 64 digits, so 2 * i + 1 ends at 63.
  for (std::size_t i = 0; i < 32; ++i)
    key.data()[i] = static_cast<std::uint8_t>(core::hex_value(text[2 * i]) << 4 | core::hex_value(text[2 * i + 1]));
  return std::optional<Key32>(std::move(key));
}

std::expected<Keys, std::string> resolve_keys(Cli& cli) {
  // Checked before either key is read: the first would use up the stream and leave the second at
  // its end.
  if (cli.sqlcipher_key_file == "-" && cli.master_key_file == "-")
    return std::unexpected("both keys cannot be read from standard input");
  Keys keys;
  auto db = resolve_one("--sqlcipher-key", "--sqlcipher-key-file", kSqlcipherKeyEnv, cli.sqlcipher_key,
                        cli.sqlcipher_key_file);
  if (!db) return std::unexpected(db.error());
  keys.db_key = std::move(*db);
  auto master = resolve_one("--master-key", "--master-key-file", kMasterKeyEnv, cli.master_key, cli.master_key_file);
  if (!master) return std::unexpected(master.error());
  keys.master_key = std::move(*master);
  return keys;
}

}  // namespace tobrink::quillmere
