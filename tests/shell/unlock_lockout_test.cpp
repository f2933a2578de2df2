// The lockout state file, the floor file, the delay table and the event queue.
#include <gtest/gtest.h>

#include "core/log.hpp"
#include "db/connection.hpp"
#include "services/app_config/app_config.hpp"
#include "shell/unlock/floor.hpp"
#include "shell/unlock/lockout.hpp"
#include "shell/unlock/mac_keys.hpp"
#include "shell/unlock/pending_queue.hpp"
#include "unlock_test_support.hpp"

using namespace tobrink;
using namespace tobrink::shell::unlock;
using namespace std::chrono_literals;
using tobrink::shell::FloorSync;
using tobrink::testing::read_file;
using tobrink::testing::write_file;

namespace {

// Bytes count up from the seed, so master(9) holds 9 to 40 and master(10) differs from it in every
// byte, which makes it a plain "other key" for the MAC checks below.
std::array<std::uint8_t, 32> master(unsigned char seed) {
  std::array<std::uint8_t, 32> k{};
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + i);
  return k;
}
const auto kMaster = master(9);

// The moment used throughout, 1,800,000,000, is 2027-01-15T08:00:00 UTC, so the expected texts can
// be worked out by hand from it.
core::TimePoint at(std::int64_t unix_seconds) { return core::TimePoint(std::chrono::seconds(unix_seconds)); }

}  // namespace

// Three failures cost nothing, and the fourth starts the delays. From the eighth on the delay
// stays at a day, and UINT32_MAX shows that no count, however large, runs off the end of the
// table.
TEST(UnlockLockout, DelayTable) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 0}, {3, 0}, {4, 30}, {5, 120}, {6, 600}, {7, 3'600}, {8, 86'400}, {9, 86'400}, {UINT32_MAX, 86'400}};
  for (auto [n, delay] : cases) EXPECT_EQ(lockout_delay_seconds(n), delay) << n;
  const auto now = at(1'800'000'000);
  // A count without a delay gives no end time at all, not one equal to now. Five failures give 120
  // s, hence 08:02:00.
  EXPECT_EQ(lockout_until_for(3, now), std::nullopt);
  EXPECT_EQ(lockout_until_for(5, now), "2027-01-15T08:02:00+00:00");
}

// The time left is first cut to whole milliseconds and then rounded up to seconds. So 1,000.5 ms
// becomes 1,000 ms and shows 1 s, not 2, while 999 microseconds becomes 0 ms and no longer locks.
TEST(UnlockLockout, RemainingRoundsUpWholeMillisecondsOnly) {
  const auto now = at(1'800'000'000);
  struct Case {
    const char* name;
    std::optional<std::string> until;
    std::uint64_t seconds;
    bool locked;
  };
  // An end time that is missing, past or unparseable reads as not locked. A text with another
  // offset is compared as a moment, not as text.
  const Case cases[] = {
      {"1,500 ms left", time_text(now + 1500ms), 2, true},
      {"exactly 30 s", time_text(now + 30s), 30, true},
      {"1,000.5 ms left", time_text(now + 1000500us), 1, true},
      {"one millisecond", time_text(now + 1ms), 1, true},
      {"999 microseconds", time_text(now + 999us), 0, false},
      {"now", time_text(now), 0, false},
      {"past", time_text(now - 1s), 0, false},
      {"null", std::nullopt, 0, false},
      {"unparseable", "tomorrow", 0, false},
      // 03:00:20 at -05:00 is 08:00:20 UTC.
      {"other offset", "2027-01-15T03:00:20-05:00", 20, true},
  };
  // The count stays at 4 in every case, so the result depends on the end time alone.
  for (const auto& c : cases) {
    const Remaining r = lockout_remaining(LockoutState{4, std::nullopt, c.until}, now);
    EXPECT_EQ(r.seconds, c.seconds) << c.name;
    EXPECT_EQ(r.locked, c.locked) << c.name;
  }
}

// The fraction is written with 0, 3, 6 or 9 digits, the shortest of these that loses nothing:
// 123,456,700 ns needs all nine and keeps its trailing zeros.
TEST(UnlockLockout, TimeTexts) {
  const auto base = at(1'800'000'000);
  EXPECT_EQ(time_text(base), "2027-01-15T08:00:00+00:00");
  EXPECT_EQ(time_text(base + 123ms), "2027-01-15T08:00:00.123+00:00");
  EXPECT_EQ(time_text(base + 123456us), "2027-01-15T08:00:00.123456+00:00");
  EXPECT_EQ(time_text(base + 123456700ns), "2027-01-15T08:00:00.123456700+00:00");
  // Adding 0ns turns every element into nanoseconds; a braced list in a range-for needs one common
  // type.
  for (auto d : {0ns, 123ms + 0ns, 123456us + 0ns, 123456700ns}) EXPECT_EQ(parse_time_text(time_text(base + d)), base + d);
  EXPECT_EQ(parse_time_text("2027-01-15T08:00:00Z"), base);
  // The parser takes more than time_text writes: a space for the T, a one-digit fraction, Z or any
  // offset. 09:30 at +01:30 is 08:00 UTC, and .5 is 500 ms.
  EXPECT_EQ(parse_time_text("2027-01-15 09:30:00.5+01:30"), base + 500ms);
  // Refused are a missing time or offset, a day the month does not have, hour 24, a dot without
  // digits, an offset without its colon, and trailing text.
  for (const char* bad : {"", "2027-01-15", "2027-01-15T08:00:00", "2027-02-30T08:00:00Z", "2027-01-15T24:00:00Z",
                          "2027-01-15T08:00:00.Z", "2027-01-15T08:00:00+0100", "2027-01-15T08:00:00Z "})
    EXPECT_EQ(parse_time_text(bad), std::nullopt) << bad;
}

// Pins both texts of a state: the compact JSON that the MAC is computed over and the indented file
// that carries it. A change to either one makes lockout files already on disk read differently.
TEST(UnlockLockout, FileFormatAndMac) {
  tobrink::testing::DataDirScope dir;
  EXPECT_EQ(lockout_state_json(LockoutState{}), R"({"attempts":0,"last_attempt_at":null,"lockout_until":null})");
  ASSERT_EQ(load_lockout_state(kMaster), LockoutState{});  // no file: the zero state

  // The times are kept as text. Their ".5" is not what time_text would write (".500"), so this
  // state also shows that saving does not reformat them.
  const LockoutState s{5, "2027-01-15T08:00:00.5+00:00", "2027-01-15T08:02:00.5+00:00"};
  ASSERT_TRUE(save_lockout_state(kMaster, s));
  const std::string mac = lockout_mac_hex(kMaster, s);
  EXPECT_EQ(mac.size(), 64u);
  // The MAC is rebuilt here from its parts: a key derived from the master key under the lockout
  // label, over the compact text with its keys in this order.
  EXPECT_EQ(mac, crypto::hex_encode(crypto::hmac_sha256(
                     mac_key(kMaster, kLockoutMacLabel).view(),
                     crypto::as_bytes(R"({"attempts":5,"last_attempt_at":"2027-01-15T08:00:00.5+00:00",)"
                                      R"("lockout_until":"2027-01-15T08:02:00.5+00:00"})"))));
  // Byte for byte: two-space indentation, the state ahead of the hmac, and no newline at the end.
  EXPECT_EQ(read_file(dir.file(kLockoutFile)), "{\n"
                                               "  \"state\": {\n"
                                               "    \"attempts\": 5,\n"
                                               "    \"last_attempt_at\": \"2027-01-15T08:00:00.5+00:00\",\n"
                                               "    \"lockout_until\": \"2027-01-15T08:02:00.5+00:00\"\n"
                                               "  },\n"
                                               "  \"hmac\": \"" + mac + "\"\n"
                                               "}");
  EXPECT_EQ(load_lockout_state(kMaster), s);
  // A MAC that does not verify is an error, unlike a missing file, which loads as the zero state.
  EXPECT_FALSE(load_lockout_state(master(10)));  // another master key
  // The temporary sibling must be gone once a save has succeeded.
  EXPECT_FALSE(std::filesystem::exists(dir.file(std::string(kLockoutFile) + ".tmp")));
}

// The loader parses the file, rebuilds the compact text from the fields it knows and checks the
// MAC over that. Layout, key order and an unknown key inside the state therefore do not matter,
// while a changed value or a broken structure does.
TEST(UnlockLockout, EditsReadAsTampered) {
  tobrink::testing::DataDirScope dir;
  const LockoutState s{2, "2027-01-15T08:00:00+00:00", std::nullopt};
  const std::string good = lockout_file_text(kMaster, s);
  const std::string mac = lockout_mac_hex(kMaster, s);
  // Changes the first match only. A pattern that is not in the text makes replace throw, so a case
  // cannot silently test the unedited file.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    const char* name;
    std::string text;
    bool tampered;
  };
  std::string upper = mac;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An extra top-level key lies outside the MACed state, so only a strict check of the outer
  // object can refuse it. The hmac must be exactly 64 lower-case digits; the same value in upper
  // case is refused.
  const Case cases[] = {
      {"as written", good, false},
      {"unknown key inside state", replaced("\"attempts\": 2", "\"attempts\": 2, \"note\": 1"), false},
      {"null time left out", replaced(",\n    \"lockout_until\": null", ""), false},
      {"compact", R"({"hmac":")" + mac + R"(","state":{"attempts":2,"last_attempt_at":"2027-01-15T08:00:00+00:00"}})",
       false},
      {"attempts edited", replaced("\"attempts\": 2", "\"attempts\": 0"), true},
      {"time edited", replaced("08:00:00", "08:00:01"), true},
      {"extra top-level key", replaced("\"hmac\"", "\"x\": 1, \"hmac\""), true},
      {"hmac missing", R"({"state":{"attempts":2}})", true},
      {"duplicate key", replaced("\"attempts\": 2", "\"attempts\": 2, \"attempts\": 2"), true},
      {"attempts missing", replaced("\"attempts\": 2,", ""), true},
      {"attempts negative", replaced("\"attempts\": 2", "\"attempts\": -1"), true},
      {"attempts as a float", replaced("\"attempts\": 2", "\"attempts\": 2.0"), true},
      {"hmac in upper case", replaced(mac, upper), true},
      {"hmac one digit short", replaced(mac, mac.substr(1)), true},
      {"hmac not text", replaced("\"" + mac + "\"", "7"), true},
      {"truncated", good.substr(0, good.size() / 2), true},
      {"empty", "", true},
      {"array", "[]", true},
  };
  for (const auto& c : cases) {
    write_file(dir.file(kLockoutFile), c.text);
    EXPECT_EQ(!load_lockout_state(kMaster).has_value(), c.tampered) << c.name;
  }
  // A read error other than a missing file.
  std::filesystem::remove(dir.file(kLockoutFile));
  // A directory under the file's name exists but cannot be read as a file. It must not pass for a
  // missing file, which would load as zero attempts.
  std::filesystem::create_directories(dir.file(kLockoutFile));
  EXPECT_FALSE(load_lockout_state(kMaster));
}

// The floor file is 36 bytes: the count as four big-endian bytes, then a 32-byte MAC over it.
TEST(UnlockFloor, ReadRaiseClear) {
  tobrink::testing::DataDirScope dir;
  const auto path = dir.file(kFloorFile);
  EXPECT_EQ(read_floor(kMaster).kind, FloorRead::Kind::Absent);
  ASSERT_TRUE(raise_floor(kMaster, 5));
  const std::string bytes = read_file(path);
  ASSERT_EQ(bytes.size(), 36u);
  // The length is given because the literal starts with zero bytes and would otherwise end up as
  // an empty string.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\0\5", 4));
  const auto mac = floor_mac(kMaster, 5);
  EXPECT_EQ(bytes.substr(4), std::string(mac.begin(), mac.end()));
  EXPECT_EQ(read_floor(kMaster).floor, 5u);
  // A lower candidate counts as success and leaves the file's value alone.
  ASSERT_TRUE(raise_floor(kMaster, 3));  // never lowered
  EXPECT_EQ(read_floor(kMaster).floor, 5u);
  // Four different bytes show the byte order, which the small counts above leave less plain.
  ASSERT_TRUE(raise_floor(kMaster, 0x01020304));
  EXPECT_EQ(read_file(path).substr(0, 4), "\x01\x02\x03\x04");
  EXPECT_EQ(read_floor(master(10)).kind, FloorRead::Kind::Tampered);
  clear_floor();
  EXPECT_EQ(read_floor(kMaster).kind, FloorRead::Kind::Absent);
  clear_floor();  // nothing to delete: no error
}

// Every file that exists but is not exactly a count with its matching MAC is Tampered, never
// Absent. That includes an empty file.
TEST(UnlockFloor, TornOrEditedFilesAreTampered) {
  tobrink::testing::DataDirScope dir;
  const auto path = dir.file(kFloorFile);
  ASSERT_TRUE(raise_floor(kMaster, 6));
  const std::string good = read_file(path);
  std::string flipped_value = good, flipped_mac = good;
  // Turns the count 6 into 7 under the MAC made for 6; the next line damages the last MAC byte
  // instead.
  flipped_value[3] = 7;
  flipped_mac[35] ^= 1;
  for (const std::string& bad : {good.substr(0, 35), good + '\0', good.substr(0, 4), std::string(), flipped_value,
                                 flipped_mac}) {
    write_file(path, bad);
    EXPECT_EQ(read_floor(kMaster).kind, FloorRead::Kind::Tampered) << bad.size();
  }
  // Raising over a tampered file writes the candidate, after an error log.
  log::CaptureSink sink;
  write_file(path, good.substr(0, 35));
  // The file held 6 before it was cut short, yet 2 stands afterwards: without a valid MAC there is
  // no old value to compare the candidate with.
  ASSERT_TRUE(raise_floor(kMaster, 2));
  EXPECT_EQ(sink.find("unlock floor: tampered file detected — overwriting with candidate", kFloorTarget).size(), 1u);
  EXPECT_EQ(read_floor(kMaster).floor, 2u);
  // A stale sibling of an interrupted write does not stop the next one.
  write_file(path.string() + ".tmp", "half");
  ASSERT_TRUE(raise_floor(kMaster, 3));
  EXPECT_EQ(read_floor(kMaster).floor, 3u);
  // A write that cannot happen is reported and leaves the old file whole.
  std::filesystem::remove(path.string() + ".tmp");
  // A directory that is not empty blocks the temporary name, as it can neither be opened for
  // writing nor removed by a plain delete. The old floor survives because the new bytes never go
  // straight into the real file.
  std::filesystem::create_directories(path.string() + ".tmp/blocked");
  EXPECT_FALSE(raise_floor(kMaster, 9));
  EXPECT_EQ(read_floor(kMaster).floor, 3u);
}

// White space around the number is trimmed, Unicode spaces included, and one plus sign is allowed.
// Anything else gives 0, and so does a number past 4,294,967,295, which is not clamped.
TEST(UnlockFloor, DatabaseFloorText) {
  // The ideographic space and the 7 are separate literals because a hex escape would otherwise
  // take the 7 as one more digit.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"7", 7},   {" 7 ", 7}, {"\t+7\n", 7}, {"\xE3\x80\x80" "7", 7},  // ideographic space
      {"0", 0},   {"", 0},    {"  ", 0},     {"-3", 0}, {"abc", 0}, {"7a", 0}, {"++7", 0}, {"+", 0},
      {"4294967295", 4294967295u}, {"4294967296", 0}, {"99999999999999999999", 0}, {"7.0", 0}, {"1 2", 0},
  };
  for (auto [text, want] : cases) EXPECT_EQ(parse_db_floor(text), want) << text;
}

// The floor is kept twice, in the file and in the database. At opening the higher count wins and
// only the lower copy is rewritten.
TEST(UnlockFloor, SyncAtDbOpen) {
  namespace cfg = services::app_config;
  struct Case {
    const char* name;
    std::optional<std::uint32_t> file;  // nullopt: no floor file
    std::optional<const char*> db;       // nullopt: no row
    FloorSync::Kind kind;
    std::uint64_t floor;
    std::uint32_t file_after;
    std::string db_after;
  };
  // A missing or unreadable database value counts as 0. The row " 7 " keeps its spaces because
  // only the file needed repair. In the "equal" case the reported floor is 0 although both copies
  // hold 4, so that number means something only after a repair.
  const Case cases[] = {
      {"both missing", std::nullopt, std::nullopt, FloorSync::Kind::InSync, 0, 0, ""},
      {"equal", 4, "4", FloorSync::Kind::InSync, 0, 4, "4"},
      {"file rolled back", std::nullopt, " 7 ", FloorSync::Kind::SidecarRestored, 7, 7, " 7 "},
      {"file lower", 3, "7", FloorSync::Kind::SidecarRestored, 7, 7, "7"},
      {"database lower", 6, "2", FloorSync::Kind::DatabaseRaised, 6, 6, "6"},
      {"database negative", 2, "-9", FloorSync::Kind::DatabaseRaised, 2, 2, "2"},
      {"database letters", 2, "many", FloorSync::Kind::DatabaseRaised, 2, 2, "2"},
      {"no row", 5, std::nullopt, FloorSync::Kind::DatabaseRaised, 5, 5, "5"},
  };
  for (const auto& c : cases) {
    tobrink::testing::DataDirScope dir;
    shell::BootContext boot;
    tobrink::testing::fill_master_key(boot);
    auto conn = db::Connection::open_in_memory();
    ASSERT_TRUE(conn);
    // The default for updated_at lets the insert below name only the key and the value.
    ASSERT_TRUE(conn->execute_batch(
        "CREATE TABLE app_config (key TEXT PRIMARY KEY, value TEXT, updated_at TEXT NOT NULL DEFAULT (datetime('now')));"));
    if (c.file) {
      ASSERT_TRUE(raise_floor(boot.master_key.view(), *c.file));
    }
    if (c.db) {
      ASSERT_TRUE(conn->execute("INSERT INTO app_config (key, value) VALUES ('LOCKOUT_FLOOR', ?1)", {*c.db}));
    }
    auto r = sync_floor_at_db_open(*conn, boot);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->kind, c.kind) << c.name;
    EXPECT_EQ(r->floor, c.floor) << c.name;
    const FloorRead after = read_floor(boot.master_key.view());
    // A file that is absent or does not verify is compared as 0.
    EXPECT_EQ(after.kind == FloorRead::Kind::Valid ? after.floor : 0u, c.file_after) << c.name;
    // A missing row reads as an empty text, so "?" can only appear when the read itself gives no
    // value.
    EXPECT_EQ(cfg::app_config_get(*conn, std::nullopt, cfg::AppConfigKey::LockoutFloor).value_or("?"), c.db_after)
        << c.name;
  }
}

// Without the table the database side cannot be read either, but the error that comes back is that
// of the write, which the file's floor of 3 makes necessary.
TEST(UnlockFloor, SyncReportsAFailedDatabaseWrite) {
  tobrink::testing::DataDirScope dir;
  shell::BootContext boot;
  tobrink::testing::fill_master_key(boot);
  ASSERT_TRUE(raise_floor(boot.master_key.view(), 3));
  auto conn = db::Connection::open_in_memory();  // no app_config table at all
  ASSERT_TRUE(conn);
  auto r = sync_floor_at_db_open(*conn, boot);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("LOCKOUT_FLOOR write failed: ")) << r.error();
}

// The metadata is built with now_locked first but stored with attempts first, since keys are
// sorted. An event without metadata carries an explicit null.
TEST(UnlockQueue, AppendsInOrderWithSortedMetadata) {
  tobrink::testing::DataDirScope dir;
  const auto t = at(1'800'000'000) + 5ms;
  ASSERT_TRUE(queue_pending_event(pending_event(
      "unlock_failure", json::ObjectWriter{}.field("now_locked", false).field("attempts", 1).done(), t)));
  ASSERT_TRUE(queue_pending_event(pending_event("unlock_lockout_tampered", std::nullopt, t)));
  EXPECT_EQ(read_file(dir.file(db::kPendingEventsFile)),
            R"([{"event_type":"unlock_failure","occurred_at":"2027-01-15T08:00:00.005+00:00",)"
            R"("metadata":{"attempts":1,"now_locked":false}},)"
            R"({"event_type":"unlock_lockout_tampered","occurred_at":"2027-01-15T08:00:00.005+00:00","metadata":null}])");
  // Content that does not read is replaced, not appended to.
  write_file(dir.file(db::kPendingEventsFile), "[{\"event_type\":");
  ASSERT_TRUE(queue_pending_event(pending_event("unlock_success", std::nullopt, t)));
  auto q = db::read_pending_events();
  ASSERT_TRUE(q);
  ASSERT_EQ(q->size(), 1u);
  EXPECT_EQ((*q)[0].event_type, "unlock_success");
}

// When one more event would take the text past the cap, the older half is dropped and the new
// event is still stored.
TEST(UnlockQueue, OverTheCapKeepsTheNewerHalf) {
  tobrink::testing::DataDirScope dir;
  const auto t = at(1'800'000'000);
  // Each event is about 1 KiB of text; find where the text would pass the cap.
  const std::string filler(1'000, 'x');
  std::vector<db::PendingEvent> events;
  // Ends with the smallest n whose text is over the cap, so n - 1 events still fit.
  for (int i = 0;; ++i) {
    events.push_back(pending_event(
        "unlock_failure", json::ObjectWriter{}.field("i", i).field("note", filler).done(), t));
    if (pending_queue_text(events).size() > kPendingQueueMaxBytes) break;
  }
  // Counted before the last event is taken off again: the file then holds events 0 to n - 2, and
  // queuing number n - 1 is what crosses the cap.
  const std::size_t n = events.size();
  events.pop_back();
  write_file(dir.file(db::kPendingEventsFile), pending_queue_text(events));
  ASSERT_TRUE(queue_pending_event(pending_event(
      "unlock_failure", json::ObjectWriter{}.field("i", int(n - 1)).field("note", filler).done(), t)));
  auto q = db::read_pending_events();
  ASSERT_TRUE(q);
  // The drop rounds down. With n = 5, events 0 and 1 go and 2, 3 and 4 stay, so the front is n / 2
  // = 2.
  ASSERT_EQ(q->size(), n - n / 2);
  EXPECT_EQ(q->front().metadata->find("i")->as_integer(), static_cast<__int128>(n / 2));
  EXPECT_EQ(q->back().metadata->find("i")->as_integer(), static_cast<__int128>(n - 1));
}
