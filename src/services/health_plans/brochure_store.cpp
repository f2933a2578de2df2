/*
 * Keeps plan brochures as base64 text, sealed when a key is given, in system_pdf_blobs and turns
 * them back into bytes on reading. Storing looks the scope key up first and answers with the row
 * found there, so the insert runs just for a new key. Reading by scope key and by blob id both
 * pass through read_body to unseal_brochure_bytes, which undoes the storing steps in reverse:
 * unseal, then base64 decode. The listing and existence queries touch the metadata columns alone
 * and need no key. No state is held between calls; it all lives in the caller's connection.
 */
#include "services/health_plans/brochure_store.hpp"

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "core/json/write.hpp"
#include "core/utf8.hpp"
#include "crypto/base64.hpp"
#include "crypto/primitives.hpp"
#include "crypto/row_wrap.hpp"
#include "crypto/random.hpp"

namespace tobrink::services::health_plans {

namespace {

constexpr std::string_view kEmptyBytes = "cannot store empty bytes";
constexpr std::string_view kNotUtf8 = "stored bytes are not utf-8";
constexpr std::string_view kBadBase64 = "base64 body invalid";

// The digest is fetched along with the id so that a repeated store can report the digest of the
// document that was kept.
constexpr std::string_view kSelectExisting =
    "SELECT id, content_sha256 FROM system_pdf_blobs WHERE scope = ?1 AND scope_key = ?2";
// The values in store_brochure_blob must follow this column order. encrypted_bytes also takes the
// plain base64 body when no key was given, and byte_size is the length of the raw document, not of
// that body.
constexpr std::string_view kInsert =
    "INSERT INTO system_pdf_blobs (id, scope, scope_key, content_sha256, byte_size, encrypted_bytes, "
    "original_filename, source_url, fetched_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kSelectByKey = "SELECT encrypted_bytes FROM system_pdf_blobs WHERE scope = ?1 AND scope_key = ?2";
constexpr std::string_view kSelectById = "SELECT encrypted_bytes FROM system_pdf_blobs WHERE id = ?1";
constexpr std::string_view kListAll =
    "SELECT id, scope, scope_key, source_url, original_filename, fetched_at, byte_size FROM system_pdf_blobs "
    "WHERE scope = ?1 ORDER BY scope_key";
// A literal prefix: a LIKE pattern would let "_" and "%" match anything and fold case.
constexpr std::string_view kListPrefix =
    "SELECT id, scope, scope_key, source_url, original_filename, fetched_at, byte_size FROM system_pdf_blobs "
    "WHERE scope = ?1 AND substr(scope_key, 1, length(?2)) = ?2 ORDER BY scope_key";

core::Status db_error(const db::SqlError& e) { return db::to_status(e); }

core::Status malformed(std::string_view why) { return core::Status::internal(std::string(kMalformedStored) + std::string(why)); }

// The outer result and the inner optional mean different things: a failed query becomes a database
// error, a query without a match becomes not_found. Both SQL texts passed in must select the body
// as column 0.
BlobResult<std::vector<std::uint8_t>> read_body(db::Connection& conn, std::string_view sql, db::Params params,
                                                KeyBytes master_key) {
  auto row = conn.query_optional(sql, params, [](const db::Row& r) { return r.get_blob(0); });
  if (!row) return std::unexpected(db_error(row.error()));
  if (!*row) return std::unexpected(core::Status::not_found());
  return unseal_brochure_bytes(master_key, **row);
}

}  // namespace

constexpr auto store_brochure_blob_result_fields = [](auto& x, auto& f) {
  f.required("blobId", x.blob_id);
  f.required("isNew", x.is_new);
  f.required("contentSha256", x.content_sha256);
};

json::Value to_json(const StoreBrochureBlobResult& r) {
  return json::write_fields(r, store_brochure_blob_result_fields);
}

constexpr auto brochure_blob_info_fields = [](auto& x, auto& f) {
  f.required("blobId", x.blob_id);
  f.required("scope", x.scope);
  f.required("scopeKey", x.scope_key);
  f.required("sourceUrl", x.source_url);
  f.required("originalFilename", x.original_filename);
  f.required("fetchedAt", x.fetched_at);
  f.required("byteSize", x.byte_size);
};

json::Value to_json(const BrochureBlobInfo& r) { return json::write_fields(r, brochure_blob_info_fields); }

// The order is digest, lookup, encode, seal, insert. A failure at one of these steps returns
// before the insert, so no half-prepared row is left behind.
BlobResult<StoreBrochureBlobResult> store_brochure_blob(db::Connection& conn, std::optional<KeyBytes> master_key,
                                                        const StoreBrochureBlobInput& input) {
  // Refused before hashing or querying, so an empty download cannot claim a scope key that would
  // then keep later documents out.
  if (input.bytes.empty())
    return std::unexpected(core::Status::invalid_input(std::string(kEmptyBytes)));
  // Taken over the raw document, not the base64 or sealed text, so the same document gives the
  // same digest with or without a key.
  const std::string digest = crypto::hex_encode(crypto::sha256(input.bytes));
  // The lookup goes by scope and key, not by digest. Other bytes under a known key therefore leave
  // the row as it is, and the caller notices by comparing the returned digest with its own.
  auto existing = conn.query_optional(kSelectExisting, {kBrochureScope, input.scope_key}, [](const db::Row& r) -> db::SqlResult<std::pair<std::string, std::string>> {
    auto id = r.get_text(0);
    if (!id) return std::unexpected(id.error());
    auto sha = r.get_text(1);
    if (!sha) return std::unexpected(sha.error());
    return std::pair{std::move(*id), std::move(*sha)};
  });
  if (!existing) return std::unexpected(db_error(existing.error()));
  // The stored row's digest, so the caller can tell whether its bytes were the ones kept.
  if (*existing) return StoreBrochureBlobResult{(*existing)->first, false, (*existing)->second};

  // Encoding comes before sealing, and unseal_brochure_bytes relies on that order. A 3-byte
  // document becomes 4 characters here, while byte_size still records 3.
  std::string body = crypto::base64_encode(input.bytes);
  if (master_key) {
    auto sealed = crypto::wrap_enc_v1(*master_key, body);
    if (!sealed) return std::unexpected(core::Status::other(sealed.error().message()));
    // Stops the insert when sealing reports success but its text lacks the enc:v1: marker, so with
    // a key given no unmarked body gets into the table.
    if (!sealed->starts_with(crypto::kEncV1Prefix))
      return std::unexpected(core::Status::internal(std::string(kSealNotProduced)));
    body = std::move(*sealed);
  }
  const std::string id = crypto::new_uuid_v4();
  // A time supplied by the caller is stored as it stands, without a format check; otherwise the
  // current time is used.
  const std::string fetched_at = input.fetched_at ? *input.fetched_at : core::now_rfc3339_millis();
  // Built from a pointer into body, so body must stay alive and unchanged until execute has
  // returned.
  const db::Blob blob{{reinterpret_cast<const unsigned char*>(body.data()), body.size()}};
  auto inserted = conn.execute(kInsert, {id, kBrochureScope, input.scope_key, digest, static_cast<std::int64_t>(input.bytes.size()),
                                         blob, input.original_filename, input.source_url, fetched_at});
  if (!inserted) return std::unexpected(db_error(inserted.error()));
  return StoreBrochureBlobResult{id, true, digest};
}

// Failures come out in two kinds: internal with the malformed prefix when the stored text itself
// is wrong, and other with the crypto message when decryption fails.
BlobResult<std::vector<std::uint8_t>> unseal_brochure_bytes(KeyBytes master_key, std::span<const unsigned char> stored) {
  const std::string_view text(reinterpret_cast<const char*>(stored.data()), stored.size());
  // Checked on the raw column first, because the steps below treat it as text.
  if (!core::is_valid_utf8(text))
    return std::unexpected(malformed(kNotUtf8));
  // An empty column yields an empty document before the key is used, so it is neither a decryption
  // failure nor not_found.
  if (text.empty()) return std::vector<std::uint8_t>{};
  auto plain = crypto::maybe_decrypt(master_key, text);
  if (!plain) return std::unexpected(core::Status::other(plain.error().message()));
  auto bytes = crypto::base64_decode(*plain);
  if (!bytes) return std::unexpected(malformed(kBadBase64));
  return std::move(*bytes);
}

BlobResult<std::vector<std::uint8_t>> read_brochure_blob_bytes(db::Connection& conn, KeyBytes master_key,
                                                               std::string_view scope_key) {
  return read_body(conn, kSelectByKey, {kBrochureScope, scope_key}, master_key);
}

BlobResult<std::vector<std::uint8_t>> read_brochure_blob_by_id(db::Connection& conn, KeyBytes master_key,
                                                               std::string_view blob_id) {
  return read_body(conn, kSelectById, {blob_id}, master_key);
}

BlobResult<std::vector<BrochureBlobInfo>> list_brochure_blobs(db::Connection& conn,
                                                              const std::optional<std::string>& scope_key_prefix) {
  // The pointer order must match the first six columns of both kListAll and kListPrefix, with
  // byte_size as column 6. Swapping two text columns in one query would still read without error
  // but fill the wrong fields.
  auto read = [](const db::Row& r) -> db::SqlResult<BrochureBlobInfo> {
    BrochureBlobInfo info;
    std::string* texts[] = {&info.blob_id, &info.scope, &info.scope_key, &info.source_url, &info.original_filename,
                            &info.fetched_at};
    for (int i = 0; i < 6; ++i) {
      auto t = r.get_text(i);
      if (!t) return std::unexpected(t.error());
      *texts[i] = std::move(*t);
    }
    auto size = r.get_i64(6);
    if (!size) return std::unexpected(size.error());
    info.byte_size = *size;
    return info;
  };
  // Without a prefix the whole scope is listed. An empty prefix gives the same rows, since a
  // zero-length substr equals it for each key; the prefix "10" compares just the first two
  // characters.
  auto rows = scope_key_prefix ? conn.query_all(kListPrefix, {kBrochureScope, *scope_key_prefix}, read)
                               : conn.query_all(kListAll, {kBrochureScope}, read);
  if (!rows) return std::unexpected(db_error(rows.error()));
  return std::move(*rows);
}
BlobResult<std::vector<YearBrochure>> list_year_brochures(db::Connection& conn, std::int32_t year) {
  // The year is matched as the end of the key: 2025 gives the pattern "%:2025", which finds
  // "104:2025" but not "104:2024". The colon keeps the match from starting in the middle of a
  // longer number.
  auto rows = conn.query_all(
      "SELECT id, scope_key, source_url FROM system_pdf_blobs WHERE scope = 'fehb_brochure' AND scope_key LIKE ?1 "
      "ORDER BY scope_key",
      {"%:" + std::to_string(year)}, [](const db::Row& r) -> db::SqlResult<YearBrochure> {
        auto id = r.get_text(0);
        if (!id) return std::unexpected(id.error());
        auto key = r.get_text(1);
        if (!key) return std::unexpected(key.error());
        auto url = r.get_text(2);
        if (!url) return std::unexpected(url.error());
        return YearBrochure{std::move(*id), std::move(*key), std::move(*url)};
      });
  if (!rows) return std::unexpected(db::to_status(rows.error()));
  return std::move(*rows);
}

// Only the presence of a row is tested. The body is not read, so true does not promise that it can
// be unsealed.
BlobResult<bool> brochure_blob_exists(db::Connection& conn, std::string_view scope_key) {
  auto row = conn.query_optional("SELECT id FROM system_pdf_blobs WHERE scope = 'fehb_brochure' AND scope_key = ?1",
                                 {scope_key}, [](const db::Row&) { return 0; });
  if (!row) return std::unexpected(db::to_status(row.error()));
  return row->has_value();
}

}  // namespace tobrink::services::health_plans
