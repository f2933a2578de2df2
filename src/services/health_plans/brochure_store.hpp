// Plan brochures kept in system_pdf_blobs: one row per document under a scope and a
// scope key, the body the base64 of the document, sealed ("enc:v1:") under the master
// key when one is given. A key keeps the first document stored under it; nothing here
// updates or deletes a row. The table is system-wide (no user). Functions take the
// caller's open connection and run on its thread; the caller serialises them (the
// commands hold dbHandle).
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::services::health_plans {

inline constexpr std::string_view kBrochureScope = "fehb_brochure";

struct StoreBrochureBlobInput {
  std::string scope_key;
  std::vector<std::uint8_t> bytes;
  std::string original_filename;
  std::string source_url;
  std::optional<std::string> fetched_at;
};

struct StoreBrochureBlobResult {
  std::string blob_id;
  bool is_new = false;
  std::string content_sha256;  // of the stored row
};

struct BrochureBlobInfo {
  std::string blob_id, scope, scope_key, source_url, original_filename, fetched_at;
  std::int64_t byte_size = 0;
};

json::Value to_json(const StoreBrochureBlobResult& r);
json::Value to_json(const BrochureBlobInfo& r);

// The store's failures: invalid_input (nothing to store), not_found (no such row),
// database with the statement's text, other with the message of a seal or unseal
// that failed, and internal for the rest, its detail the failure in words:
// kSealNotProduced, or kMalformedStored and what is wrong with the stored text.
inline constexpr std::string_view kSealNotProduced = "encryption failed \u2014 no enc:v1: payload produced";
inline constexpr std::string_view kMalformedStored = "malformed stored payload: ";

template <typename T>
using BlobResult = core::Result<T>;

using KeyBytes = std::span<const std::uint8_t>;

// An empty key span stores the body unsealed (the pipeline tool without a key).
BlobResult<StoreBrochureBlobResult> store_brochure_blob(db::Connection& conn, std::optional<KeyBytes> master_key,
                                                        const StoreBrochureBlobInput& input);
BlobResult<std::vector<std::uint8_t>> read_brochure_blob_bytes(db::Connection& conn, KeyBytes master_key,
                                                               std::string_view scope_key);
BlobResult<std::vector<std::uint8_t>> read_brochure_blob_by_id(db::Connection& conn, KeyBytes master_key,
                                                               std::string_view blob_id);
BlobResult<std::vector<std::uint8_t>> unseal_brochure_bytes(KeyBytes master_key, std::span<const unsigned char> stored);
// The prefix matches literally and case-sensitively.
BlobResult<std::vector<BrochureBlobInfo>> list_brochure_blobs(db::Connection& conn,
                                                              const std::optional<std::string>& scope_key_prefix);

// The year's brochures (scope keys "<code>:<year>"), by scope key.
struct YearBrochure {
  std::string blob_id, scope_key, source_url;
};
BlobResult<std::vector<YearBrochure>> list_year_brochures(db::Connection& conn, std::int32_t year);
// Whether a brochure is stored under the scope key; a failed read is a database error.
BlobResult<bool> brochure_blob_exists(db::Connection& conn, std::string_view scope_key);

}  // namespace tobrink::services::health_plans
