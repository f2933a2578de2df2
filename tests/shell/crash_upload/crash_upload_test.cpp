// Crash-dump drain and purge against a fake minidump endpoint on loopback, and the
// choice of task at start-up.
#include "shell/crash_upload/crash_upload.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "core/log.hpp"
#include "fakes/loopback_server.hpp"
#include "platform/crash/paths.hpp"
#include "support/temp_dir.hpp"

namespace tobrink::shell::crash_upload {
namespace {

namespace fs = std::filesystem;
using tobrink::testing::DataDirScope;
using tobrink::testing::Gate;
using tobrink::testing::LoopbackServer;

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";
// The key is the user part of the address and 42 the project id, which is why the handler below
// listens under /api/42/.
const std::string kDsn = "https://" + std::string(kKey) + "@o1.ingest.example.com/42";
// Limits how long a held request can keep its server thread if the gate is not opened.
constexpr std::chrono::seconds kBound{10};

void write(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct Upload {
  std::string sentry_key;
  std::string user_agent;
  httplib::MultipartFormData dump;
  httplib::MultipartFormData metadata;
  std::size_t parts = 0;
};

// Runs drains against a local HTTP server that records each request and answers with a status the
// test picks. Members the handler uses are declared before server_, so they are built first and
// destroyed after it.
class CrashDrain : public ::testing::Test {
 protected:
  CrashDrain()
      : server_([this](httplib::Server& s) {
          auto held = gate_.waiter();
          s.Post("/api/42/minidump/", [this, held](const httplib::Request& req, httplib::Response& res) {
            // Holds the answer back until the gate opens, which lets a test run into its own
            // timeout.
            if (hang_) held.wait_for(kBound);
            Upload u;
            u.sentry_key = req.get_param_value("sentry_key");
            u.user_agent = req.get_header_value("User-Agent");
            u.dump = req.get_file_value(std::string(kDumpPartName));
            u.metadata = req.get_file_value(std::string(kMetadataPartName));
            u.parts = req.files.size();
            // The handler runs on a server thread while the test reads the list, so both sides
            // take the mutex.
            std::lock_guard l(mutex_);
            uploads_.push_back(std::move(u));
            res.status = status_;
            // The redirect gets a target so that a client which follows redirects would really try
            // to go there.
            if (status_ == 302) res.set_header("Location", "/elsewhere");
          });
        }) {
    folder_ = platform::crash::crash_dir().value();
    // The DSN names an https host; this option sends the traffic to the local port instead.
    options_.loopback_port = static_cast<std::uint16_t>(server_.port());
  }
  // Opens the gate before the members are destroyed, so a held handler can finish and the server
  // can stop.
  ~CrashDrain() override { gate_.open(); }

  fs::path dump(const std::string& name, std::string_view content = "MDMP\x93\xa7 dump bytes") {
    write(folder_ / name, content);
    return folder_ / name;
  }
  // Returns a copy taken under the lock, so callers can inspect it without holding the mutex.
  std::vector<Upload> uploads() {
    std::lock_guard l(mutex_);
    return uploads_;
  }
  // Keeps only events of the uploader's own target, so messages logged elsewhere do not disturb
  // the exact counts in the tests.
  std::vector<log::Event> events() {
    std::vector<log::Event> out;
    for (auto& e : logs_.events())
      if (e.target == kCrashUploadTarget) out.push_back(e);
    return out;
  }

  DataDirScope data_;
  Gate gate_;
  std::atomic<int> status_{200};
  std::atomic<bool> hang_{false};
  std::mutex mutex_;
  std::vector<Upload> uploads_;
  LoopbackServer server_;
  fs::path folder_;
  DrainOptions options_;
  log::CaptureSink logs_;
};

TEST_F(CrashDrain, AcceptedUploadDeletesThePair) {
  // The explicit length of 7 keeps the zero byte and what follows it; without it the string would
  // end after MDMP. The later comparison then shows that the body travels as binary.
  const std::string bytes = std::string("MDMP\0\x01\xff", 7) + std::string(3000, 'z');
  auto d = dump("a.dmp", bytes);
  write(folder_ / "a.json", R"({"created_at":"2026-12-14T10:00:00.000Z","app_version":"1.0.0","extra":1})");
  drain_crash_dumps(kDsn, options_);

  auto all = uploads();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].sentry_key, kKey);
  // The header goes out empty ("User-Agent:"), which the fake server reads as absent.
  EXPECT_EQ(all[0].user_agent, "");
  EXPECT_EQ(all[0].parts, 2u);
  EXPECT_EQ(all[0].dump.filename, "minidump.dmp");
  EXPECT_EQ(all[0].dump.content_type, "application/octet-stream");
  EXPECT_EQ(all[0].dump.content, bytes);
  EXPECT_EQ(all[0].metadata.filename, "");
  // The release is built from the sidecar's app_version and the timestamp from created_at, while
  // the additional member is ignored.
  EXPECT_EQ(all[0].metadata.content,
            R"({"release":"tobrink@1.0.0","tags":{"channel":"production","platform":"linux"},"timestamp":"2026-12-14T10:00:00.000Z"})");
  EXPECT_FALSE(fs::exists(d));
  EXPECT_FALSE(fs::exists(folder_ / "a.json"));
  auto drained = logs_.find(std::string(kDrained), kCrashUploadTarget);
  ASSERT_EQ(drained.size(), 1u);
  EXPECT_EQ(*drained[0].field("uploaded"), "1");
}

// A client error is final, so the pair is deleted with a warning; other refusals keep it for a
// later run and log at info level.
TEST_F(CrashDrain, StatusDecidesWhetherThePairStays) {
  struct Case {
    int status;
    bool kept;
    std::string_view message;
    std::string reason;
  } cases[] = {
      {413, false, kDiscardingDump, "413 client error"},
      {503, true, kDeferringDump, "503 server error"},
      {302, true, kDeferringDump, "302 server error"},  // redirects are not followed
  };
  for (const auto& c : cases) {
    logs_.clear();
    status_ = c.status;
    // The files are written again each round because the 413 case has deleted them.
    auto d = dump("c.dmp");
    write(folder_ / "c.json", R"({"created_at":"t","app_version":"v"})");
    drain_crash_dumps(kDsn, options_);
    EXPECT_EQ(fs::exists(d), c.kept) << c.status;
    EXPECT_EQ(fs::exists(folder_ / "c.json"), c.kept) << c.status;
    auto logged = events();
    ASSERT_EQ(logged.size(), 1u) << c.status;
    EXPECT_EQ(logged[0].message, c.message);
    EXPECT_EQ(logged[0].level, c.kept ? log::Level::Info : log::Level::Warn);
    EXPECT_EQ(*logged[0].field("reason"), c.reason);
    EXPECT_EQ(*logged[0].field("path"), d.string());
  }
  // Three rounds give three requests: a deferred dump is not sent again within the same run.
  EXPECT_EQ(uploads().size(), 3u);
}

TEST_F(CrashDrain, TimeoutKeepsThePair) {
  hang_ = true;
  // 300 milliseconds is far below the 10 second bound of the handler, so the client gives up
  // first.
  options_.timeout = std::chrono::milliseconds(300);
  auto d = dump("t.dmp");
  drain_crash_dumps(kDsn, options_);
  gate_.open();
  EXPECT_TRUE(fs::exists(d));
  auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, kDeferringDump);
  // Only the prefix is compared, because the rest of the reason is the transport's own wording.
  EXPECT_EQ(logged[0].field("reason")->rfind("send: ", 0), 0u) << *logged[0].field("reason");
}

TEST_F(CrashDrain, EmptyFolderSendsAndLogsNothingEvenWithABadDsn) {
  write(folder_ / "orphan.json", "{}");
  // An unreadable DSN stays unreported here, so the DSN only matters once there is a dump to send.
  // A sidecar alone does not count as one.
  drain_crash_dumps("not a dsn", options_);
  drain_crash_dumps(kDsn, options_);
  EXPECT_TRUE(uploads().empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(CrashDrain, OnlyLowerCaseDumpsAreTouched) {
  auto upper = dump("b.DMP");
  // A file named just "dmp" has no extension, so it is not taken for a dump.
  auto noext = dump("dmp");
  write(folder_ / "orphan.json", "{}");
  auto d = dump("a.dmp");
  drain_crash_dumps(kDsn, options_);
  EXPECT_EQ(uploads().size(), 1u);
  EXPECT_FALSE(fs::exists(d));
  EXPECT_TRUE(fs::exists(upper));
  EXPECT_TRUE(fs::exists(noext));
  EXPECT_TRUE(fs::exists(folder_ / "orphan.json"));
}

TEST_F(CrashDrain, MissingOrIncompleteSidecarSendsTheFallbackRelease) {
  dump("a.dmp");
  dump("b.dmp");
  // A sidecar without app_version is rejected as a whole: its valid created_at is not used either,
  // and the timestamp is null as for the dump with no sidecar.
  write(folder_ / "b.json", R"({"created_at":"2026-12-14T10:00:00.000Z"})");
  drain_crash_dumps(kDsn, options_);
  auto all = uploads();
  ASSERT_EQ(all.size(), 2u);
  for (const auto& u : all)
    EXPECT_EQ(u.metadata.content, R"({"release":"tobrink@1.0.1","tags":{"channel":"production","platform":"linux"},"timestamp":null})");
}

TEST_F(CrashDrain, DsnErrorsEndTheRunWithOneWarning) {
  struct Case {
    const char* dsn;
    std::string error;
  } cases[] = {
      {"sentry:key/42", "dsn missing host"},
      {"https://o1.ingest.example.com/42", "dsn missing public key or project id"},
      {"https://key@o1.ingest.example.com/", "dsn missing public key or project id"},
      {"no scheme here", "dsn parse: relative URL without a base"},
  };
  // The dump has to be there, since an empty folder ends the run before the DSN is reported. It
  // survives all rounds because none of them reaches the upload.
  auto d = dump("a.dmp");
  for (const auto& c : cases) {
    logs_.clear();
    drain_crash_dumps(c.dsn, options_);
    auto logged = events();
    ASSERT_EQ(logged.size(), 1u) << c.dsn;
    EXPECT_EQ(logged[0].message, kDrainFailed);
    EXPECT_EQ(logged[0].level, log::Level::Warn);
    EXPECT_EQ(*logged[0].field("error"), c.error);
  }
  EXPECT_TRUE(fs::exists(d));
  EXPECT_TRUE(uploads().empty());
}

TEST_F(CrashDrain, PurgeDeletesDumpsAndTheirSidecarsOnly) {
  purge_crash_dumps();
  EXPECT_TRUE(events().empty()) << "nothing to purge, nothing logged";
  auto a = dump("a.dmp");
  write(folder_ / "a.json", "{}");
  auto b = dump("b.dmp");
  auto upper = dump("c.DMP");
  write(folder_ / "orphan.json", "{}");
  purge_crash_dumps();
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(folder_ / "a.json"));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(fs::exists(upper));
  EXPECT_TRUE(fs::exists(folder_ / "orphan.json"));
  auto purged = logs_.find(std::string(kPurged), kCrashUploadTarget);
  ASSERT_EQ(purged.size(), 1u);
  // Three files are removed, but the count covers dumps only, so it is 2.
  EXPECT_EQ(*purged[0].field("purged"), "2");
  EXPECT_TRUE(uploads().empty());
}

// Unknown members are accepted, but both known ones must be present once and be strings, with
// nothing after the object. When the sidecar cannot be read the result is empty rather than partly
// filled.
TEST(CrashUpload, SidecarMustBeExactlyTheRecord) {
  DataDirScope data;
  const fs::path folder = platform::crash::crash_dir().value();
  const fs::path d = folder / "x.dmp";
  write(d, "dump");
  EXPECT_FALSE(read_dump_sidecar(d)) << "missing";
  struct Case {
    const char* text;
    bool read;
  } cases[] = {
      {R"({"created_at":"a","app_version":"b","other":[1]})", true},
      {R"({"created_at":"a"})", false},
      {R"({"created_at":"a","app_version":2})", false},
      {R"({"created_at":"a","app_version":"b","app_version":"c"})", false},
      {R"({"created_at":"a","app_version":"b"} x)", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    write(folder / "x.json", c.text);
    auto s = read_dump_sidecar(d);
    EXPECT_EQ(s.has_value(), c.read) << c.text;
    if (s) {
      EXPECT_EQ(s->created_at, "a");
      EXPECT_EQ(s->app_version, "b");
    }
  }
}

TEST(CrashUpload, EndpointAndFormParts) {
  auto dsn = platform::report::parse_dsn("http://k@O1.example.com:9000/7/");
  ASSERT_TRUE(dsn);
  // Only the host and project id carry over: the scheme becomes https, the host is lowercased, and
  // port 9000 and the trailing slash are dropped.
  EXPECT_EQ(crash_upload_endpoint(*dsn), "https://o1.example.com/api/7/minidump/");
  auto parts = crash_upload_form(platform::net::bytes_of("DUMP"), "{}");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "upload_file_minidump");
  EXPECT_EQ(parts[0].filename, std::optional<std::string>("minidump.dmp"));
  EXPECT_EQ(parts[0].content_type, std::optional<std::string>("application/octet-stream"));
  EXPECT_EQ(parts[0].data, platform::net::bytes_of("DUMP"));
  EXPECT_EQ(parts[1].name, "sentry");
  // The metadata part has no file name, which makes it a plain form field beside the dump's file
  // part.
  EXPECT_FALSE(parts[1].filename);
  EXPECT_EQ(parts[1].data, platform::net::bytes_of("{}"));
}

// The 200 range counts as uploaded and the 400 range as permanent. Other codes are transient, even
// 101, whose reason still reads "server error", and so is a request that got no answer.
TEST(CrashUpload, StatusClassification) {
  EXPECT_EQ(classify_upload(200).outcome, UploadOutcome::uploaded);
  EXPECT_EQ(classify_upload(299).outcome, UploadOutcome::uploaded);
  EXPECT_EQ(classify_upload(400).reason, "400 client error");
  EXPECT_EQ(classify_upload(499).outcome, UploadOutcome::permanent);
  EXPECT_EQ(classify_upload(101).reason, "101 server error");
  EXPECT_EQ(classify_upload(500).outcome, UploadOutcome::transient);
  auto sent = classify_upload(std::unexpected(std::string("Timeout was reached")));
  EXPECT_EQ(sent.outcome, UploadOutcome::transient);
  EXPECT_EQ(sent.reason, "send: Timeout was reached");
}

// Without opt-in the dumps are purged, whatever the environment holds. With opt-in, the opt-out
// flag comes next and yields no task. Then a set variable wins over the built-in DSN: an empty one
// turns uploading off, while an unset one or one that is not valid UTF-8 falls back to the
// built-in.
TEST(CrashUpload, TaskChoiceTable) {
  using Kind = CrashDumpTask::Kind;
  const std::string built_in = "https://k@example.com/1";
  struct Case {
    bool opted_in;
    bool opted_out;
    // A null pointer stands for an unset variable, which the cases keep apart from an empty one.
    const char* env;
    std::string_view built_in;
    Kind kind;
    std::string dsn;
  } cases[] = {
      {false, false, "https://a@b/1", built_in, Kind::purge, ""},
      {false, true, nullptr, built_in, Kind::purge, ""},
      {true, true, "https://a@b/1", built_in, Kind::none, ""},
      {true, false, "", built_in, Kind::none, ""},
      {true, false, "https://a@b/1", built_in, Kind::drain, "https://a@b/1"},
      {true, false, nullptr, built_in, Kind::drain, built_in},
      {true, false, "\xff", built_in, Kind::drain, built_in},
      {true, false, nullptr, "", Kind::none, ""},  // this build's empty built-in DSN
  };
  for (const auto& c : cases) {
    auto task = choose_crash_dump_task_from(c.opted_in, c.opted_out, c.env, c.built_in);
    EXPECT_EQ(task.kind, c.kind) << c.opted_in << c.opted_out << (c.env ? c.env : "<unset>");
    EXPECT_EQ(task.dsn, c.dsn);
  }
}

}  // namespace
}  // namespace tobrink::shell::crash_upload
