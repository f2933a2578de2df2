// The integrity check of the standalone pages (unlock, setup): the canonical form of
// the page as served must have the length and SHA-256 recorded when the program was
// built. Nonce values do not matter, since the canonical form drops every nonce
// attribute. A failed start-up check leaves three diagnostic files in a private
// folder of its own (mode 0700, made with mkdtemp) under the temporary folder.
// A page served exactly as the build stored it (nonces apart) is known to pass without
// the parse: the build records the stored bytes' digest beside the canonical one.
// Thread-safe; the diagnostic writer touches only the folder it creates.
#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <future>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/crypto_error.hpp"
#include "platform/framework/app.hpp"

namespace tobrink::shell::integrity {

struct ExpectedPage {
  std::size_t canonical_length;
  std::string_view canonical_sha256;
};

std::string sha256_hex(std::string_view bytes);
// True only for a 64-character actual equal to expected; all 64 characters are
// compared whatever they hold.
bool digest_matches(std::string_view actual, std::string_view expected);

// AeadAuth for a wrong length (checked first, no digest taken) and a wrong digest alike.
std::expected<void, crypto::CryptoError> verify_page(std::string_view page, const ExpectedPage& expected);
// Against the constants built with the embedded asset set; a build without that page
// fails the same way.
std::expected<void, crypto::CryptoError> verify_unlock_page(std::string_view page);
std::expected<void, crypto::CryptoError> verify_setup_page(std::string_view page);

// The built-in constants of an embedded page ("unlock.html"), when the build has it.
std::optional<ExpectedPage> built_in_expectation(std::string_view page_name);

struct DiagnosticFiles {
  std::filesystem::path served, canonical, report;  // empty when the folder could not be made
};

// The report text, line for line as the diagnostic file holds it.
std::string integrity_report(std::string_view label, std::string_view page, std::size_t expected_length,
                             std::string_view expected_sha256, const std::filesystem::path& served_path,
                             const std::filesystem::path& canonical_path);

// Writes tobrink-<label>-served.html, -canonical.html and -integrity-report.txt into a
// new private folder under the temporary folder and logs them; write errors are
// ignored one by one and the log line is written in any case.
DiagnosticFiles write_integrity_diagnostic(std::string_view label, std::string_view page, std::size_t expected_length,
                                           std::string_view expected_sha256);

// What the start-up check found for one page: its expectation and bytes as served
// (absent when the build lacks it) and the verdict on them.
struct PageFinding {
  std::optional<ExpectedPage> expected;
  std::optional<std::string> page;
  std::expected<void, crypto::CryptoError> verified;
};

struct StartupPages {
  PageFinding unlock, setup;
};

// Reads and verifies both pages through `resolve`; nothing is logged or written.
StartupPages verify_startup_pages(const platform::framework::App::AssetProvider& resolve);

// The unlock page's outcome, then the setup page's: logs a page that passed; for the
// first page missing or failing, writes its diagnostic files and throws
// ProgrammingError with the refusal text.
void report_startup_pages(const StartupPages& pages);

// The start-up check of the unlock page, then the setup page, through the app's asset
// resolver: verify_startup_pages, then report_startup_pages.
void check_pages_at_startup(const platform::framework::App& app);

// verify_startup_pages on a thread of its own, begun at the very start of the program
// (a page that must be parsed is a large part of the start); the report stays with
// the caller's thread. `resolve` must answer as the app's resolver
// will, from any thread.
std::future<StartupPages> start_page_check(platform::framework::App::AssetProvider resolve);
// The same check on a thread of its own, so that the rest of the start goes on beside
// it (parsing the pages is the largest part of the start); get() gives its refusal.
// The app must outlive the future.
std::future<void> start_page_check(const platform::framework::App& app);

}  // namespace tobrink::shell::integrity
