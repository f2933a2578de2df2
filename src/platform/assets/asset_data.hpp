// The constant data of an asset set as the build tool emits it: plain aggregates of
// pointers and lengths, constant-initialised, so the generated library needs nothing
// at run time and owns nothing. AssetSet (asset_set.hpp) is the view the program uses.
#pragma once
#include <cstddef>
#include <string_view>

namespace tobrink::platform::assets {

struct AssetEntryData {
  std::string_view key;         // "/index.html", "/Big Logo.png": exact, case-sensitive
  const char* compressed;       // the whole file, Brotli-compressed
  std::size_t compressed_size;
  std::size_t size;             // of the file before compression
};

// The 53-character CSP digests ('sha256-…') of one page's inline scripts, in order.
struct PageDigestsData {
  std::string_view key;
  const std::string_view* digests;
  std::size_t count;
};

// The integrity constants of a page checked at start-up, taken from its canonical form.
struct CheckedPageData {
  std::string_view key;
  std::size_t canonical_length;
  std::string_view canonical_sha256;  // 64 lower-case hexadecimal characters
  // The SHA-256 of the stored page itself (its nonce placeholders in place), given only
  // when every placeholder is a nonce attribute's whole value and none survives into
  // the canonical form: a page served as stored, nonces apart, then needs no parse.
  std::string_view stored_sha256{};
};

struct AssetSetData {
  const AssetEntryData* entries;
  std::size_t entry_count;
  const std::string_view* script_digests;  // one per script file of the set
  std::size_t script_digest_count;
  const PageDigestsData* pages;
  std::size_t page_count;
  const CheckedPageData* checked_pages;
  std::size_t checked_page_count;
};

// The set the page build produced; defined by the generated tobrink_assets library.
extern const AssetSetData kEmbeddedAssetData;

}  // namespace tobrink::platform::assets
