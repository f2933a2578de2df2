#include <gtest/gtest.h>

#include "db/row_read.hpp"

using namespace tobrink;

namespace {

// Runs `fn` on the one row of `sql`.
template <typename Fn>
void on_row(const char* sql, Fn&& fn) {
  auto conn = db::Connection::open_in_memory();
  ASSERT_TRUE(conn);
  auto done = conn->query_optional(sql, {}, [&](const db::Row& r) -> db::SqlResult<int> {
    fn(r);
    return 0;
  });
  ASSERT_TRUE(done);
  ASSERT_TRUE(*done);
}

}  // namespace

TEST(RowRead, FirstErrorIsTheEarliestFailedColumn) {
  on_row("SELECT 'a' AS t, 'b' AS u, 7 AS n", [](const db::Row& r) {
    auto t = r.get_text(0);
    auto n = r.get_i64(2);
    EXPECT_EQ(db::first_error(t, n), nullptr);

    auto bad_u = r.get_i64(1);  // text read as a number
    auto bad_t = r.get_i64(0);
    const db::SqlError* e = db::first_error(t, bad_u, bad_t, n);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, &bad_u.error());
  });
}

TEST(RowRead, TakeKeepsTheFirstErrorAndReadsNoFurther) {
  on_row("SELECT 'a' AS t, 7 AS n, 'x' AS u", [](const db::Row& row) {
    const db::NamedRow named(row);
    std::optional<db::SqlError> err;
    std::string t;
    int64_t n = 0, u = -1, after = -1;
    EXPECT_TRUE(db::take(named, "t", t, err));
    EXPECT_TRUE(db::take(row, 1, n, err));
    EXPECT_FALSE(db::take(named, "u", u, err));
    ASSERT_TRUE(err);
    const std::string first = err->message;
    EXPECT_FALSE(db::take(named, "missing", after, err));
    EXPECT_FALSE(db::take(row, 1, after, err));
    EXPECT_EQ(t, "a");
    EXPECT_EQ(n, 7);
    EXPECT_EQ(u, -1);
    EXPECT_EQ(after, -1);
    EXPECT_EQ(err->message, first);
  });
}

TEST(RowRead, ColumnIndexesFollowNamesAndNameTheMissingOne) {
  on_row("SELECT 1 AS b, 2 AS a, 3 AS c", [](const db::Row& row) {
    auto at = db::column_indexes(row, std::array<std::string_view, 2>{"a", "c"});
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, (std::array<int, 2>{1, 2}));

    auto missing = db::column_indexes(row, std::array<std::string_view, 3>{"a", "z", "y"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "no column named z");
  });
}
