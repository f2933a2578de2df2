/*
 * Indexes a constant table of compressed files by key and unpacks one on request. The constructor
 * builds two hash maps whose keys and values point into the arrays behind data_, and the lookups
 * afterwards only read. Pages checked at start-up have no map and are searched in order.
 */
#include "platform/assets/asset_set.hpp"

#include <brotli/decode.h>

#include "core/programming_error.hpp"

namespace tobrink::platform::assets {

AssetSet::AssetSet(const AssetSetData& data) : data_(data) {
  entries_.reserve(data_.entry_count);
  // emplace keeps the first of two equal keys, so find would not reach a later duplicate, though
  // entries() still lists it.
  for (const auto& e : entries()) entries_.emplace(e.key, &e);
  for (std::size_t i = 0; i < data_.page_count; ++i) pages_.emplace(data_.pages[i].key, &data_.pages[i]);
}

const AssetEntryData* AssetSet::find(std::string_view key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

std::optional<std::string> AssetSet::read(std::string_view key) const {
  const AssetEntryData* e = find(key);
  if (!e) return std::nullopt;
  std::string out(e->size, '\0');
  // Goes in as the room in out and comes back as the bytes written: a file longer than recorded
  // fails in the decoder, a shorter one fails the size comparison.
  std::size_t decoded = out.size();
  const auto result = BrotliDecoderDecompress(e->compressed_size, reinterpret_cast<const uint8_t*>(e->compressed),
                                              &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != e->size)
    throw ProgrammingError("embedded asset " + std::string(key) + " does not decompress");
  return out;
}

std::span<const std::string_view> AssetSet::script_digests() const {
  return {data_.script_digests, data_.script_digest_count};
}

std::span<const std::string_view> AssetSet::page_digests(std::string_view key) const {
  auto it = pages_.find(key);
  if (it == pages_.end()) return {};
  return {it->second->digests, it->second->count};
}

const CheckedPageData* AssetSet::checked_page(std::string_view key) const {
  for (std::size_t i = 0; i < data_.checked_page_count; ++i)
    if (data_.checked_pages[i].key == key) return &data_.checked_pages[i];
  return nullptr;
}

std::span<const AssetEntryData> AssetSet::entries() const { return {data_.entries, data_.entry_count}; }

}  // namespace tobrink::platform::assets
