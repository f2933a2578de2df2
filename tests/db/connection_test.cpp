/*
 * Tests the database layer from key to cache: encrypted files, sidecar removal, schema versions,
 * typed column reads, transactions, error texts and the cache size used for bulk writes. The
 * keyed-file and sidecar tests need real files in a temporary folder, while the statement and
 * transaction tests run in memory. Calls return either a value or an error, so a test checks for
 * success before it reads the value, or reads the error's text or kind. Column getters do not
 * convert: a value of another type is an error.
 */
#include <array>
#include <fstream>

#include <gtest/gtest.h>

#include "db/bulk_write.hpp"
#include "db/column_text.hpp"
#include "db/db_error.hpp"
#include "db/settings.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using tobrink::testing::TempDir;

namespace {

// Bytes count up from the seed and wrap at 256, so 0xf0 runs to 0xff and goes on from 0x00 to
// 0x0f.
std::array<unsigned char, 32> key_of(unsigned char seed) {
  std::array<unsigned char, 32> k{};
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(seed + i);
  return k;
}

// Nothing here reads the database, so opening with a wrong key still succeeds and the error
// appears at the first query.
db::Connection open_keyed(const std::filesystem::path& path, std::span<const unsigned char> key) {
  auto conn = db::Connection::open(path);
  EXPECT_TRUE(conn);
  EXPECT_TRUE(db::set_cipher_compatibility(*conn));
  EXPECT_TRUE(db::apply_key(*conn, key));
  return std::move(*conn);
}

}  // namespace

TEST(KeyedDatabase, FileIsNotPlainSqliteAndReopensWithSameKey) {
  TempDir tmp;
  const auto path = tmp / "t.db";
  const auto key = key_of(7);
  {
    auto conn = open_keyed(path, key);
    ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (v TEXT); "));
    ASSERT_TRUE(conn.execute("INSERT INTO t (v) VALUES (?1)", {"secret row"}));
  }
  // The connection above is closed by now, so the raw file is read with the row already in it.
  std::ifstream in(path, std::ios::binary);
  char head[16] = {};
  in.read(head, 16);
  EXPECT_NE(std::string(head, 16), std::string("SQLite format 3\0", 16));

  auto again = open_keyed(path, key);
  auto v = again.query_row("SELECT v FROM t", {}, [](const db::Row& r) { return r.get_text(0); });
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, "secret row");

  auto wrong = open_keyed(path, key_of(8));
  // Reading the schema is the first use of the key. Page one does not decrypt to a valid header,
  // so SQLite does not recognise a database.
  auto fail = wrong.query_row("SELECT count(*) FROM sqlite_master", {}, [](const db::Row& r) { return r.get_i64(0); });
  ASSERT_FALSE(fail);
  EXPECT_EQ(fail.error().message, "file is not a database");
}

TEST(KeyedDatabase, RawKeyText) {
  std::array<unsigned char, 32> zeros{};
  // SQLCipher takes a quoted hex literal of 64 digits as the key itself and skips passphrase
  // derivation. With x and two quotes that makes 64 + 3 = 67 characters.
  EXPECT_EQ(db::raw_key_text(zeros).view(), "x'" + std::string(64, '0') + "'");
  const auto k = key_of(0xf0);
  auto text = db::raw_key_text(k);
  EXPECT_EQ(text.size(), 67u);
  EXPECT_EQ(text.view().substr(0, 6), "x'f0f1");
}

TEST(Sidecars, RemovedOrMissingSilently) {
  TempDir tmp;
  const auto path = tmp / "a.db";
  // A missing sidecar is normal, since SQLite removes both files itself after an orderly close.
  db::remove_wal_shm_sidecars(path);  // none there
  std::ofstream(path.string() + "-wal") << "w";
  std::ofstream(path.string() + "-shm") << "s";
  db::remove_wal_shm_sidecars(path);
  EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(path.string() + "-shm"));
}

TEST(AppliedVersions, SortedAndStrict) {
  auto conn = db::Connection::open_in_memory();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch(db::kSchemaVersionDdl));
  auto empty = db::read_applied_versions(*conn);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // Inserted out of order, so the sorted result below must come from the read itself.
  for (int v : {3, 1, 2}) ASSERT_TRUE(conn->execute("INSERT INTO schema_version (version, name) VALUES (?1, 'm')", {v}));
  auto got = db::read_applied_versions(*conn);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<uint32_t>{1, 2, 3}));
  auto applied_at = conn->query_row("SELECT applied_at FROM schema_version WHERE version = 1", {},
                                    [](const db::Row& r) { return r.get_text(0); });
  ASSERT_TRUE(applied_at);
  // The insert gives no time, so the schema fills it in. 19 characters is the length of a date and
  // time down to the second, without a zone.
  EXPECT_EQ(applied_at->size(), 19u);
  // 2^33 does not fit in 32 bits and would become 0 if cut down. One such row makes the whole read
  // fail, so a wrong version is never passed on.
  ASSERT_TRUE(conn->execute("INSERT INTO schema_version (version, name) VALUES (?1, 'm')", {int64_t(1) << 33}));
  EXPECT_FALSE(db::read_applied_versions(*conn));
}

TEST(Statements, BindTypesAndStrictGetters) {
  auto conn = db::Connection::open_in_memory();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n TEXT)"));
  const std::vector<unsigned char> blob{1, 2, 3};
  std::optional<std::string> none;
  // The empty optional is bound as NULL, which get_opt_text reads back as no value and not as an
  // error.
  ASSERT_TRUE(conn->execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)", {int64_t(-5), 2.5, "it's", blob, none}));
  auto row = conn->query_row("SELECT i, r, s, b, n FROM t", {}, [](const db::Row& r) -> db::SqlResult<std::string> {
    auto i = r.get_i64(0);
    auto d = r.get_f64(1);
    auto s = r.get_text(2);
    auto b = r.get_blob(3);
    auto n = r.get_opt_text(4);
    // An error returned by the callback becomes the error of the whole query; no_rows merely
    // serves as one here.
    if (!i || !d || !s || !b || !n) return std::unexpected(db::SqlError::no_rows());
    return fmt::format("{} {} {} {} {}", *i, *d, *s, b->size(), n->has_value());
  });
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, "-5 2.5 it's 3 false");
  // SQLite's own integer read would turn this text into 0; the getter reports the type instead.
  auto wrong = conn->query_row("SELECT s FROM t", {}, [](const db::Row& r) { return r.get_i64(0); });
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "Invalid column type Text at index: 0, name: s");
  auto none_row = conn->query_row("SELECT i FROM t WHERE i = 99", {}, [](const db::Row& r) { return r.get_i64(0); });
  ASSERT_FALSE(none_row);
  EXPECT_EQ(none_row.error().kind, db::SqlError::Kind::NoRows);
  // The same empty result is an error for query_row but a success without a value for
  // query_optional.
  auto opt = conn->query_optional("SELECT i FROM t WHERE i = 99", {}, [](const db::Row& r) { return r.get_i64(0); });
  ASSERT_TRUE(opt);
  EXPECT_FALSE(opt->has_value());
}

// The borrowed texts keep the strict types and error texts of the copying getters.
TEST(Statements, TextViewsAreStrictAboutTypes) {
  auto conn = db::Connection::open_in_memory();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (s TEXT, n TEXT, i INTEGER); INSERT INTO t VALUES ('a\"b', NULL, 7)"));
  struct Case {
    int column;
    const char* required;  // column_text_view: the text, or the error
    const char* optional;  // column_opt_text_view: the text, "none", or the error
  };
  const Case cases[] = {
      {0, "a\"b", "a\"b"},
      {1, "Invalid column type Null at index: 1, name: n", "none"},
      {2, "Invalid column type Integer at index: 2, name: i", "Invalid column type Integer at index: 2, name: i"},
  };
  auto st = conn->prepare("SELECT s, n, i FROM t");
  ASSERT_TRUE(st);
  // Both an error and a missing row become false here, so the loop runs only on a real row.
  ASSERT_TRUE(st->step().value_or(false));
  for (const auto& c : cases) {
    // The view points into the statement's current row and ends with the next step, so the text is
    // copied into a string for the comparison.
    auto req = db::column_text_view(*st, c.column);
    auto opt = db::column_opt_text_view(*st, c.column);
    EXPECT_EQ(req ? std::string(*req) : req.error().message, c.required) << c.column;
    // The optional getter has three outcomes: an error for a wrong type, the text, or "none" for
    // NULL.
    EXPECT_EQ(!opt ? opt.error().message : *opt ? std::string(**opt) : std::string("none"), c.optional) << c.column;
  }
}

TEST(Transactions, RollbackUnlessCommitted) {
  auto conn = db::Connection::open_in_memory();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (v INTEGER)"));
  {
    // This transaction goes out of scope without a commit, so its destructor takes back the row 1.
    // Statements run on the connection and still belong to the open transaction.
    auto tx = conn->transaction();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn->execute("INSERT INTO t VALUES (1)"));
  }
  {
    auto tx = conn->transaction();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn->execute("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx->commit());
  }
  auto all = conn->query_all("SELECT v FROM t", {}, [](const db::Row& r) { return r.get_i64(0); });
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<int64_t>{2}));
  // Autocommit is on again only if neither transaction was left open.
  EXPECT_TRUE(conn->is_autocommit());
}

TEST(DbErrorText, Displays) {
  EXPECT_EQ(db::DbError::invalid("x").message(), "invalid state: x");
  EXPECT_EQ(db::DbError::db(db::SqlError::no_rows()).message(), "database error: Query returned no rows");
  // The part after the prefix is the system's own text for the error code.
  EXPECT_EQ(db::DbError::io(std::make_error_code(std::errc::permission_denied)).message(), "io error: Permission denied");
  EXPECT_EQ(db::DbError::base64("bad").message(), "base64 decode error: bad");
  EXPECT_EQ(db::DbError::hex("bad").message(), "hex decode error: bad");
}

// The cache is raised for the write and given back exactly as it was, page count or
// KiB, so a connection's own setting survives a bulk write.
TEST(BulkWriteCache, RaisesTheCacheAndPutsTheSettingBack) {
  auto conn = db::Connection::open_in_memory();
  ASSERT_TRUE(conn);
  auto cache_size = [&] { return conn->query_row("PRAGMA cache_size", {}, [](const db::Row& r) { return r.get_i64(0); }).value(); };
  EXPECT_EQ(db::BulkWriteCache::bytes_for_rows(10), db::BulkWriteCache::kMinBytes);
  EXPECT_EQ(db::BulkWriteCache::bytes_for_rows(200'000), 200'000 * db::BulkWriteCache::kBytesPerRow);
  // The largest row count would overflow if simply multiplied, so it must end at the upper bound
  // and not wrap to a small number.
  EXPECT_EQ(db::BulkWriteCache::bytes_for_rows(SIZE_MAX), db::BulkWriteCache::kMaxBytes);
  // SQLite reads a positive cache size as pages and a negative one as KiB, so the two values cover
  // both forms.
  for (int64_t setting : {int64_t{123}, int64_t{-2000}}) {
    ASSERT_TRUE(conn->execute_batch("PRAGMA cache_size = " + std::to_string(setting)));
    {
      db::BulkWriteCache bulk(*conn, 96 << 20);
      // 96 << 20 bytes is 96 MiB, or 96 << 10 = 98,304 KiB, shown as negative because it is set in
      // KiB.
      EXPECT_EQ(cache_size(), -(96 << 10));
      ASSERT_TRUE(conn->execute_batch("CREATE TABLE IF NOT EXISTS t (v TEXT)"));
    }
    // The destructor has run by now, and the old setting must return with its sign, even after a
    // write in between.
    EXPECT_EQ(cache_size(), setting);
  }
}
