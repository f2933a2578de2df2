#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/connection.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;

namespace {

// A connection with one table of numbered rows.
struct Cache : ::testing::Test {
  db::Connection conn = [] {
    auto c = db::Connection::open_in_memory();
    EXPECT_TRUE(c);
    EXPECT_TRUE(c->execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); "
                                 "INSERT INTO t (id, v) VALUES (1, 'a'), (2, 'b'), (3, 'c');"));
    return std::move(*c);
  }();

  int64_t count(std::string_view sql = "SELECT count(*) FROM t") {
    auto n = conn.query_row(sql, {}, [](const db::Row& r) { return r.get_i64(0); });
    EXPECT_TRUE(n) << (n ? "" : n.error().message);
    return n ? *n : -1;
  }
};

}  // namespace

TEST_F(Cache, RepeatedTextReusesOneStatementWithNoBindingLeftOver) {
  const std::string_view sql = "SELECT count(*) FROM t WHERE ?1 IS NULL OR id = ?1";
  sqlite3_stmt* first = nullptr;
  {
    auto st = conn.prepare(sql);
    ASSERT_TRUE(st);
    first = st->raw();
    ASSERT_TRUE(st->bind({2}));
  }
  auto st = conn.prepare(sql);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->raw(), first);
  // The earlier binding was cleared when the statement came back.
  ASSERT_TRUE(st->step());
  EXPECT_EQ(*st->row().get_i64(0), 3);
  EXPECT_EQ(conn.cached_statement_count(), 1u);
}

// A statement handed back mid-step is reset: its read ends, and the next use starts over.
TEST_F(Cache, StatementHandedBackMidStepStartsOverAndHoldsNoRead) {
  const std::string_view sql = "SELECT id FROM t ORDER BY id";
  {
    auto st = conn.prepare(sql);
    ASSERT_TRUE(st);
    ASSERT_TRUE(*st->step());
    EXPECT_NE(sqlite3_stmt_busy(st->raw()), 0);
  }
  auto ids = conn.query_all(sql, {}, [](const db::Row& r) { return r.get_i64(0); });
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<int64_t>{1, 2, 3}));
  auto st = conn.prepare(sql);
  EXPECT_EQ(sqlite3_stmt_busy(st->raw()), 0);
}

// The same text run while its statement is still stepping (a row function that
// queries again) gets a statement of its own.
TEST_F(Cache, SameTextWhileSteppingGetsAFreshStatement) {
  const std::string_view sql = "SELECT id FROM t WHERE id >= ?1 ORDER BY id";
  std::vector<std::pair<int64_t, int64_t>> seen;
  auto outer = conn.prepare(sql);
  ASSERT_TRUE(outer);
  ASSERT_TRUE(outer->for_each({1}, [&](const db::Row& r) -> db::SqlResult<void> {
    const int64_t id = *r.get_i64(0);
    auto inner = conn.query_all(sql, {id}, [](const db::Row& x) { return x.get_i64(0); });
    if (!inner) return std::unexpected(inner.error());
    seen.emplace_back(id, static_cast<int64_t>(inner->size()));
    return {};
  }));
  EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{1, 3}, {2, 2}, {3, 1}}));
  auto a = conn.prepare(sql);
  auto b = conn.prepare(sql);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->raw(), b->raw());
}

// Kept statements follow the schema: a column added or a table replaced is seen.
TEST_F(Cache, SchemaChangesReachKeptStatements) {
  const std::string_view select_all = "SELECT * FROM t ORDER BY id LIMIT 1";
  auto columns = [&] {
    auto n = conn.query_row(select_all, {}, [](const db::Row& r) { return r.column_count(); });
    EXPECT_TRUE(n);
    return n ? *n : -1;
  };
  EXPECT_EQ(columns(), 2);
  ASSERT_TRUE(conn.execute("ALTER TABLE t ADD COLUMN w INTEGER NOT NULL DEFAULT 7"));
  EXPECT_EQ(columns(), 3);
  EXPECT_EQ(count(), 3);
  ASSERT_TRUE(conn.execute_batch("DROP TABLE t; CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (9);"));
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(columns(), 1);
  ASSERT_TRUE(conn.execute_batch("DROP TABLE t"));
  auto gone = conn.query_row("SELECT count(*) FROM t", {}, [](const db::Row& r) { return r.get_i64(0); });
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().message.find("no such table"), std::string::npos);
}

// A failed step leaves the kept statement usable for the next call.
TEST_F(Cache, FailedStepDoesNotSpoilTheKeptStatement) {
  ASSERT_TRUE(conn.execute_batch("CREATE UNIQUE INDEX t_v ON t (v)"));
  const std::string_view insert = "INSERT INTO t (v) VALUES (?1)";
  auto dup = conn.execute(insert, {"a"});
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error().is_constraint());
  auto ok = conn.execute(insert, {"d"});
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*ok, 1);
  EXPECT_EQ(count(), 4);
}

TEST_F(Cache, ClearingFinalisesIdleOnesAndHeldOnesWhenHandedBack) {
  (void)count();
  (void)count("SELECT count(*) FROM t WHERE id > 1");
  auto held = conn.prepare("SELECT v FROM t ORDER BY id");
  ASSERT_TRUE(held);
  EXPECT_EQ(conn.cached_statement_count(), 3u);
  conn.clear_statement_cache();
  EXPECT_EQ(conn.cached_statement_count(), 0u);
  // The held statement still works; once dropped it is not kept.
  ASSERT_TRUE(*held->step());
  EXPECT_EQ(*held->row().get_text(0), "a");
  held = conn.prepare("SELECT 1");
  EXPECT_EQ(conn.cached_statement_count(), 1u);
  auto again = conn.prepare("SELECT v FROM t ORDER BY id");
  ASSERT_TRUE(again);
  EXPECT_EQ(conn.cached_statement_count(), 2u);
}

// Many distinct texts stay within a bound, the most recent kept.
TEST_F(Cache, DistinctTextsStayWithinTheBound) {
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(count("SELECT count(*) FROM t WHERE id <> " + std::to_string(i)), i <= 3 && i >= 1 ? 2 : 3);
  EXPECT_LE(conn.cached_statement_count(), 256u);
  EXPECT_GE(conn.cached_statement_count(), 100u);
}

// Closing, moving over or dropping a connection while one of its statements is
// held: the file is released once the statement goes, and nothing is used after free.
TEST(CacheLifetime, StatementHeldAcrossCloseOrReplace) {
  tobrink::testing::TempDir dir;
  const auto path = dir.path() / "x.db";
  for (int how = 0; how < 3; ++how) {
    auto conn = db::Connection::open(path);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE IF NOT EXISTS t (id INTEGER); INSERT INTO t VALUES (1);"));
    ASSERT_TRUE(conn->execute("SELECT count(*) FROM t"));  // kept, idle
    auto held = conn->prepare("SELECT id FROM t");
    ASSERT_TRUE(held);
    if (how == 0) {
      EXPECT_TRUE(conn->close());
    } else if (how == 1) {
      auto other = db::Connection::open_in_memory();
      ASSERT_TRUE(other);
      *conn = std::move(*other);
      EXPECT_TRUE(conn->execute("SELECT 1"));
    } else {
      conn = db::SqlResult<db::Connection>(std::unexpected(db::SqlError::no_rows()));
    }
    held = db::SqlResult<db::Statement>(std::unexpected(db::SqlError::no_rows()));
  }
  // The moved-to connection keeps its own cache working.
  auto a = db::Connection::open_in_memory();
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->execute("SELECT 1"));
  db::Connection b = std::move(*a);
  ASSERT_TRUE(b.execute("SELECT 1"));
  EXPECT_EQ(b.cached_statement_count(), 1u);
}

// Transactions commit and roll back through kept statements, also repeatedly.
TEST_F(Cache, TransactionsRepeat) {
  for (int i = 0; i < 3; ++i) {
    auto tx = conn.transaction();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn.execute("INSERT INTO t (v) VALUES (?1)", {std::to_string(i)}));
    if (i == 1) ASSERT_TRUE(tx->rollback());
    else ASSERT_TRUE(tx->commit());
    EXPECT_TRUE(conn.is_autocommit());
  }
  EXPECT_EQ(count(), 5);
}

// PRAGMAs act and read while prepared: each run of the same text acts and reads anew.
TEST_F(Cache, PragmasAreNeverKept) {
  auto cache_size = [&] {
    auto n = conn.query_row("  pragma cache_size", {}, [](const db::Row& r) { return r.get_i64(0); });
    EXPECT_TRUE(n);
    return n ? *n : 0;
  };
  for (int64_t size : {-100, -200, -100, -200}) {
    ASSERT_TRUE(conn.execute("PRAGMA cache_size = " + std::to_string(size)));
    EXPECT_EQ(cache_size(), size);
  }
  EXPECT_EQ(conn.cached_statement_count(), 0u);
}
