/*
 * Runs the encryption chain against one data folder, each stage feeding the next. The first-loaded
 * master key seals a probe text, goes into the key derivations, and together with the derived
 * master-only key opens a probe database, which is written, searched as raw bytes and opened again
 * with and without keys. Trouble leaves by two roads: a failed call comes back as a SelfTestError,
 * so destructors run and a temporary folder is removed, while a broken expectation goes through
 * fail_check, which ends the process on the spot. The stages share the locals of run_self_test and
 * depend on their order, since the raw-byte search needs the database written and closed first.
 */
#include "bin/vantreel/self_test.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <source_location>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/data_dir.hpp"
#include "core/utf8.hpp"
#include "crypto/key_derivation.hpp"
#include "crypto/primitives.hpp"
#include "crypto/row_wrap.hpp"
#include "db/open.hpp"
#include "keys/master_key.hpp"

namespace tobrink::vantreel {

namespace fs = std::filesystem;

namespace {

// The hybrid check's Argon2id costs: far below the real ones, it only has to show
// that a password changes the key.
constexpr crypto::PasswordHashParams kHybridParams{0x13, 8192, 1, 1, 32};
// The closing NUL belongs to the header, so the array is compared by its full 16 bytes and not as
// a C string.
constexpr unsigned char kSqliteMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                            'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
// Bounds the retries when the generated folder name already exists.
constexpr int kTempFolderAttempts = 100;

// The default for `at` is evaluated where the call is written, so the report names the failing
// check. check, check_eq and check_len take their own `at` and pass it on; without that, each
// report would point into the helper.
[[noreturn]] void fail_check(std::string_view message, std::string_view detail = {},
                             std::source_location at = std::source_location::current()) {
  // A string_view need not end in NUL, so the length is passed with "%.*s".
  std::fprintf(stderr, "vantreel: check failed at %s:%u: %.*s\n", at.file_name(), unsigned(at.line()),
               int(message.size()), message.data());
  if (!detail.empty()) std::fprintf(stderr, "%.*s\n", int(detail.size()), detail.data());
  std::fflush(stderr);
  // _Exit runs no destructors, so a temporary folder stays on disk. It need not flush stdio
  // buffers either, hence the fflush above; progress has already flushed its own lines.
  std::_Exit(kCheckFailedStatus);
}

void check(bool ok, std::string_view message, std::source_location at = std::source_location::current()) {
  if (!ok) fail_check(message, {}, at);
}

// The two values are formatted only on a mismatch and go through quote_text, so a stray control
// character shows up in the report as an escape.
void check_eq(std::string_view left, std::string_view right, std::string_view message,
              std::source_location at = std::source_location::current()) {
  if (left != right) fail_check(message, fmt::format("  left: {}\n right: {}", quote_text(left), quote_text(right)), at);
}

void check_len(std::size_t got, std::size_t want, std::string_view message,
               std::source_location at = std::source_location::current()) {
  if (got != want) fail_check(message, fmt::format("  left: {}\n right: {}", got, want), at);
}

// The flush is part of the test: with buffered output, a full disk or a closed pipe may show only
// there. A line that can't be written counts as a failed check, not as a returned error.
void progress(std::FILE* out, std::string_view line) {
  const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size() && std::fputc('\n', out) != EOF &&
                       std::fflush(out) == 0;
  check(written, "progress line could not be written to standard output");
}

// For ENOENT on Linux this gives: Os { code: 2, message: "No such file or directory" }. The
// doubled braces are fmt's escape for single ones.
std::string io_debug(const std::error_code& ec) {
  return fmt::format("Os {{ code: {}, message: {} }}", ec.value(), quote_text(ec.message()));
}

// The name table is indexed by the kind's numeric value, so its order must follow the enum; a new
// kind needs its entry here, or the index runs past the table.
std::string db_debug(const db::DbError& e) {
  static constexpr std::string_view kNames[] = {"Crypto", "Io", "Db", "Json", "Base64", "Hex", "Invalid"};
  return fmt::format("{}({})", kNames[static_cast<int>(e.kind)], quote_text(e.detail));
}

// A query without a row is told apart first and shown without code or message; the other kinds
// show both SQLite codes.
std::string sql_debug(const db::SqlError& e) {
  if (e.kind == db::SqlError::Kind::NoRows) return "QueryReturnedNoRows";
  return fmt::format("SqliteFailure(code: {}, extended_code: {}, message: {})", e.code, e.extended_code,
                     quote_text(e.message));
}

SelfTestError error_of(const crypto::CryptoError& e) { return {e.debug_string()}; }

// The lengths are compared first, so constant_time_equal is only reached with spans of equal size.
bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && crypto::constant_time_equal(a, b);
}

// Removes the temporary data folder this run made, whatever state it is in.
class TempDirGuard {
 public:
  TempDirGuard() = default;
  // A copy would remove the same folder a second time, perhaps while the first guard's owner still
  // uses it.
  TempDirGuard(const TempDirGuard&) = delete;
  TempDirGuard& operator=(const TempDirGuard&) = delete;
  ~TempDirGuard() {
    // An empty path means nothing was handed over: the folder came from the environment and
    // belongs to the user, so it must not be deleted.
    if (path_.empty()) return;
    std::error_code ec;
    // The error_code overload reports a failed removal in `ec`, which is dropped here; a throw
    // from this destructor would end the program.
    fs::remove_all(path_, ec);
  }
  void hold(fs::path path) { path_ = std::move(path); }

 private:
  fs::path path_;
};

// A new folder only this user can enter. An existing one is never taken: another
// local user could have planted it.
std::expected<fs::path, SelfTestError> make_temp_data_folder() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return std::unexpected(SelfTestError{io_debug(ec)});
  fs::create_directories(base, ec);
  if (ec) return std::unexpected(SelfTestError{io_debug(ec)});
  for (int attempt = 0; attempt < kTempFolderAttempts; ++attempt) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    // The process id and the clock make the name: process 4211 at 1700000000000000000 ns gives
    // "tobrink-verify-4211-1700000000000000000". A clock set before 1970 counts as 0.
    const fs::path path = base / fmt::format("{}{}-{}", kTempFolderPrefix, ::getpid(), nanos < 0 ? 0 : nanos);
    // mkdir creates the folder or fails in one step, with no gap between a test for existence and
    // the creation. On EEXIST the loop reads the clock again for another name; other errors end
    // the attempt at once.
    if (::mkdir(path.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(SelfTestError{io_debug(std::error_code(errno, std::generic_category()))});
    }
    // lstat does not follow a symbolic link, so a link put in the folder's place fails the
    // directory test. The mask 077 covers the group and other bits: mode 0700 gives 0 and passes,
    // 0750 gives 050 and is refused.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
      return std::unexpected(SelfTestError{quote_text(fmt::format("temporary folder {} is not a private folder of this user",
                                                              path.string()))});
    return path;
  }
  return std::unexpected(SelfTestError{io_debug(std::make_error_code(std::errc::file_exists))});
}

// The whole file; nullopt when it cannot be read.
std::optional<std::vector<unsigned char>> read_all(const fs::path& path, std::error_code& ec) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // ENOENT stands in when errno is 0, so the error handed back never reads as success.
    ec = std::error_code(errno ? errno : ENOENT, std::generic_category());
    return std::nullopt;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    ec = std::make_error_code(std::errc::io_error);
    return std::nullopt;
  }
  return bytes;
}

bool contains(const std::vector<unsigned char>& haystack, std::string_view needle) {
  // An empty needle counts as not found. The loop adds to `i` rather than subtracting sizes, so
  // nothing wraps below zero; with 5 bytes and a needle of 3 it tries offsets 0, 1 and 2.
  if (needle.empty() || haystack.size() < needle.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i)
    if (std::memcmp(haystack.data() + i, needle.data(), needle.size()) == 0) return true;
  return false;
}

// Appends to the whole name, since SQLite names its companions that way: "vantreel-probe.db"
// becomes "vantreel-probe.db-wal". Replacing the extension would name another file.
fs::path with_suffix(const fs::path& path, std::string_view suffix) { return fs::path(path.native() + std::string(suffix)); }

// SQLCipher's log level is one setting for the whole process, set through any
// connection; its default (warnings and errors on standard error) comes back after.
class QuietCipherLog {
 public:
  QuietCipherLog() { set("NONE"); }
  ~QuietCipherLog() { set("WARN"); }
  QuietCipherLog(const QuietCipherLog&) = delete;
  QuietCipherLog& operator=(const QuietCipherLog&) = delete;

 private:
  // The level goes into the statement as it stands, so only fixed words may be passed. A failure
  // is ignored, as it changes only what is logged, not what the test finds.
  static void set(std::string_view level) {
    auto conn = db::Connection::open_in_memory();
    if (conn) (void)conn->execute_batch(fmt::format("PRAGMA cipher_log_level = {};", level));
  }
};

}  // namespace

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out += char(c);
    }
  }
  return out + "\"";
}

std::expected<void, SelfTestError> check_raw_probe_files(const fs::path& probe_path) {
  std::error_code ec;
  auto bytes = read_all(probe_path, ec);
  if (!bytes) return std::unexpected(SelfTestError{io_debug(ec)});
  // The size test comes first, so memcmp never reads past the end of a file shorter than the
  // header.
  check(!(bytes->size() >= sizeof kSqliteMagic && std::memcmp(bytes->data(), kSqliteMagic, sizeof kSqliteMagic) == 0),
        "keyed DB must not carry the plaintext SQLite magic header");
  std::error_code wal_ec;
  // The log's bytes are added behind the main file's, so one search covers both. A log that can't
  // be read is no error, because SQLite normally deletes it when the last connection closes.
  if (auto wal = read_all(with_suffix(probe_path, "-wal"), wal_ec)) bytes->insert(bytes->end(), wal->begin(), wal->end());
  check(!contains(*bytes, kSentinel), "sentinel row must not be recoverable from raw DB file bytes");
  return {};
}

std::expected<void, SelfTestError> run_self_test(std::FILE* out) {
  // Declared first, so it is dropped last: the keys below are wiped before the
  // folder goes.
  TempDirGuard guard;

  // 1. The data folder.
  fs::path data;
  const char* given = std::getenv(core::kDataDirEnv);
  // An unset, empty or non-UTF-8 value leads to a temporary folder. That is also why setenv below
  // is told to overwrite: the variable may exist with an unusable value.
  if (given && *given && core::is_valid_utf8(given)) {
    data = given;
  } else {
    auto made = make_temp_data_folder();
    if (!made) return std::unexpected(made.error());
    if (::setenv(core::kDataDirEnv, made->c_str(), 1) != 0)
      fail_check(fmt::format("{} could not be set", core::kDataDirEnv),
                 fmt::format("value: {}, error: {}", quote_text(made->string()),
                             io_debug(std::error_code(errno, std::generic_category()))));
    // Only a folder made here is handed to the guard. The variable is set before the first
    // load_or_create, which takes no path argument.
    guard.hold(*made);
    data = *made;
  }
  progress(out, fmt::format("[vantreel] starting (data_dir={})", data.string()));

  // 2. Master key, first load.
  auto first = crypto::load_or_create();
  if (!first)
    return std::unexpected(SelfTestError{quote_text(fmt::format(
        "load_or_create failed in {}: {}. If this points at your production data dir and you have an existing "
        "master.key.enc sealed for another user or machine, set TOBRINK_DATA_DIR to an empty directory and re-run; "
        "do not delete master.key.enc (every sealed value and the database depend on it): move it aside only after a "
        "backup.",
        data.string(), first.error().debug_string()))});
  // Kept as a string of its own for the comparison after the reload.
  const std::string first_mode(crypto::status_text(first->mode()));
  if (first->plaintext_fallback)
    std::fprintf(stderr, "vantreel: warning: %.*s\n", int(crypto::kPlaintextFallbackWarning.size()),
                 crypto::kPlaintextFallbackWarning.data());
  progress(out, fmt::format("[vantreel] master key loaded ({} bytes, status={})", first->key.view().size(), first_mode));

  // 3. Master key, reload.
  auto again = crypto::load_or_create();
  if (!again) return std::unexpected(error_of(again.error()));
  // A second load must give the same key, or whatever was sealed under the first could not be
  // opened later.
  check(same_bytes(first->key.view(), again->key.view()), "master key reload mismatch");
  check_eq(crypto::status_text(again->mode()), first_mode, "master key mode changed on reload");
  progress(out, "[vantreel] master key reload round-trips");

  // 4. A sealed value under the first-loaded key.
  auto wrapped = crypto::wrap_enc_v1(first->key.view(), kProbeText);
  if (!wrapped) return std::unexpected(error_of(wrapped.error()));
  check(wrapped->starts_with(crypto::kEncV1Prefix), "assertion failed: wrapped.starts_with(row_wrap::ENC_V1_PREFIX)");
  auto opened = crypto::maybe_decrypt(first->key.view(), *wrapped);
  if (!opened) return std::unexpected(error_of(opened.error()));
  check_eq(*opened, kProbeText, "sealed probe text opened to another text");
  progress(out, "[vantreel] enc:v1: row wrap round-trips");

  // 5. The master-only key, twice.
  const crypto::InstallSalt salt = crypto::generate_install_salt();
  const auto label = std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(crypto::kMasterOnlyKeyLabel.data()), crypto::kMasterOnlyKeyLabel.size());
  // Both derivations take the same key, salt, label and length, so a difference could only come
  // from the derivation itself.
  auto master_only = crypto::hkdf_sha256(first->key.view(), std::span<const std::uint8_t>(salt), label,
                                         crypto::kDatabaseKeyLen);
  if (!master_only) return std::unexpected(error_of(master_only.error()));
  auto master_only_again = crypto::hkdf_sha256(first->key.view(), std::span<const std::uint8_t>(salt), label,
                                               crypto::kDatabaseKeyLen);
  if (!master_only_again) return std::unexpected(error_of(master_only_again.error()));
  check(same_bytes(master_only->view(), master_only_again->view()), "master-only key derivation is not deterministic");
  check_len(master_only->size(), crypto::kDatabaseKeyLen, "master-only key length");
  progress(out, "[vantreel] master-only SQLCipher key derivation deterministic");

  // 6. The password-combined key.
  auto hybrid = crypto::for_testing::derive_password_key(kHybridParams, first->key.view(),
                                                         std::span<const std::uint8_t>(salt), kTestPassword);
  if (!hybrid) return std::unexpected(error_of(hybrid.error()));
  // The master key and salt are those of the master-only key, so equal results would mean the
  // password path had no effect.
  check(!same_bytes(hybrid->view(), master_only->view()), "hybrid key equals the master-only key");
  check_len(hybrid->view().size(), crypto::kDatabaseKeyLen, "hybrid key length");
  progress(out, "[vantreel] hybrid SQLCipher key distinct from master-only");

  // 7. The probe database, written. Stale companions of an earlier run go too: an
  // old write-ahead log would be replayed into the new file.
  const fs::path probe = data / kProbeFileName;
  // The salt lives only in this run, so a probe file left by an earlier one could not be relied on
  // to open with the present key.
  for (const fs::path& stale : {probe, with_suffix(probe, "-wal"), with_suffix(probe, "-shm")}) {
    std::error_code ignored;
    fs::remove(stale, ignored);
  }
  {
    auto conn = db::open(probe, master_only->view(), first->key.view());
    if (!conn) return std::unexpected(SelfTestError{db_debug(conn.error())});
    auto inserted = conn->execute("INSERT OR REPLACE INTO app_config (key, value) VALUES ('vantreel_probe', ?1)",
                                  {kSentinel});
    if (!inserted) return std::unexpected(SelfTestError{sql_debug(inserted.error())});
    // Closed by hand so that a failing close is returned as an error, and before the files are
    // read as raw bytes.
    if (auto closed = conn->close(); !closed) return std::unexpected(SelfTestError{sql_debug(closed.error())});
  }

  // 8. The bytes on disk.
  if (auto raw = check_raw_probe_files(probe); !raw) return raw;
  progress(out, "[vantreel] on-disk DB carries no plaintext magic / sentinel bytes");

  // 9. Keyed reopen.
  {
    // A fresh connection with the same two keys, so the value has to come from the file and not
    // from the writer's memory.
    auto conn = db::open(probe, master_only->view(), first->key.view());
    if (!conn) return std::unexpected(SelfTestError{db_debug(conn.error())});
    auto value = conn->query_row("SELECT value FROM app_config WHERE key = 'vantreel_probe'", {},
                                 [](const db::Row& row) { return row.get_text(0); });
    if (!value) return std::unexpected(SelfTestError{sql_debug(value.error())});
    check_eq(*value, kSentinel, "keyed reopen must read the sentinel back");
    if (auto closed = conn->close(); !closed) return std::unexpected(SelfTestError{sql_debug(closed.error())});
  }

  // 10. Unkeyed open: refused is the expected outcome, so SQLCipher's own report of
  // the failed page check is silenced for it.
  {
    // Declared before the connection and so destroyed after it: the log level returns only once
    // the connection is gone.
    QuietCipherLog quiet;
    auto conn = db::open(probe, {}, std::nullopt);
    if (conn) {
      (void)conn->close();
      fail_check("unkeyed open of the encrypted DB must fail");
    }
  }

  // 11.
  progress(out, "[vantreel] keyed reopen round-trips; unkeyed open refused");
  progress(out, "[vantreel] all checks passed");
  return {};
}

}  // namespace tobrink::vantreel
