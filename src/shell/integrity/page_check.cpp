/*
 * Compares the unlock and setup pages, as the app's resolver serves them, with the constants the
 * build recorded, and refuses to start on a mismatch. The work has two halves: find_page gathers
 * the expectation, the bytes and the verdict, and report_page later logs, writes diagnostics or
 * throws. PageFinding carries the result between them, so the first half can run on another
 * thread. A page is settled by the cheap comparison in served_as_built or, failing that, by
 * canonicalizing and hashing it in verify_page.
 */
#include "shell/integrity/page_check.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "crypto/primitives.hpp"
#include "platform/assets/asset_set.hpp"
#include "platform/assets/canonicalize.hpp"
#include "platform/assets/csp.hpp"

namespace tobrink::shell::integrity {

namespace {

constexpr const char* kTarget = "tobrink_lib::integrity_canonicalize";
constexpr const char* kBootTarget = "tobrink_lib";
// SHA-256 gives 32 bytes, written as two hex digits each.
constexpr std::size_t kDigestHexLen = 64;

struct CheckedPage {
  std::string_view name;   // as the resolver is asked
  std::string_view label;  // of the window
  std::string_view missing_text;
  std::string_view failed_text;  // {0}: the error kind, {1}: the report file
  std::string_view ok_text;
};

constexpr CheckedPage kUnlockPage{
    "unlock.html", "unlock",
    "Tobrink: unlock.html missing from asset resolver in release build — bundle is incomplete. Refusing to launch.",
    "Tobrink: unlock window integrity check failed ({}) — see {}. Refusing to launch a tampered or out-of-sync bundle.",
    "unlock window integrity OK"};
constexpr CheckedPage kSetupPage{
    "setup.html", "setup",
    "Tobrink: setup.html missing from asset resolver in release build — bundle is incomplete. Refusing to launch.",
    "Tobrink: setup window integrity check failed ({}) — see {}. Refusing to launch a tampered or out-of-sync bundle.",
    "setup window integrity OK"};

// One error stands for a wrong length, a wrong digest and absent constants, so the kind in the
// refusal text does not tell them apart; the lengths and digests in the report separate the first
// two.
crypto::CryptoError aead_auth() { return crypto::CryptoError::of(crypto::CryptoError::Kind::AeadAuth); }

// Two lower-case digits and a space per byte; a line feed and 23 spaces before the
// 17th, 33rd and 49th byte.
std::string hex_dump(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 16 || i == 32 || i == 48) out += "\n" + std::string(23, ' ');
    // Without the cast a byte above 0x7f would be negative where char is signed; with it, 0xe2
    // prints as "e2 ".
    out += fmt::format("{:02x} ", static_cast<unsigned char>(bytes[i]));
  }
  return out;
}

// Exclusive create, never through a link; errors are the caller's to ignore.
bool write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  // write may take only part of the buffer, so the next pass resumes at done.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A return of zero counts as failure too, since retrying it might never end.
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // close can report a write error that was held back until now.
  if (::close(fd) != 0) ok = false;
  return ok;
}

// mkdtemp replaces the six X's inside tmpl itself, so tmpl must be a writable string and is turned
// into the result only after the call. If the system names no usable temporary folder, /tmp is
// tried.
std::optional<std::filesystem::path> make_private_folder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string tmpl = (base / "tobrink-integrity-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return std::nullopt;
  return std::filesystem::path(tmpl);
}

// The served page is the embedded page as the build stored it, nonces apart, and the
// stored bytes are those the build took the canonical constants from: the canonical
// form then has those constants, and the parse can be skipped. Anything else takes
// the full check.
bool served_as_built(std::string_view served, std::string_view page_name) {
  const auto& assets = platform::assets::embedded_assets();
  const std::string key = "/" + std::string(page_name);
  const auto* checked = assets.checked_page(key);
  // A page without a recorded digest of its stored bytes cannot take the shortcut.
  if (!checked || checked->stored_sha256.empty()) return false;
  const std::optional<std::string> stored = assets.read(key);
  // The stored bytes are checked against their digest first: likeness to the stored page proves
  // something only once that page is known to be the one the constants came from.
  return stored && digest_matches(sha256_hex(*stored), checked->stored_sha256) &&
         platform::assets::is_stored_page_with_nonces(served, *stored);
}

// A fresh PageFinding has `verified` holding success, because a default std::expected<void, E> has
// a value. When this returns early for a missing page the verdict therefore still reads as passed,
// and a reader must test `expected` and `page` before it.
PageFinding find_page(const platform::framework::App::AssetProvider& resolve, const CheckedPage& page) {
  PageFinding found;
  // The build records both pages (the asset tool requires them); a build without the
  // constants is as incomplete as one without the page.
  found.expected = built_in_expectation(page.name);
  // An empty resolver counts as one that lacks the page.
  std::optional<platform::framework::Asset> asset = resolve ? resolve(page.name) : std::nullopt;
  if (!found.expected || !asset) return found;
  // The bytes are copied, so the finding can outlive the asset and move to another thread.
  found.page.emplace(reinterpret_cast<const char*>(asset->body.data()), asset->body.size());
  // On the shortcut `verified` keeps its initial success.
  if (!served_as_built(*found.page, page.name)) found.verified = verify_page(*found.page, *found.expected);
  return found;
}

void report_page(const PageFinding& found, const CheckedPage& page) {
  // Must come before the test of `verified`, which also reads as success for a page that was never
  // checked.
  if (!found.expected || !found.page) throw ProgrammingError(std::string(page.missing_text));
  if (found.verified) {
    log::info(kBootTarget, page.ok_text);
    return;
  }
  const ExpectedPage& expected = *found.expected;
  const DiagnosticFiles files =
      write_integrity_diagnostic(page.label, *found.page, expected.canonical_length, expected.canonical_sha256);
  // With no folder there is no path to show, so the text falls back to the bare file name, such as
  // tobrink-setup-integrity-report.txt for the label "setup".
  const std::string report = files.report.empty() ? fmt::format("tobrink-{}-integrity-report.txt", page.label)
                                                  : files.report.string();
  const std::string kind = found.verified.error().debug_string();
  // The format text is a run-time field, so its placeholders are not checked at compile time: a
  // new failed_text needs the error kind first and the report second.
  throw ProgrammingError(fmt::format(fmt::runtime(page.failed_text), kind, report));
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  const auto digest = crypto::sha256(crypto::as_bytes(bytes));
  return crypto::hex_encode(digest);
}

// Differences are gathered with OR, so a bit once set stays set and the loop has no early exit.
// The comparison is case-sensitive: 'a' (0x61) against 'A' (0x41) leaves 0x20 in diff, and the
// result is false.
bool digest_matches(std::string_view actual, std::string_view expected) {
  if (actual.size() != kDigestHexLen) return false;
  // An expected digest of the wrong length starts diff at 1, which already settles the answer.
  unsigned diff = expected.size() == kDigestHexLen ? 0u : 1u;
  for (std::size_t i = 0; i < kDigestHexLen; ++i) {
    // A short expected digest reads as zeros past its end instead of being indexed out of range.
    const unsigned char e = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
    diff |= static_cast<unsigned char>(actual[i]) ^ e;
  }
  return diff == 0;
}

std::expected<void, crypto::CryptoError> verify_page(std::string_view page, const ExpectedPage& expected) {
  const std::string canonical = platform::assets::canonicalize_page(page);
  if (canonical.size() != expected.canonical_length) return std::unexpected(aead_auth());
  if (!digest_matches(sha256_hex(canonical), expected.canonical_sha256)) return std::unexpected(aead_auth());
  return {};
}

// Asset keys begin with a slash, so "unlock.html" is looked up as "/unlock.html". The digest in
// the result is a view, not a copy, and depends on the embedded asset set staying alive.
std::optional<ExpectedPage> built_in_expectation(std::string_view page_name) {
  const std::string key = "/" + std::string(page_name);
  const auto* checked = platform::assets::embedded_assets().checked_page(key);
  if (!checked) return std::nullopt;
  return ExpectedPage{checked->canonical_length, checked->canonical_sha256};
}

std::expected<void, crypto::CryptoError> verify_unlock_page(std::string_view page) {
  auto expected = built_in_expectation(kUnlockPage.name);
  if (!expected) return std::unexpected(aead_auth());
  return verify_page(page, *expected);
}

std::expected<void, crypto::CryptoError> verify_setup_page(std::string_view page) {
  auto expected = built_in_expectation(kSetupPage.name);
  if (!expected) return std::unexpected(aead_auth());
  return verify_page(page, *expected);
}

// Only builds text: the two paths are printed as given and neither file is opened. The canonical
// form is computed here again from the raw page.
std::string integrity_report(std::string_view label, std::string_view page, std::size_t expected_length,
                             std::string_view expected_sha256, const std::filesystem::path& served_path,
                             const std::filesystem::path& canonical_path) {
  const std::string canonical = platform::assets::canonicalize_page(page);
  const std::string_view c(canonical);
  // For 1000 canonical bytes the tail starts at 936. With 64 or fewer it starts at 0 and both
  // dumps show the same bytes.
  const std::size_t tail = c.size() > 64 ? c.size() - 64 : 0;
  std::string r;
  r += fmt::format("Tobrink {} window integrity mismatch\n", label);
  r += fmt::format("expected_canonical_byte_length: {}\n", expected_length);
  r += fmt::format("actual_canonical_byte_length:   {}\n", canonical.size());
  r += fmt::format("actual_raw_byte_length:         {}\n", page.size());
  r += fmt::format("expected_canonical_sha256:      {}\n", expected_sha256);
  r += fmt::format("actual_canonical_sha256:        {}\n", sha256_hex(canonical));
  r += fmt::format("actual_raw_sha256:              {}\n", sha256_hex(page));
  r += fmt::format("served_html_path:               {}\n", served_path.string());
  r += fmt::format("canonical_html_path:            {}\n", canonical_path.string());
  r += "\n";
  r += fmt::format("first_64_canonical_bytes (hex): {}\n", hex_dump(c.substr(0, 64)));
  r += fmt::format("last_64_canonical_bytes (hex):  {}\n", hex_dump(c.substr(tail)));
  r += "\n";
  return r;
}

DiagnosticFiles write_integrity_diagnostic(std::string_view label, std::string_view page, std::size_t expected_length,
                                           std::string_view expected_sha256) {
  DiagnosticFiles files;
  const std::string canonical = platform::assets::canonicalize_page(page);
  if (auto folder = make_private_folder()) {
    // The paths are set before anything is written, so a filled path means that the folder was
    // made, not that the file is complete.
    files.served = *folder / fmt::format("tobrink-{}-served.html", label);
    files.canonical = *folder / fmt::format("tobrink-{}-canonical.html", label);
    files.report = *folder / fmt::format("tobrink-{}-integrity-report.txt", label);
    write_new_file(files.served, page);
    write_new_file(files.canonical, canonical);
    write_new_file(files.report,
                   integrity_report(label, page, expected_length, expected_sha256, files.served, files.canonical));
  }
  // Without a folder the three paths are logged as empty strings, while the lengths are still
  // real.
  log::error(kTarget, "wrote integrity diagnostic",
             {{"html_path", files.served.string()},
              {"canonical_path", files.canonical.string()},
              {"report_path", files.report.string()},
              {"actual_raw_len", page.size()},
              {"actual_canonical_len", canonical.size()},
              {"expected_canonical_len", expected_length}});
  return files;
}

// Braced initialization runs left to right, so the unlock page is resolved and checked before the
// setup page.
StartupPages verify_startup_pages(const platform::framework::App::AssetProvider& resolve) {
  return {find_page(resolve, kUnlockPage), find_page(resolve, kSetupPage)};
}

// A throw for the unlock page ends the report, so a setup page that failed as well gets no log
// line or diagnostics.
void report_startup_pages(const StartupPages& pages) {
  report_page(pages.unlock, kUnlockPage);
  report_page(pages.setup, kSetupPage);
}

void check_pages_at_startup(const platform::framework::App& app) {
  report_startup_pages(verify_startup_pages([&app](std::string_view path) { return app.asset(path); }));
}

// The task owns the resolver, but whatever the resolver refers to must live until the task ends. A
// future from std::async waits in its destructor, so dropping the result blocks until both pages
// are checked.
std::future<StartupPages> start_page_check(platform::framework::App::AssetProvider resolve) {
  // Both pages on one thread: with the parse skipped, a second thread (and its own
  // random generator for the nonces) costs more than it saves.
  return std::async(std::launch::async, [resolve = std::move(resolve)] { return verify_startup_pages(resolve); });
}

// Here the report runs on the new thread as well; a ProgrammingError is stored in the future and
// surfaces only at get().
std::future<void> start_page_check(const platform::framework::App& app) {
  return std::async(std::launch::async, [&app] { check_pages_at_startup(app); });
}

}  // namespace tobrink::shell::integrity
