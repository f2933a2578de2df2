// The pipeline tool reports each failure of the brochure store in its own words; the
// store hands its failures over as statuses.
#include <gtest/gtest.h>

#include <array>

#include "bin/quillmere/blob_text.hpp"
#include "crypto/base64.hpp"
#include "crypto/row_wrap.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"
#include "services/health_plans/brochure_store.hpp"

namespace db = tobrink::db;
namespace hp = tobrink::services::health_plans;
namespace q = tobrink::quillmere;

TEST(QuillmereBlobText, EachStoreFailureInTheToolsWords) {
  auto conn = db::Connection::open_in_memory();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(db::migrate_up_to(*conn, db::MigrationContext{{}, std::nullopt}, db::kLatestSchemaVersion));
  std::array<std::uint8_t, 32> key{};
  key[0] = 1;
  std::array<std::uint8_t, 32> foreign{};
  foreign[0] = 9;
  auto sealed = tobrink::crypto::wrap_enc_v1(foreign, tobrink::crypto::base64_encode(std::string_view("abc")));
  ASSERT_TRUE(sealed);
  const std::string bodies[][2] = {{"foreign", *sealed}, {"notb64", "!!!"}, {"notutf8", "\xff"}};
  for (const auto& [scope_key, body] : bodies)
    ASSERT_TRUE(conn->execute("INSERT INTO system_pdf_blobs VALUES (?1, 'fehb_brochure', ?1, 'd', 9, ?2, 'f', 'u', 't')",
                              {scope_key, db::Blob{{reinterpret_cast<const unsigned char*>(body.data()), body.size()}}}));
  const std::string unseal_failure = tobrink::crypto::maybe_decrypt(key, *sealed).error().message();

  const struct {
    const char* scope_key;
    std::string text;
  } cases[] = {
      {"missing", "system blob scope=fehb_brochure scope_key=missing not found"},
      {"notb64", "blob payload malformed: base64 body invalid"},
      {"notutf8", "blob payload malformed: stored bytes are not utf-8"},
      {"foreign", unseal_failure + " (the brochure was sealed with another --master-key)"},
  };
  for (const auto& c : cases) {
    auto read = hp::read_brochure_blob_bytes(*conn, key, c.scope_key);
    ASSERT_FALSE(read) << c.scope_key;
    EXPECT_EQ(q::blob_error_text(read.error(), c.scope_key), c.text) << c.scope_key;
  }

  hp::StoreBrochureBlobInput empty;
  empty.scope_key = "empty";
  auto stored = hp::store_brochure_blob(*conn, std::span<const std::uint8_t>(key), empty);
  ASSERT_FALSE(stored);
  EXPECT_EQ(q::blob_error_text(stored.error(), "empty"), "invalid input: cannot store empty bytes");

  ASSERT_TRUE(conn->execute_batch("DROP TABLE system_pdf_blobs"));
  auto gone = hp::read_brochure_blob_bytes(*conn, key, "notb64");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(q::blob_error_text(gone.error(), "notb64").starts_with("no such table")) << q::blob_error_text(gone.error(), "notb64");
}
