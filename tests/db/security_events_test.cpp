#include "db/security_events.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/log.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;

namespace {

db::Connection events_db() {
  auto conn = db::Connection::open_in_memory();
  EXPECT_TRUE(conn);
  EXPECT_TRUE(conn->execute_batch(
      "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL UNIQUE, password TEXT NOT NULL);"
      "CREATE TABLE security_events (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL, "
      "occurred_at TEXT NOT NULL, event_type TEXT NOT NULL, metadata_json TEXT);"));
  return std::move(*conn);
}

std::optional<json::Value> meta(const char* text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return *v;
}

}  // namespace

TEST(SecurityEvents, MetadataScreening) {
  struct Case {
    const char* metadata;
    const char* want;  // "" passes
  };
  const Case cases[] = {
      {R"({"source":"unlock-window","attempts":5})", ""},
      {R"({"Shipping":1})", "metadata key looks sensitive: Shipping"},
      {R"({"IV":1})", "metadata key looks sensitive: IV"},
      {R"({"salt-size":1})", "metadata key looks sensitive: salt-size"},
      {R"({"ivory":1,"salty":2})", ""},
      {R"({"MASTER_KEY_len":1})", "metadata key looks sensitive: MASTER_KEY_len"},
      {R"({"v":"enc:v1:"})", "metadata value looks sensitive (key: v)"},
      {R"({"v":[{"a":1},"short"]})", ""},
      {R"({"v":{"nested_token":"x"}})", ""},
      {R"({"v":"0123456789abcdef0123456789ABCDE"})", ""},
      {R"({"v":"0123456789abcdef0123456789ABCDEF"})", "metadata value looks sensitive (key: v)"},
      {R"({"v":"abcdefghijklmnopqrstuvwxyzABCDEFGHIJ+/=_-01"})", ""},
      {R"({"v":"abcdefghijklmnopqrstuvwxyzABCDEFGHIJ+/=_-012"})", "metadata value looks sensitive (key: v)"},
      {R"({"v":["x",["0123456789abcdef0123456789abcdef"]]})", "metadata value looks sensitive (key: v)"},
      // Members are examined in ascending key order, key test first.
      {R"({"zz":"enc:v1:x","aa_secret":1})", "metadata key looks sensitive: aa_secret"},
      {R"([1,2])", "metadata must be a JSON object"},
      {R"("text")", "metadata must be a JSON object"},
  };
  for (const auto& c : cases) {
    auto conn = events_db();
    ASSERT_TRUE(conn.execute("INSERT INTO users (email, password) VALUES ('a', '')"));
    auto r = db::record_security_event(conn, 1, "unlock_failure", meta(c.metadata), "2026-01-01T00:00:00.000Z");
    if (*c.want == '\0') EXPECT_TRUE(r) << c.metadata << ": " << (r ? "" : r.error());
    else {
      ASSERT_FALSE(r) << c.metadata;
      EXPECT_EQ(r.error(), c.want) << c.metadata;
    }
  }
}

TEST(SecurityEvents, StoredFormAndTypes) {
  auto conn = events_db();
  ASSERT_TRUE(db::record_security_event(conn, 1, "unlock_failure", meta(R"({"source":"unlock-window","attempts":5})"), "t1"));
  ASSERT_TRUE(db::record_security_event(conn, 1, "password_set", json::Value(nullptr), "t2"));
  ASSERT_TRUE(db::record_security_event(conn, 1, "password_set", std::nullopt, "t3"));
  ASSERT_TRUE(db::record_security_event(conn, 1, "password_set", meta("{}"), "t4"));
  auto rows = conn.query_all("SELECT metadata_json FROM security_events ORDER BY id", {},
                             [](const db::Row& r) { return r.get_opt_text(0); });
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0].value(), R"({"attempts":5,"source":"unlock-window"})");
  EXPECT_FALSE((*rows)[1].has_value());
  EXPECT_FALSE((*rows)[2].has_value());
  EXPECT_EQ((*rows)[3].value(), "{}");
  auto bad = db::record_security_event(conn, 1, "Unlock_Success", std::nullopt, "t");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unknown event_type: Unlock_Success");
}

TEST(SecurityEvents, DrainSkipsInvalidAndDeletesQueue) {
  tobrink::testing::DataDirScope dir;
  std::filesystem::create_directories(dir.path());
  auto conn = events_db();
  // Without a queue file nothing happens; without a user the queue waits.
  EXPECT_EQ(db::drain_boot_events(conn).value(), 0u);
  {
    std::ofstream out(dir.file("pending-security-events.json"));
    out << R"([{"event_type":"unlock_failure","occurred_at":"2026-01-01T00:00:00+00:00","metadata":{"attempts":1}},)"
        << R"({"event_type":"unlock_sidecar_missing","occurred_at":"2026-01-01T00:00:01+00:00","metadata":{"missing":"install_salt"}},)"
        << R"({"event_type":"unlock_success","occurred_at":"2026-01-01T00:00:02+00:00","metadata":null}])";
  }
  EXPECT_EQ(db::drain_boot_events(conn).value(), 0u);
  EXPECT_TRUE(std::filesystem::exists(dir.file("pending-security-events.json")));

  ASSERT_TRUE(conn.execute("INSERT INTO users (email, password) VALUES ('a', '')"));
  log::CaptureSink sink;
  auto drained = db::drain_boot_events(conn);
  ASSERT_TRUE(drained) << drained.error().message();
  EXPECT_EQ(*drained, 2u);
  EXPECT_EQ(sink.find("drain_boot_events: skipping invalid queued event", db::kSecurityEventsTarget).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("pending-security-events.json")));
  auto count = conn.query_row("SELECT COUNT(*) FROM security_events", {}, [](const db::Row& r) { return r.get_i64(0); });
  EXPECT_EQ(*count, 2);
}

TEST(SecurityEvents, UnreadableQueueFailsAndStays) {
  tobrink::testing::DataDirScope dir;
  std::filesystem::create_directories(dir.path());
  auto conn = events_db();
  ASSERT_TRUE(conn.execute("INSERT INTO users (email, password) VALUES ('a', '')"));
  for (const char* text : {"", "  ", R"([{"event_type":"unlock_failure"}])", "{}"}) {
    std::ofstream(dir.file("pending-security-events.json")) << text;
    auto r = db::drain_boot_events(conn);
    EXPECT_FALSE(r) << text;
    EXPECT_TRUE(std::filesystem::exists(dir.file("pending-security-events.json")));
  }
}
