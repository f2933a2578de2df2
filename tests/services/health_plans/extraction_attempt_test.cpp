// The attempt number of a stored extraction is read and used under one write lock: two
// connections on one file (the desktop program and the pipeline tool) never take the
// same number, and a writer that cannot get the lock stores nothing.
#include <gtest/gtest.h>

#include "db/connection.hpp"
#include "db/migrate.hpp"
#include "services/health_plans/extraction_store.hpp"
#include "support/temp_dir.hpp"

namespace db = tobrink::db;
namespace hp = tobrink::services::health_plans;

namespace {

db::Connection open_file(const std::filesystem::path& path) {
  auto conn = db::Connection::open(path);
  EXPECT_TRUE(conn);
  EXPECT_TRUE(conn->execute_batch("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;"));
  return std::move(*conn);
}

// The row views its texts: plan codes are literals, so they outlive it.
hp::NewBrochureExtraction row_for(std::string_view plan) {
  hp::NewBrochureExtraction row;
  row.plan_code = plan;
  row.plan_name = "Plan";
  row.enrollment_area_code = "nationwide";
  row.source_blob_id = "b1";
  row.prompt_version = "v";
  row.model = "m";
  row.benefits_json = "{}";
  row.year = 2026;
  row.extraction_status = hp::ExtractionStatus::partial;
  row.extraction_attempt_number = 99;  // ignored
  return row;
}

}  // namespace

TEST(ExtractionAttempts, NumberedUnderOneWriteLock) {
  tobrink::testing::TempDir dir;
  const auto file = dir / "t.db";
  auto a = open_file(file);
  ASSERT_TRUE(db::migrate_up_to(a, db::MigrationContext{{}, std::nullopt}, db::kLatestSchemaVersion));
  ASSERT_TRUE(a.execute(
      "INSERT INTO system_pdf_blobs (id, scope, scope_key, content_sha256, byte_size, encrypted_bytes, "
      "original_filename, source_url, fetched_at) VALUES ('b1', 'fehb_brochure', 'A1:2026', 'x', 1, x'41', 'f', 'u', 't')"));
  auto b = open_file(file);

  // Alternating writers continue one sequence per plan and year.
  for (std::int64_t want = 1; want <= 4; ++want) {
    auto& conn = want % 2 ? a : b;
    auto got = hp::insert_brochure_extraction_next_attempt(conn, row_for("A1"));
    ASSERT_TRUE(got) << got.error().detail;
    EXPECT_EQ(got->attempt_number, want);
    EXPECT_TRUE(conn.is_autocommit());
  }
  EXPECT_EQ(hp::insert_brochure_extraction_next_attempt(a, row_for("B2"))->attempt_number, 1);

  // While the other connection holds the write lock, the attempt fails and leaves
  // nothing behind (no row, no open transaction); afterwards it takes the next number.
  ASSERT_TRUE(b.execute_batch("BEGIN IMMEDIATE"));
  auto blocked = hp::insert_brochure_extraction_next_attempt(a, row_for("A1"));
  EXPECT_FALSE(blocked);
  EXPECT_TRUE(a.is_autocommit());
  ASSERT_TRUE(b.execute_batch("COMMIT"));
  EXPECT_EQ(hp::insert_brochure_extraction_next_attempt(a, row_for("A1"))->attempt_number, 5);

  // A failing insert (an unknown brochure) rolls back and keeps the connection usable.
  auto orphan = row_for("C3");
  orphan.source_blob_id = "missing";
  EXPECT_FALSE(hp::insert_brochure_extraction_next_attempt(a, orphan));
  EXPECT_TRUE(a.is_autocommit());
  auto count = a.query_row("SELECT count(*) FROM brochure_extractions", {}, [](const db::Row& r) { return r.get_i64(0); });
  EXPECT_EQ(*count, 6);
}
