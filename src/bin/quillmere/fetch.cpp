/*
 * Downloads the brochures a manifest lists for one year and stores each PDF in the database. The
 * command finds the manifest, a loop filters its entries, passes over those already stored and
 * downloads the rest one at a time, pausing between requests. A download is checked for status,
 * type, size and PDF markers before it is stored, because a stored brochure is not fetched again.
 * Single failures are collected and printed after the summary, while manifest and lookup errors
 * stop the run.
 */
#include "bin/quillmere/fetch.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "bin/quillmere/blob_text.hpp"
#include "bin/quillmere/manifest.hpp"
#include "bin/quillmere/progress.hpp"
#include "core/clock.hpp"
#include "core/json/read.hpp"
#include "platform/net/capped_body.hpp"
#include "platform/pdf/text_reader.hpp"
#include "services/health_plans/brochure_store.hpp"

namespace tobrink::quillmere {

namespace fs = std::filesystem;
namespace hp = services::health_plans;

namespace {

// Returns an empty text for a missing header and for one with bytes outside tab and printable
// ASCII. The value is quoted in an error message, so this keeps control characters sent by a
// server out of the terminal; an empty type then fails the PDF test.
std::string content_type_of(const platform::net::Response& response) {
  auto value = response.headers().get("Content-Type");
  if (!value) return {};
  for (unsigned char c : *value)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return {};
  return std::string(*value);
}

struct Failure {
  std::string code, text;
};

struct Summary {
  std::size_t total = 0, downloaded = 0, skipped_existing = 0;
  std::vector<Failure> failures;
};

std::expected<Summary, std::string> fetch_brochures(db::Connection& conn, const FetchInput& input,
                                                    const fs::path& manifest_path) {
  const std::string user_agent = input.user_agent ? *input.user_agent : std::string(kDefaultUserAgent);
  // Tested before the manifest is read, so a bad option fails at once and not once per brochure.
  if (!is_valid_header_value(user_agent))
    return std::unexpected("fetcher init: client build failed: the User-Agent text holds a control character");

  auto text = read_text_file(manifest_path);
  if (!text) return std::unexpected(fmt::format("manifest read failed at {}: {}", manifest_path.string(), text.error()));
  auto manifest = json::from_text<BrochureManifest>(*text);
  if (!manifest) return std::unexpected(fmt::format("manifest parse failed: {}", manifest.error().message));
  // The year becomes part of each scope key, so a manifest of another year would file its
  // brochures under the wrong one.
  if (manifest->year != input.year)
    return std::unexpected(fmt::format("manifest year mismatch: option year={} but manifest year={}", input.year, manifest->year));
  Origin origin = input.origin;
  // An origin given by the user wins, then the one recorded in the manifest, and otherwise the
  // input's own value stays.
  if (!input.origin_given && manifest->listing_origin) {
    auto recorded = resolve_listing_origin(manifest->listing_origin);
    if (!recorded) return std::unexpected(fmt::format("manifest parse failed: listingOrigin: {}", recorded.error()));
    origin = std::move(*recorded);
  }

  const std::set<std::string> only(input.only.begin(), input.only.end());
  Summary summary;
  // Set before the attempt and not after success, so a failed download is also followed by the
  // pause. Skipped entries never set it: with two stored brochures ahead of the first download, no
  // time is lost waiting.
  bool downloaded_before = false;
  const auto listed = [&](const auto& e) { return only.empty() || only.contains(e.brochure_code); };
  // Counted in advance to give the progress line its total; summary.total reaches the same number
  // at the end of the loop.
  const auto wanted = static_cast<std::size_t>(std::count_if(manifest->brochures.begin(), manifest->brochures.end(), listed));
  for (const auto& entry : manifest->brochures) {
    if (!listed(entry)) continue;
    ++summary.total;
    const std::string scope_key = fmt::format("{}:{}", entry.brochure_code, input.year);
    auto existing = hp::brochure_blob_exists(conn, scope_key);
    if (!existing) return std::unexpected(existing.error().detail);
    if (*existing) {
      ++summary.skipped_existing;
      continue;
    }
    if (downloaded_before && input.request_delay_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(input.request_delay_ms));
    downloaded_before = true;
    print_progress(input.progress, "fetch", summary.total, wanted, entry.brochure_code);
    auto bytes = download_brochure_pdf(entry.brochure_url, origin, user_agent);
    if (!bytes) {
      summary.failures.push_back({entry.brochure_code, bytes.error()});
      continue;
    }
    // The bytes are moved in, but the scope key is copied because the error text below still needs
    // it.
    hp::StoreBrochureBlobInput store{scope_key, std::move(*bytes), entry.brochure_code + ".pdf", entry.brochure_url,
                                     core::now_rfc3339_millis()};
    std::optional<hp::KeyBytes> key;
    // An empty key is passed on as no key at all, not as a key of length zero.
    if (!input.master_key.empty()) key = input.master_key;
    auto stored = hp::store_brochure_blob(conn, key, store);
    if (!stored) {
      summary.failures.push_back({entry.brochure_code, "persist failed: " + blob_error_text(stored.error(), scope_key)});
      continue;
    }
    ++summary.downloaded;
  }
  return summary;
}

}  // namespace

// Fetches one PDF and returns its bytes only if every check passes; otherwise the text says which
// one failed. The checks run from cheap to costly, so the body is not read for a wrong status or
// type.
std::expected<std::vector<std::uint8_t>, std::string> download_brochure_pdf(const std::string& url, const Origin& origin,
                                                                          std::string_view user_agent) {
  auto response = get_on_origin(url, origin, user_agent, kBrochureTimeLimit);
  if (!response) {
    if (response.error().kind == GetFailure::Kind::OffSite) return std::unexpected("refused: " + response.error().text);
    return std::unexpected("transport error: " + response.error().text);
  }
  const int status = response->status();
  if (status < 200 || status > 299) return std::unexpected(fmt::format("HTTP {} for {}", status_with_reason(status), url));
  const std::string content_type = content_type_of(*response);
  // A search rather than an equality test, so a value with parameters such as "application/pdf;
  // charset=binary" passes. The match is case-sensitive.
  if (content_type.find("application/pdf") == std::string::npos)
    return std::unexpected(fmt::format("unexpected content-type \"{}\" for {}", content_type, url));
  auto body = platform::net::read_capped_body(std::move(*response), kBrochureBodyCap);
  if (!body) return std::unexpected("body read failed: " + body.error());
  // A sign-in or error page sent as application/pdf would be stored as the brochure and
  // skipped by every later run, so the real one would never come. Readers accept the
  // header anywhere in the first 1024 bytes; an empty body is the store's to refuse.
  const std::string_view head(reinterpret_cast<const char*>(body->data()), std::min<std::size_t>(body->size(), 1024));
  if (!body->empty() && head.find("%PDF-") == std::string_view::npos)
    return std::unexpected(fmt::format("not a PDF (no %PDF- header in its first 1024 bytes) at {}", url));
  // Nor may a body the server broke off: stored, it would never be fetched again.
  if (!body->empty() && !platform::pdf::has_end_mark(*body))
    return std::unexpected(fmt::format("cut short (no %%EOF mark in its last 1024 bytes) at {}", url));
  return std::move(*body);
}

std::expected<void, std::string> cmd_fetch_brochures(db::Connection& conn, const FetchInput& input, std::FILE* out,
                                                     std::FILE* err) {
  const fs::path manifest_path =
      input.manifest_path ? fs::path(*input.manifest_path) : fs::path(fmt::format("data/fehb-brochure-urls-{}.json", input.year));
  std::error_code ec;
  // Any status error counts as a missing manifest. There is no fallback here, since without the
  // list there is nothing to download.
  if (fs::status(manifest_path, ec).type() == fs::file_type::not_found || ec)
    return std::unexpected(
        fmt::format("manifest not found at {} \xE2\x80\x94 run `discover-urls` first", manifest_path.string()));
  auto summary = fetch_brochures(conn, input, manifest_path);
  if (!summary) return std::unexpected("fetch_brochures failed: " + summary.error());
  fmt::print(out, "[quillmere] fetch {}: total={} downloaded={} skipped_existing={} failed={}\n", input.year,
             summary->total, summary->downloaded, summary->skipped_existing, summary->failures.size());
  // Flushed so that the summary comes ahead of the warnings on a shared terminal. The command
  // still returns success when single brochures failed; the failed count tells.
  std::fflush(out);
  for (const auto& f : summary->failures) fmt::print(err, "  [warn] {}: {}\n", f.code, f.text);
  return {};
}

}  // namespace tobrink::quillmere
