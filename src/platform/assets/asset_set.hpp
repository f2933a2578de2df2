// The read-only asset set of the program: every file of the page build, keyed by its
// path ("/index.html"), stored Brotli-compressed, with the CSP digests of every
// script file and of each page's inline scripts, and the integrity constants of the
// pages checked at start-up. Lookup is a hash-map access; read() decompresses on
// every call and caches nothing.
// Immutable after construction: safe to share between threads.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/assets/asset_data.hpp"

namespace tobrink::platform::assets {

class AssetSet {
 public:
  // The data must outlive the set (it is constant data of the program, or a test's).
  explicit AssetSet(const AssetSetData& data);

  const AssetEntryData* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The file's bytes; nullopt when no entry has this key. An entry that does not
  // decompress to its recorded size is a broken build: ProgrammingError.
  std::optional<std::string> read(std::string_view key) const;

  std::span<const std::string_view> script_digests() const;
  // Empty for a key that is not a page.
  std::span<const std::string_view> page_digests(std::string_view key) const;
  const CheckedPageData* checked_page(std::string_view key) const;
  std::span<const AssetEntryData> entries() const;

 private:
  AssetSetData data_;
  std::unordered_map<std::string_view, const AssetEntryData*> entries_;
  std::unordered_map<std::string_view, const PageDigestsData*> pages_;
};

// The set embedded in the program (kEmbeddedAssetData), built on first use.
const AssetSet& embedded_assets();

}  // namespace tobrink::platform::assets
