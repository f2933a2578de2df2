// quillmere run as a separate process in a temporary folder (its working folder, home
// and data folder), against a fake listing site on 127.0.0.1 and real SQLCipher files.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "crypto/row_wrap.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"
#include "db/open.hpp"
#include "db/settings.hpp"
#include "fakes/fake_listing_site.hpp"
#include "bin/quillmere_test_support.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using tobrink::testing::FakeListingSite;
using tobrink::testing::TempDir;
using tobrink::testing::read_file;
using tobrink::testing::quillmere::fail_line;
using tobrink::testing::quillmere::key_bytes;
using tobrink::testing::quillmere::kMasterKeyHex;
using tobrink::testing::write_file;
namespace db = tobrink::db;

namespace {

const std::string kDbKeyHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Runs the tool in `root` with a clean environment (nothing of the test's own). With
// `terminal` its standard error is a pseudo-terminal, as when a person runs it.
ToolRun run_tool(const fs::path& root, std::vector<std::string> args, std::vector<std::string> env = {},
                   std::optional<std::string> input = std::nullopt, bool terminal = false) {
  const fs::path out = root / ".stdout", err = root / ".stderr", in = root / ".stdin";
  write_file(in, input.value_or(""));
  env.push_back("HOME=" + root.string());
  env.push_back("TOBRINK_DATA_DIR=" + (root / "data").string());
  env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
  env.push_back("NO_COLOR=1");
  std::vector<char*> argv{const_cast<char*>("quillmere")};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Everything the child needs is made before the fork: the test has server threads.
  const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int i = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
  int pty = -1, pty_side = -1;
  if (terminal) {
    pty = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty < 0 || ::grantpt(pty) != 0 || ::unlockpt(pty) != 0) return {};
    pty_side = ::open(::ptsname(pty), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty_side < 0) return {};
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(i, 0);
    dup2(o, 1);
    dup2(pty_side >= 0 ? pty_side : e, 2);
    if (chdir(root.c_str()) != 0) _exit(126);
    execve(TOBRINK_QUILLMERE, argv.data(), envp.data());
    _exit(127);
  }
  ::close(o);
  ::close(e);
  ::close(i);
  // The terminal is drained while the tool runs, so a full buffer cannot stall it.
  std::string on_terminal;
  std::thread drain;
  if (terminal) {
    ::close(pty_side);
    drain = std::thread([&] {
      char buf[4096];
      for (;;) {
        const ssize_t n = ::read(pty, buf, sizeof buf);
        if (n > 0) on_terminal.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO once the tool has closed its side
      }
    });
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (terminal) {
    drain.join();
    ::close(pty);
    std::erase(on_terminal, '\r');
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), on_terminal};
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

// ---- listing pages ----

std::string plan_row(const std::string& name, const std::string& option, const std::string& codes, const std::string& href) {
  return "<tr>\n  <th scope=\"row\">" + name + "</th>\n  <td>" + option + "</td>\n  <td>" + codes +
         "</td>\n  <td><a class=\"brochureDownload\" href=\"" + href + "\">Brochure</a></td>\n</tr>\n";
}

std::string page(const std::string& rows) {
  return "<html><body><table>\n<tr><th>Plan</th><th>Option</th><th>Codes</th></tr>\n" + rows + "</table></body></html>";
}

const char* const kStates[] = {"al", "ak", "az", "ar", "ca", "co", "ct", "de", "dc", "fl", "ga", "gu", "hi", "id",
                               "il", "in", "ia", "ks", "ky", "la", "me", "md", "ma", "mi", "mn", "ms", "mo", "mt",
                               "ne", "nv", "nh", "nj", "nm", "ny", "nc", "nd", "mp", "oh", "ok", "or", "pw", "pa",
                               "pr", "ri", "sc", "sd", "tn", "tx", "ut", "vt", "vi", "va", "wa", "wv", "wi", "wy"};

// Every page lists NW1; a few carry more rows.
void serve_listing(FakeListingSite& site, const std::map<std::string, std::string>& extra_rows = {}) {
  for (const char* s : kStates) {
    std::string rows = plan_row("Nationwide Plan", "Standard", "101, 102", "/brochures/NW1.pdf");
    if (auto it = extra_rows.find(s); it != extra_rows.end()) rows += it->second;
    site.set_page(s, {200, "text/html; charset=utf-8", page(rows)});
  }
}

// The files' moment and the fake site's port vary from run to run.
std::string normalised(std::string text, const std::string& origin) {
  for (size_t at = text.find(origin); at != std::string::npos; at = text.find(origin, at))
    text.replace(at, origin.size(), "ORIGIN");
  text = std::regex_replace(text, std::regex(R"("generatedAt": "[^"]*")"), "\"generatedAt\": \"TIME\"");
  return std::regex_replace(text, std::regex(R"("verifiedAt": "[^"]*")"), "\"verifiedAt\": \"DATE\"");
}

std::string golden(const std::string& name) { return read_file(fs::path(TOBRINK_TEST_DATA_DIR) / "quillmere" / name); }

class Quillmere : public ::testing::Test {
 protected:
  ToolRun run(std::vector<std::string> args, std::vector<std::string> env = {}, std::optional<std::string> input = {}) {
    args.push_back("--listing-origin=" + site.origin());
    return run_tool(dir.path(), std::move(args), std::move(env), std::move(input));
  }
  ToolRun discover(std::vector<std::string> more = {}) {
    std::vector<std::string> args{"discover-urls", "--request-delay-ms", "0"};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }
  fs::path path(const std::string& name) const { return dir / name; }

  TempDir dir;
  FakeListingSite site;
};

}  // namespace

// ---- entry, command line and keys ----

TEST_F(Quillmere, CommandLineOutcomesAsAProcess) {
  auto none = run_tool(dir.path(), {});
  EXPECT_EQ(none.status, 2);
  EXPECT_TRUE(none.out.empty());
  EXPECT_NE(none.err.find("Usage: quillmere"), std::string::npos);

  auto help = run_tool(dir.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("discover-urls"), std::string::npos);

  auto usage = run_tool(dir.path(), {"--db", "x.db"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_FALSE(fs::exists(path("x.db")));

  for (const char* sub : {"list-pending", "fetch-brochures", "generate-constant"}) {
    auto r = run_tool(dir.path(), {sub, "--sqlcipher-key", kDbKeyHex});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fail_line("--db is required"));
  }

  // The site's address matters only to the stages that reach it.
  auto offline = run_tool(dir.path(), {"list-pending", "--db", "x.db"}, {"QUILLMERE_LISTING_ORIGIN=ftp://nowhere"});
  EXPECT_EQ(offline.status, 0) << offline.err;
  auto refused = run_tool(dir.path(), {"discover-urls"}, {"QUILLMERE_LISTING_ORIGIN=http://example.org"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("[quillmere] FAIL: listing origin must be https://")) << refused.err;
}

TEST_F(Quillmere, KeyFaultsFailBeforeAnyFileOrRequest) {
  serve_listing(site);
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const std::string good = kDbKeyHex;
  const Case cases[] = {
      {{"--sqlcipher-key", std::string(63, 'a')}, "--sqlcipher-key not valid hex: Odd number of digits"},
      {{"--sqlcipher-key", std::string(62, 'a')}, "--sqlcipher-key must be exactly 32 bytes (64 hex chars)"},
      {{"--master-key", "g" + good.substr(1)}, "--master-key not valid hex: Invalid character 'g' at position 0"},
      // Both bad: only the database key is reported.
      {{"--sqlcipher-key", "zz", "--master-key", "q"}, "--sqlcipher-key not valid hex: Invalid character 'z' at position 0"},
  };
  for (const Case& c : cases) {
    for (const char* sub : {"discover-urls", "list-pending"}) {
      std::vector<std::string> args{sub, "--db", "k.db"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      auto r = run(args);
      EXPECT_EQ(r.status, 1) << sub;
      EXPECT_EQ(r.err, fail_line(c.text)) << sub;
      EXPECT_TRUE(r.out.empty());
    }
  }
  EXPECT_TRUE(site.requests().empty());
  EXPECT_FALSE(fs::exists(path("k.db")));
  EXPECT_FALSE(fs::exists(path("data/fehb-brochure-urls-2026.json")));
}

TEST_F(Quillmere, KeysFromAFileStandardInputOrTheEnvironment) {
  // The keyed database the other sources must open.
  ASSERT_EQ(run({"list-pending", "--db", "k.db", "--sqlcipher-key", kDbKeyHex}).status, 0);
  write_file(path("db.key"), kDbKeyHex + "\n");
  write_file(path("bad.key"), kDbKeyHex + "00\n");
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> good = {
      {{"--sqlcipher-key-file", "db.key"}, {}},
      {{"--sqlcipher-key-file", "-"}, {}},
      {{}, {"QUILLMERE_SQLCIPHER_KEY=" + kDbKeyHex}},
  };
  for (const auto& [args, env] : good) {
    std::vector<std::string> a{"list-pending", "--db", "k.db"};
    a.insert(a.end(), args.begin(), args.end());
    auto r = run(a, env, kDbKeyHex + "\r\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[quillmere] no pending brochures for year 2026\n");
  }
  auto bad = run({"list-pending", "--db", "k.db", "--sqlcipher-key-file", "bad.key"});
  EXPECT_EQ(bad.err, fail_line("--sqlcipher-key-file must be exactly 32 bytes (64 hex chars)"));
  auto both = run({"list-pending", "--db", "k.db", "--sqlcipher-key-file", "db.key", "--sqlcipher-key", kDbKeyHex});
  EXPECT_EQ(both.err, fail_line("--sqlcipher-key and --sqlcipher-key-file cannot be given together"));
  auto twice_stdin = run({"list-pending", "--db", "k.db", "--sqlcipher-key-file", "-", "--master-key-file", "-"});
  EXPECT_EQ(twice_stdin.err, fail_line("both keys cannot be read from standard input"));
  auto missing = run({"list-pending", "--db", "k.db", "--sqlcipher-key-file", "nope.key"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.err.starts_with("[quillmere] FAIL: --sqlcipher-key-file: cannot open nope.key: ")) << missing.err;
}

// ---- database ----

TEST_F(Quillmere, AMissingDatabaseIsCreatedEncryptedAtTheLatestSchemaWithoutABackup) {
  auto r = run({"list-pending", "--db", "new.db", "--sqlcipher-key", kDbKeyHex});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  EXPECT_NE(read_file(path("new.db")).substr(0, 15), "SQLite format 3");
  const auto key = key_bytes(kDbKeyHex);
  auto conn = db::open(path("new.db"), key, std::nullopt);
  ASSERT_TRUE(conn) << conn.error().message();
  auto versions = db::read_applied_versions(*conn);
  ASSERT_TRUE(versions);
  EXPECT_EQ(versions->size(), std::size_t{db::kLatestSchemaVersion});
  EXPECT_EQ(versions->back(), db::kLatestSchemaVersion);
  EXPECT_FALSE(fs::exists(path("data/backups")));
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find("pre-migration"), std::string::npos);
}

TEST_F(Quillmere, APlaintextDatabaseIsConvertedInPlaceWithItsRowsAndBackedUpBesideIt) {
  {
    auto conn = db::Connection::open(path("plain.db"));
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::migrate_up_to(*conn, db::MigrationContext{{}, std::nullopt}, 30));
    ASSERT_TRUE(conn->execute(
        "INSERT INTO system_pdf_blobs (id, scope, scope_key, content_sha256, byte_size, encrypted_bytes, "
        "original_filename, source_url, fetched_at) VALUES ('b1', 'fehb_brochure', 'A1:2026', 'x', 1234, x'41', "
        "'A1.pdf', 'u', '2026-01-02T03:04:05.000Z')"));
  }
  auto r = run({"list-pending", "--db", "plain.db", "--sqlcipher-key", kDbKeyHex});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[quillmere] 1 brochure(s) pending extraction for year 2026:\n"
            "  A1             1234 bytes  fetched 2026-01-02T03:04:05.000Z\n");
  EXPECT_NE(read_file(path("plain.db")).substr(0, 15), "SQLite format 3");
  EXPECT_FALSE(fs::exists(path("plain.db.encrypting")));
  // The snapshot before the migrations sits beside the file, keyed like it.
  std::vector<fs::path> beside;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().starts_with("plain.db.pre-migration-")) beside.push_back(e.path());
  ASSERT_EQ(beside.size(), 1u);
  EXPECT_FALSE(fs::exists(path("data/backups")));
  const auto key = key_bytes(kDbKeyHex);
  auto snap = db::Connection::open(beside[0], db::Connection::Mode::ReadOnly);
  ASSERT_TRUE(snap && db::apply_key(*snap, key));
  auto count = snap->query_row("SELECT count(*) FROM system_pdf_blobs", {}, [](const db::Row& row) { return row.get_i64(0); });
  ASSERT_TRUE(count) << count.error().message;
  EXPECT_EQ(*count, 1);
}

TEST_F(Quillmere, APlaintextDatabaseWithoutAKeyStaysPlainAndTakesNoBackup) {
  {
    auto conn = db::Connection::open(path("plain.db"));
    ASSERT_TRUE(conn && db::migrate_up_to(*conn, db::MigrationContext{{}, std::nullopt}, 38));
  }
  auto r = run({"list-pending", "--db", "plain.db", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_EQ(read_file(path("plain.db")).substr(0, 15), "SQLite format 3");
  auto conn = db::Connection::open(path("plain.db"));
  EXPECT_EQ(db::read_applied_versions(*conn)->back(), db::kLatestSchemaVersion);
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find("pre-migration"), std::string::npos);
}

TEST_F(Quillmere, TheDataFoldersOwnDatabaseIsBackedUpThereAndNoBackupIsSwept) {
  fs::create_directories(path("data/backups"));
  std::vector<fs::path> older;
  for (int i = 0; i < 9; ++i) {
    older.push_back(path("data/backups/tobrink-2020010" + std::to_string(i) + "T000000.000Z.db"));
    write_file(older.back(), "old backup");
  }
  const auto key = key_bytes(kDbKeyHex);
  {
    auto conn = db::Connection::open(path("data/tobrink.db"));
    ASSERT_TRUE(conn && db::set_cipher_compatibility(*conn) && db::apply_key(*conn, key));
    ASSERT_TRUE(db::migrate_up_to(*conn, db::MigrationContext{key, std::nullopt}, 50));
  }
  auto r = run({"list-pending", "--db", (dir / "data" / "tobrink.db").string(), "--sqlcipher-key", kDbKeyHex});
  ASSERT_EQ(r.status, 0) << r.err;
  size_t snapshots = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(path("data/backups"))) ++snapshots;
  EXPECT_EQ(snapshots, 10u) << "one new snapshot, none of the older ones removed";
  for (const auto& p : older) EXPECT_EQ(read_file(p), "old backup");
}

TEST_F(Quillmere, AWrongMissingOrNewerDatabaseIsRefusedAndLeftAsItWas) {
  ASSERT_EQ(run({"list-pending", "--db", "k.db", "--sqlcipher-key", kDbKeyHex}).status, 0);
  const std::string before = read_file(path("k.db"));
  const std::string wrong = std::string(64, '7');
  const std::vector<std::pair<std::vector<std::string>, std::string>> refusals{
      {{"--sqlcipher-key", wrong}, " (or not the --sqlcipher-key it was made with)"},
      {{}, " (or it is encrypted: give the --sqlcipher-key it was made with)"}};
  for (const auto& [args, hint] : refusals) {
    std::vector<std::string> a{"list-pending", "--db", "k.db"};
    a.insert(a.end(), args.begin(), args.end());
    auto r = run(a);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fail_line("db open failed at k.db: database error: file is not a database" + hint));
    EXPECT_EQ(read_file(path("k.db")), before);
  }

  const auto key = key_bytes(kDbKeyHex);
  {
    auto conn = db::open(path("k.db"), key, std::nullopt);
    ASSERT_TRUE(conn);
    // One version past the newest this binary knows.
    ASSERT_TRUE(conn->execute("INSERT INTO schema_version (version, name) VALUES (?1, 'from_the_future')",
                              {static_cast<int64_t>(db::kLatestSchemaVersion + 1)}));
    ASSERT_TRUE(conn->execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  const std::string newer = read_file(path("k.db"));
  auto r = run({"list-pending", "--db", "k.db", "--sqlcipher-key", kDbKeyHex});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fail_line("db open failed at k.db: invalid state: " + db::schema_too_new_text(db::kLatestSchemaVersion + 1)));
  EXPECT_EQ(read_file(path("k.db")), newer);
}

// ---- discover-urls ----

TEST_F(Quillmere, DiscoveryWritesTheManifestAndAreaFilesAsTheGoldenOnes) {
  serve_listing(site, {
                          {"al", plan_row("Two State Plan", "High", "111, 112", "/brochures/AB1.pdf")},
                          {"wy", plan_row("Two State Plan (later)", "Other", "999", "/brochures/AB1.pdf")},
                          {"ca", plan_row("Coast Plan", "High", "221", "/brochures/C22.pdf") +
                                     plan_row("Coast Plan", "Low", "222", "/brochures/C22.pdf")},
                          {"ak", plan_row("Remote Plan", "", "", "https://cdn.example/brochures/Z9.pdf")},
                          {"tx", plan_row("Plan M\xC3\xA9" "dical &amp; \"Dental\"", "<b>Basic</b>", "T1 301",
                                          "/brochures/ME1.pdf")},
                      });
  auto r = discover({"--year", "2026"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[quillmere] discover 2026: states_scanned=56 unique_brochures=5 failed=0\n"
            "[quillmere] wrote data/fehb-brochure-urls-2026.json + data/fehb_enrollment_areas_2026.json\n");
  EXPECT_TRUE(r.err.empty()) << r.err;
  const std::string manifest = read_file(path("data/fehb-brochure-urls-2026.json"));
  const std::string areas = read_file(path("data/fehb_enrollment_areas_2026.json"));
  EXPECT_EQ(normalised(manifest, site.origin()), golden("manifest_2026.json")) << manifest;
  EXPECT_EQ(normalised(areas, site.origin()), golden("enrollment_areas_2026.json")) << areas;
  // One moment for both files.
  std::smatch m1, m2;
  ASSERT_TRUE(std::regex_search(manifest, m1, std::regex(R"re("generatedAt": "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")re")));
  ASSERT_TRUE(std::regex_search(areas, m2, std::regex(R"re("generatedAt": "([^"]*)")re")));
  EXPECT_EQ(m1[1], m2[1]);
  EXPECT_NE(areas.find("\"verifiedAt\": \"" + m1[1].str().substr(0, 10) + "\""), std::string::npos);

  // 56 pages in the table's order, each with the default User-Agent.
  const auto requests = site.requests();
  ASSERT_EQ(requests.size(), 56u);
  for (size_t i = 0; i < 56; ++i) EXPECT_EQ(requests[i], site.page_path(kStates[i]));
  for (const auto& ua : site.user_agents()) EXPECT_EQ(ua, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36");
}

TEST_F(Quillmere, OneRefusedStatePageIsAWarningAndNoPlanIsNationwide) {
  serve_listing(site);
  site.set_page("id", {403, "text/html", "no"});
  auto r = discover({"--brochures-out", "out/m.json", "--enrollment-areas-out", "a.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[quillmere] discover 2026: states_scanned=55 unique_brochures=1 failed=1\n"
            "[quillmere] wrote out/m.json + a.json\n");
  EXPECT_EQ(r.err, "  [warn] id: HTTP 403 Forbidden for " + site.origin() + site.page_path("id") + "\n");
  const std::string areas = read_file(path("a.json"));
  EXPECT_NE(areas.find("\"nationwidePlans\": []"), std::string::npos);
  EXPECT_NE(areas.find("\"stateCode\": \"id\",\n        \"displayName\": \"Idaho\",\n        \"planCodes\": []"),
            std::string::npos);
  EXPECT_NE(areas.find("\"stateCode\": \"al\",\n        \"displayName\": \"Alabama\",\n        \"planCodes\": [\n          \"NW1\""),
            std::string::npos);
  EXPECT_NE(read_file(path("out/m.json")).find("\"totalStatesScanned\": 55"), std::string::npos);
}

TEST_F(Quillmere, OversizedPagesFailTheirStateWhetherDeclaredOrStreamed) {
  serve_listing(site);
  const std::string big(8'388'609, 'x');
  site.set_page("al", {200, "text/html", big});
  site.set_page("ak", {200, "text/html", big, "", /*chunked=*/true});
  site.set_page("az", {200, "text/html", page(plan_row("Exact", "a", "1", "/brochures/EX.pdf")) +
                                            std::string(8'388'608 - page(plan_row("Exact", "a", "1", "/brochures/EX.pdf")).size(), ' ')});
  auto r = discover();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("states_scanned=54 unique_brochures=2 failed=2"), std::string::npos) << r.out;
  EXPECT_TRUE(r.err.starts_with("  [warn] al: body too large for " + site.origin() + site.page_path("al") + ": ")) << r.err;
  EXPECT_NE(r.err.find("\n  [warn] ak: body too large for " + site.origin() + site.page_path("ak") + ": "), std::string::npos)
      << r.err;
}

TEST_F(Quillmere, WhenEveryStateFailsNothingIsWrittenAndEarlierFilesStay) {
  fs::create_directories(path("data"));
  write_file(path("data/fehb-brochure-urls-2026.json"), "earlier manifest");
  write_file(path("data/fehb_enrollment_areas_2026.json"), "earlier areas");
  for (const char* s : kStates) site.set_page(s, {500, "text/html", "down"});
  auto r = discover();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fail_line("discover failed: all 56 states failed to fetch"));
  EXPECT_EQ(read_file(path("data/fehb-brochure-urls-2026.json")), "earlier manifest");
  EXPECT_EQ(read_file(path("data/fehb_enrollment_areas_2026.json")), "earlier areas");
}

TEST_F(Quillmere, AUserAgentWithALineBreakIsRefusedBeforeAnyRequest) {
  serve_listing(site);
  site.set_file("/brochures/A1.pdf", {200, "application/pdf", "%PDF"});
  write_file(path("m.json"), "{\"year\": 2026, \"generatedAt\": \"t\", \"brochures\": [{\"brochureCode\": \"A1\", "
                             "\"planName\": \"P\", \"brochureUrl\": \"" + site.origin() + "/brochures/A1.pdf\"}]}");
  for (const char* sub : {"discover-urls", "fetch-brochures"}) {
    std::vector<std::string> args{sub, "--db", "k.db", "--user-agent", "quillmere\r\nX-Injected: 1"};
    if (std::string_view(sub) == "fetch-brochures") args.insert(args.end(), {"--manifest-path", "m.json"});
    auto r = run(args);
    EXPECT_EQ(r.status, 1) << sub;
    EXPECT_NE(r.err.find("fetcher init: "), std::string::npos) << r.err;
  }
  EXPECT_TRUE(site.requests().empty());
}

// ---- fetch-brochures ----

namespace {

const std::string kPdf = "%PDF-1.4\n% a tiny brochure\n%%EOF\n";

std::string manifest_with(int year, const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out = "{\"year\": " + std::to_string(year) + ", \"generatedAt\": \"2026-11-03T17:04:05.123Z\", \"brochures\": [";
  for (size_t i = 0; i < entries.size(); ++i)
    out += (i ? "," : "") + std::string("{\"brochureCode\": \"") + entries[i].first +
           "\", \"planName\": \"P\", \"optionName\": \"o\", \"brochureUrl\": \"" + entries[i].second + "\"}";
  return out + "]}";
}

struct StoredBlob {
  std::string scope_key, original_filename, source_url, fetched_at, body;
  std::int64_t byte_size = 0;
};

std::vector<StoredBlob> stored_blobs(const fs::path& file) {
  auto conn = db::Connection::open(file);
  std::vector<StoredBlob> out;
  auto rows = conn->query_all(
      "SELECT scope_key, original_filename, source_url, fetched_at, byte_size, encrypted_bytes, typeof(encrypted_bytes) "
      "FROM system_pdf_blobs WHERE scope = 'fehb_brochure' ORDER BY scope_key",
      {}, [](const db::Row& r) {
        StoredBlob b{*r.get_text(0), *r.get_text(1), *r.get_text(2), *r.get_text(3), {}, *r.get_i64(4)};
        auto bytes = *r.get_blob(5);
        b.body.assign(bytes.begin(), bytes.end());
        EXPECT_EQ(*r.get_text(6), "blob");
        return b;
      });
  return rows ? *rows : out;
}

}  // namespace

TEST_F(Quillmere, FetchStoresEachBrochureOnceAndARerunMakesNoRequest) {
  const std::string o = site.origin();
  site.set_file("/brochures/A1.pdf", {200, "application/pdf", kPdf});
  site.set_file("/brochures/B2.pdf", {200, "application/pdf; name=brochure.pdf", kPdf + "B"});
  site.set_file("/brochures/C3.pdf", {404, "text/html", "gone"});
  site.set_file("/brochures/D4.pdf", {200, "application/x-pdf", kPdf});
  site.set_file("/brochures/E5.pdf", {200, "Application/PDF", kPdf});
  site.set_file("/brochures/F6.pdf", {200, "application/pdf", ""});
  site.set_file("/brochures/G7.pdf", {599, "text/plain", "odd"});
  site.set_file("/old/H8.pdf", {301, "text/html", "", "/brochures/H8.pdf"});
  site.set_file("/brochures/H8.pdf", {200, "application/pdf", kPdf + "H"});
  site.set_file("/brochures/I9.pdf", {200, "application/pdf", "<html><body>Please sign in</body></html>"});
  site.set_file("/brochures/J10.pdf", {200, "application/pdf", kPdf.substr(0, kPdf.size() - 7)});
  write_file(path("m.json"), manifest_with(2026, {{"A1", o + "/brochures/A1.pdf"},
                                                  {"B2", o + "/brochures/B2.pdf"},
                                                  {"C3", o + "/brochures/C3.pdf"},
                                                  {"D4", o + "/brochures/D4.pdf"},
                                                  {"E5", o + "/brochures/E5.pdf"},
                                                  {"F6", o + "/brochures/F6.pdf"},
                                                  {"G7", o + "/brochures/G7.pdf"},
                                                  {"H8", o + "/old/H8.pdf"},
                                                  {"I9", o + "/brochures/I9.pdf"},
                                                  {"J10", o + "/brochures/J10.pdf"}}));
  auto r = run({"fetch-brochures", "--db", "f.db", "--manifest-path", "m.json", "--request-delay-ms", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[quillmere] fetch 2026: total=10 downloaded=3 skipped_existing=0 failed=7\n");
  EXPECT_EQ(r.err, "  [warn] C3: HTTP 404 Not Found for " + o + "/brochures/C3.pdf\n"
                   "  [warn] D4: unexpected content-type \"application/x-pdf\" for " + o + "/brochures/D4.pdf\n"
                   "  [warn] E5: unexpected content-type \"Application/PDF\" for " + o + "/brochures/E5.pdf\n"
                   "  [warn] F6: persist failed: invalid input: cannot store empty bytes\n"
                   "  [warn] G7: HTTP 599 <unknown status code> for " + o + "/brochures/G7.pdf\n"
                   "  [warn] I9: not a PDF (no %PDF- header in its first 1024 bytes) at " + o + "/brochures/I9.pdf\n"
                   "  [warn] J10: cut short (no %%EOF mark in its last 1024 bytes) at " + o + "/brochures/J10.pdf\n");
  auto blobs = stored_blobs(path("f.db"));
  ASSERT_EQ(blobs.size(), 3u);
  EXPECT_EQ(blobs[0].scope_key, "A1:2026");
  EXPECT_EQ(blobs[0].original_filename, "A1.pdf");
  EXPECT_EQ(blobs[0].source_url, o + "/brochures/A1.pdf");
  EXPECT_EQ(blobs[0].byte_size, std::int64_t(kPdf.size()));
  EXPECT_EQ(blobs[0].body, tobrink::crypto::base64_encode(std::span<const std::uint8_t>(
                               reinterpret_cast<const std::uint8_t*>(kPdf.data()), kPdf.size())));
  EXPECT_TRUE(std::regex_match(blobs[0].fetched_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  EXPECT_EQ(blobs[2].scope_key, "H8:2026");
  EXPECT_EQ(blobs[2].source_url, o + "/old/H8.pdf");

  site.clear_requests();
  auto again = run({"fetch-brochures", "--db", "f.db", "--manifest-path", "m.json", "--request-delay-ms", "0",
                    "--only", "A1,B2", "--only", "H8"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "[quillmere] fetch 2026: total=3 downloaded=0 skipped_existing=3 failed=0\n");
  EXPECT_TRUE(site.requests().empty());
  auto unknown = run({"fetch-brochures", "--db", "f.db", "--manifest-path", "m.json", "--only", "ZZ"});
  EXPECT_EQ(unknown.out, "[quillmere] fetch 2026: total=0 downloaded=0 skipped_existing=0 failed=0\n");
}

TEST_F(Quillmere, WithAMasterKeyBrochuresAreSealed) {
  const std::string o = site.origin();
  site.set_file("/brochures/A1.pdf", {200, "application/pdf", kPdf});
  write_file(path("m.json"), manifest_with(2026, {{"A1", o + "/brochures/A1.pdf"}}));
  auto r = run({"fetch-brochures", "--db", "f.db", "--manifest-path", "m.json", "--master-key", kMasterKeyHex});
  ASSERT_EQ(r.status, 0) << r.err;
  auto blobs = stored_blobs(path("f.db"));
  ASSERT_EQ(blobs.size(), 1u);
  ASSERT_TRUE(blobs[0].body.starts_with("enc:v1:"));
  const auto master = key_bytes(kMasterKeyHex);
  auto opened = tobrink::crypto::maybe_decrypt(master, blobs[0].body);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, tobrink::crypto::base64_encode(std::span<const std::uint8_t>(
                         reinterpret_cast<const std::uint8_t*>(kPdf.data()), kPdf.size())));
}

TEST_F(Quillmere, OnlyBrochuresOnTheListingSiteAreFetched) {
  const std::string o = site.origin();
  // The same loopback server under another host name is another site.
  const std::string other = "http://localhost:" + o.substr(o.rfind(':') + 1);
  site.set_file("/brochures/A1.pdf", {200, "application/pdf", kPdf});
  site.set_file("/jump/A2.pdf", {302, "text/html", "", other + "/brochures/A1.pdf"});
  write_file(path("m.json"), manifest_with(2026, {{"A0", other + "/brochures/A1.pdf"},
                                                  {"A2", o + "/jump/A2.pdf"},
                                                  {"A3", "file:///etc/passwd"}}));
  auto r = run({"fetch-brochures", "--db", "f.db", "--manifest-path", "m.json", "--request-delay-ms", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[quillmere] fetch 2026: total=3 downloaded=0 skipped_existing=0 failed=3\n");
  EXPECT_EQ(r.err, "  [warn] A0: refused: " + other + "/brochures/A1.pdf is not on the listing site " + o + "\n" +
                       "  [warn] A2: refused: " + other + "/brochures/A1.pdf is not on the listing site " + o + "\n" +
                       "  [warn] A3: refused: file:///etc/passwd is not on the listing site " + o + "\n");
  EXPECT_EQ(site.requests(), std::vector<std::string>{"/jump/A2.pdf"});
  EXPECT_TRUE(stored_blobs(path("f.db")).empty());
}

TEST_F(Quillmere, WithoutARecordedSiteOrAnOptionTheBrochuresMustBeOnThePublicSite) {
  const std::string o = site.origin();
  site.set_file("/brochures/A1.pdf", {200, "application/pdf", kPdf});
  // A manifest written before the site was recorded still reads.
  write_file(path("m.json"), manifest_with(2026, {{"A1", o + "/brochures/A1.pdf"}}));
  auto r = run_tool(dir.path(), {"fetch-brochures", "--db", "f.db", "--manifest-path", "m.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "  [warn] A1: refused: " + o + "/brochures/A1.pdf is not on the listing site https://www.opm.gov\n");
  // The option names another site than the recorded one: the option wins.
  const std::string recorded = R"({"year": 2026, "generatedAt": "t", "listingOrigin": "https://plans.example", "brochures": [)"
                               R"({"brochureCode": "A1", "planName": "P", "brochureUrl": ")" + o + R"(/brochures/A1.pdf"}]})";
  write_file(path("m.json"), recorded);
  auto given = run({"fetch-brochures", "--db", "f.db", "--manifest-path", "m.json"});
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.out, "[quillmere] fetch 2026: total=1 downloaded=1 skipped_existing=0 failed=0\n");
  EXPECT_EQ(site.requests().size(), 1u);
}

TEST_F(Quillmere, ABrochureOverTheCapIsAFailureDeclaredOrStreamed) {
  const std::string o = site.origin();
  const std::string big = "%PDF" + std::string(26'214'400 - 3, 'x');
  site.set_file("/brochures/D1.pdf", {200, "application/pdf", big});
  site.set_file("/brochures/S1.pdf", {200, "application/pdf", big, "", /*chunked=*/true});
  write_file(path("m.json"), manifest_with(2026, {{"D1", o + "/brochures/D1.pdf"}, {"S1", o + "/brochures/S1.pdf"}}));
  auto r = run({"fetch-brochures", "--db", "f.db", "--manifest-path", "m.json", "--request-delay-ms", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[quillmere] fetch 2026: total=2 downloaded=0 skipped_existing=0 failed=2\n");
  EXPECT_TRUE(r.err.starts_with("  [warn] D1: body read failed: ")) << r.err;
  EXPECT_NE(r.err.find("\n  [warn] S1: body read failed: "), std::string::npos) << r.err;
  EXPECT_TRUE(stored_blobs(path("f.db")).empty());
}

TEST_F(Quillmere, ManifestFaultsEndTheStageBeforeAnyDownload) {
  const std::string o = site.origin();
  site.set_file("/brochures/A1.pdf", {200, "application/pdf", kPdf});
  struct Case {
    const char* name;
    std::string text;
    std::string failure;
  };
  const Case cases[] = {
      {"another year", manifest_with(2025, {{"A1", o + "/brochures/A1.pdf"}}),
       "fetch_brochures failed: manifest year mismatch: option year=2026 but manifest year=2025"},
      {"no brochureUrl", R"({"year": 2026, "generatedAt": "t", "brochures": [{"brochureCode": "A1", "planName": "P"}]})",
       "fetch_brochures failed: manifest parse failed: missing field `brochureUrl`"},
      {"year as a float", R"({"year": 2026.0, "generatedAt": "t", "brochures": []})",
       "fetch_brochures failed: manifest parse failed: invalid type: floating point `2026.0`, expected i32"},
      {"an entry of two texts", R"({"year": 2026, "generatedAt": "t", "brochures": [["A1", "P"]]})",
       "fetch_brochures failed: manifest parse failed: invalid length 2, expected struct BrochureManifestEntry with 3 elements"},
      {"planName twice",
       R"({"year": 2026, "generatedAt": "t", "brochures": [{"brochureCode": "A1", "planName": "P", "planName": "Q", "brochureUrl": "u"}]})",
       "fetch_brochures failed: manifest parse failed: duplicate field `planName`"},
  };
  for (const Case& c : cases) {
    write_file(path("m.json"), c.text);
    auto r = run({"fetch-brochures", "--db", "f.db", "--manifest-path", "m.json"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, fail_line(c.failure)) << c.name;
  }
  auto missing = run({"fetch-brochures", "--db", "f.db"});
  EXPECT_EQ(missing.err, fail_line("manifest not found at data/fehb-brochure-urls-2026.json \xE2\x80\x94 run `discover-urls` first"));
  fs::create_directory(path("folder"));
  auto folder = run({"fetch-brochures", "--db", "f.db", "--manifest-path", "folder"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, fail_line("fetch_brochures failed: manifest read failed at folder: Is a directory"));
  EXPECT_TRUE(site.requests().empty());
  EXPECT_TRUE(stored_blobs(path("f.db")).empty());
}

TEST_F(Quillmere, DiscoveryThenFetchEndToEnd) {
  // AB1 is linked relative to its listing page, NW1 from the root.
  serve_listing(site, {{"al", plan_row("Two", "High", "111", "../../../../../../../brochures/AB1.pdf")}});
  site.set_file("/brochures/NW1.pdf", {200, "application/pdf", kPdf});
  site.set_file("/brochures/AB1.pdf", {200, "application/pdf", kPdf + "AB"});
  ASSERT_EQ(discover().status, 0);
  // The site discovery read is in the manifest: no --listing-origin needed.
  auto r = run_tool(dir.path(), {"fetch-brochures", "--db", "f.db", "--request-delay-ms", "0", "--sqlcipher-key", kDbKeyHex});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[quillmere] fetch 2026: total=2 downloaded=2 skipped_existing=0 failed=0\n");
  auto pending = run({"list-pending", "--db", "f.db", "--sqlcipher-key", kDbKeyHex, "--json"});
  ASSERT_EQ(pending.status, 0) << pending.err;
  const std::string listed =
      std::regex_replace(pending.out, std::regex(R"("fetchedAt": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")"), "\"fetchedAt\": \"T\"");
  EXPECT_EQ(listed, "[\n"
                    "  {\n    \"byteSize\": " + std::to_string(kPdf.size() + 2) + ",\n    \"fetchedAt\": \"T\",\n"
                    "    \"planCode\": \"AB1\",\n    \"scopeKey\": \"AB1:2026\",\n    \"year\": 2026\n  },\n"
                    "  {\n    \"byteSize\": " + std::to_string(kPdf.size()) + ",\n    \"fetchedAt\": \"T\",\n"
                    "    \"planCode\": \"NW1\",\n    \"scopeKey\": \"NW1:2026\",\n    \"year\": 2026\n  }\n"
                    "]\n");
}

// A person at a terminal sees each page and download as it starts; a script sees the
// summary alone.
TEST_F(Quillmere, ProgressLinesGoToATerminalOnly) {
  serve_listing(site);
  site.set_file("/brochures/NW1.pdf", {200, "application/pdf", kPdf});
  auto piped = discover();
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");

  auto watched = run_tool(dir.path(), {"discover-urls", "--request-delay-ms", "0", "--listing-origin=" + site.origin()},
                          {}, std::nullopt, true);
  ASSERT_EQ(watched.status, 0) << watched.err;
  std::string expected;
  for (size_t i = 0; i < std::size(kStates); ++i)
    expected += fmt::format("[quillmere] discover {}/56: {}\n", i + 1, kStates[i]);
  EXPECT_EQ(watched.err, expected);
  EXPECT_EQ(watched.out, piped.out);

  const std::vector<std::string> fetch{"fetch-brochures", "--db", "p.db", "--request-delay-ms", "0"};
  auto first = run_tool(dir.path(), fetch, {}, std::nullopt, true);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "[quillmere] fetch 1/1: NW1\n");
  // Nothing is downloaded again, so there is nothing to show.
  auto again = run_tool(dir.path(), fetch, {}, std::nullopt, true);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.out, "[quillmere] fetch 2026: total=1 downloaded=0 skipped_existing=1 failed=0\n");
}

// ---- list-pending ----

TEST_F(Quillmere, PendingListsStoredBrochuresWithoutASuccessOfTheirYear) {
  ASSERT_EQ(run({"list-pending", "--db", "p.db"}).status, 0);
  {
    auto conn = db::Connection::open(path("p.db"));
    ASSERT_TRUE(conn);
    const char* blobs[][3] = {{"b1", "A1:2026", "100"},          {"b2", "B2:2026", "2000"},
                              {"b3", "C3:2026", "30000"},        {"b4", "LONGPLANCODE:2026", "7"},
                              {"b5", "A1:2025", "9"},            {"b6", "NOCOLON2026", "1"}};
    for (auto& b : blobs)
      ASSERT_TRUE(conn->execute(
          "INSERT INTO system_pdf_blobs (id, scope, scope_key, content_sha256, byte_size, encrypted_bytes, "
          "original_filename, source_url, fetched_at) VALUES (?1, 'fehb_brochure', ?2, 'x', ?3, x'41', 'f', 'u', "
          "'2026-01-02T03:04:05.000Z')",
          {b[0], b[1], std::stoll(b[2])}));
    // b1: success this year (hidden); b2: only partial (pending); b3: success in 2025 (pending).
    const char* extractions[][4] = {{"e1", "b1", "2026", "success"}, {"e2", "b2", "2026", "partial"},
                                    {"e3", "b3", "2025", "success"}};
    for (auto& e : extractions)
      ASSERT_TRUE(conn->execute(
          "INSERT INTO brochure_extractions (id, plan_code, plan_name, enrollment_area_code, year, source_blob_id, "
          "extraction_status, extraction_confidence, prompt_version, model, token_input, token_output, benefits_json, "
          "extracted_at) VALUES (?1, ?1, 'n', 'a', ?3, ?2, ?4, 1.0, 'v', 'm', 0, 0, '{}', 't')",
          {e[0], e[1], std::stoll(e[2]), e[3]}));
  }
  auto table = run({"list-pending", "--db", "p.db"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out,
            "[quillmere] 3 brochure(s) pending extraction for year 2026:\n"
            "  B2             2000 bytes  fetched 2026-01-02T03:04:05.000Z\n"
            "  C3            30000 bytes  fetched 2026-01-02T03:04:05.000Z\n"
            "  LONGPLANCODE          7 bytes  fetched 2026-01-02T03:04:05.000Z\n");
  auto json = run({"list-pending", "--db", "p.db", "--json", "--year", "2025"});
  EXPECT_EQ(json.out,
            "[\n  {\n    \"byteSize\": 9,\n    \"fetchedAt\": \"2026-01-02T03:04:05.000Z\",\n    \"planCode\": \"A1\",\n"
            "    \"scopeKey\": \"A1:2025\",\n    \"year\": 2025\n  }\n]\n");
  auto none = run({"list-pending", "--db", "p.db", "--year", "1999"});
  EXPECT_EQ(none.out, "[quillmere] no pending brochures for year 1999\n");
}
