/*
 * Walks the listing states one after another, downloads each page and folds its rows into one
 * entry per brochure code, then writes the manifest and the enrollment-area file. A state whose
 * page fails is noted in the summary and skipped; the run fails only if every state failed or a
 * file can't be written. The manifest goes first, so it stays on disk if the second write fails.
 */
#include "bin/quillmere/discover.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "bin/quillmere/listing_rows.hpp"
#include "bin/quillmere/manifest.hpp"
#include "bin/quillmere/progress.hpp"
#include "core/clock.hpp"
#include "platform/net/capped_body.hpp"

namespace tobrink::quillmere {

namespace fs = std::filesystem;

namespace {

// The status is read before the response is moved into the capped reader. Anything outside 200 to
// 299 is an error, so an error page is never searched for plans.
std::expected<std::string, std::string> fetch_page(const std::string& url, const DiscoverInput& input) {
  auto response = get_on_origin(url, input.origin, input.user_agent, kPageTimeLimit);
  if (!response) return std::unexpected(fmt::format("HTTP transport error for {}: {}", url, response.error().text));
  const int status = response->status();
  if (status < 200 || status > 299) return std::unexpected(fmt::format("HTTP {} for {}", status_with_reason(status), url));
  auto body = platform::net::read_capped_text(std::move(*response), kPageBodyCap);
  if (!body) return std::unexpected(fmt::format("body too large for {}: {}", url, body.error()));
  return std::move(*body);
}

// Rank in the kListingStates order; an unknown code gets the table's size and so sorts last.
std::size_t state_position(std::string_view code) {
  for (std::size_t i = 0; i < std::size(kListingStates); ++i)
    if (kListingStates[i].code == code) return i;
  return std::size(kListingStates);
}

// Parent folders first; the file is written straight to its path.
std::expected<void, std::string> write_artifact(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("io {}: {}", path.parent_path().string(), ec.message()));
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::unexpected(fmt::format("io {}: {}", path.string(), std::strerror(errno)));
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose may change errno, so the value after fwrite is kept for a failed write; if only the
  // close failed, errno is read afresh.
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) return std::unexpected(fmt::format("io {}: {}", path.string(), std::strerror(written ? errno : saved)));
  return {};
}

}  // namespace

std::expected<DiscoverSummary, std::string> discover_urls(const DiscoverInput& input) {
  DiscoverSummary summary;
  summary.year = input.year;
  std::vector<ListingRow> entries;
  std::map<std::string, std::size_t> by_code;
  const std::size_t n = std::size(kListingStates);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& state = kListingStates[i];
    const std::string path = fmt::format("{}{}/state/{}/", kPagePath, input.year, state.code);
    const std::string url = input.origin.text + path;
    print_progress(input.progress, "discover", i + 1, n, state.code);
    auto page = fetch_page(url, input);
    if (!page) {
      summary.failures.push_back({std::string(state.code), page.error()});
    } else {
      for (auto& row : extract_plan_rows(*page, state.code, input.origin.text, path)) {
        // Maps a new code to the index its row is about to get. If a code is already at index 4, a
        // later state is added to entries[4] and the rest of the later row is dropped. The indexes
        // hold only until entries is sorted below.
        auto [it, fresh] = by_code.try_emplace(row.brochure_code, entries.size());
        if (fresh) {
          entries.push_back(std::move(row));
          continue;
        }
        auto& states = entries[it->second].available_in_states;
        if (std::find(states.begin(), states.end(), state.code) == states.end()) states.emplace_back(state.code);
      }
    }
    // A failed page is followed by the pause too; the last state is not.
    if (input.request_delay_ms > 0 && i + 1 < n)
      std::this_thread::sleep_for(std::chrono::milliseconds(input.request_delay_ms));
  }
  // Returns before either file is opened, so earlier output stays untouched.
  if (summary.failures.size() == n) return std::unexpected(fmt::format("all {} states failed to fetch", n));

  for (auto& e : entries)
    std::stable_sort(e.available_in_states.begin(), e.available_in_states.end(),
                     [](const std::string& a, const std::string& b) { return state_position(a) < state_position(b); });
  std::sort(entries.begin(), entries.end(),
            [](const ListingRow& a, const ListingRow& b) { return a.brochure_code < b.brochure_code; });
  // Counts pages fetched, including those that gave no rows.
  summary.states_scanned = n - summary.failures.size();
  summary.unique_brochures = entries.size();

  const std::string generated_at = core::now_rfc3339_millis();
  if (auto w = write_artifact(input.manifest_path,
                              manifest_text(input.year, generated_at, input.origin.text, summary.states_scanned, entries));
      !w)
    return std::unexpected(w.error());
  if (auto w = write_artifact(input.enrollment_areas_path,
                              enrollment_areas_text(input.year, generated_at, input.origin.text, entries));
      !w)
    return std::unexpected(w.error());
  return summary;
}

}  // namespace tobrink::quillmere
