// Faults of the machine reach the page as their own codes, not "internal_error": a
// full disk (a small tmpfs as the data folder, filled), a data folder that cannot be
// written (the tmpfs remounted read-only: root cannot write through it), a damaged
// page (one byte flipped). After each, nothing committed is lost.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/db_session.hpp"
#include "db/backup.hpp"
#include "shell/unlock_test_support.hpp"
#include "support/killing_vfs.hpp"

using namespace tobrink;
namespace fs = std::filesystem;

namespace faults_in_words_test {
namespace {

constexpr const char* kMarker = "written before the fault";
constexpr const char* kAcmeRule =
    R"({"input":{"name":"Acme","condition":{"all_of":[{"field":"merchant_name","op":"equals_ci","value":"acme"}]},)"
    R"("action":{"set_user_category":"Shopping"}}})";

void put_marker(tobrink::testing::ShellFixture& s) {
  auto g = s.db->conn.lock();
  ASSERT_TRUE((***g).execute("INSERT INTO app_config (key, value) VALUES ('ACK_DISCLAIMER_AT', ?1)", {kMarker}));
}

std::string read_marker(tobrink::testing::ShellFixture& s) {
  auto g = s.db->conn.lock();
  if (!g || !**g) return "<not open>";
  auto m = (***g).query_row("SELECT value FROM app_config WHERE key = 'ACK_DISCLAIMER_AT'", {},
                            [](const db::Row& r) { return r.get_text(0); });
  return m.value_or("?");
}

// A private mount namespace with a small tmpfs over `dir`; false where the machine
// allows none (no CAP_SYS_ADMIN).
bool tmpfs_over(const fs::path& dir, const char* size) {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  fs::create_directories(dir);
  return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, fmt::format("size={},mode=0700", size).c_str()) == 0;
}

void fill(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  const std::string block(64 * 1024, 'f');
  while (out.write(block.data(), block.size())) {
  }
}

std::string csv_import() {
  std::string csv = "Date,Description,Amount\n";
  for (int i = 0; i < 2000; ++i) csv += fmt::format("01/{:02}/2025,SHOP ITEM {},-{}.{:02}\n", 1 + i % 28, i, 1 + i % 500, i % 100);
  json::Value v = json::Value::object();
  v.set("csvText", csv);
  v.set("label", "Checking");
  return json::dump(v);
}

// What the child saw, one "name<TAB>reply" line each, read by the parent.
std::map<std::string, std::string> read_results(const fs::path& file) {
  std::map<std::string, std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    auto tab = line.find('\t');
    if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

bool can_mount() {
  const std::string r = tobrink::testing::run_in_child([] {
    tobrink::testing::TempDir d;
    if (!tmpfs_over(d.path() / "m", "1m")) ::_exit(9);
  });
  return r == "exit status 3";
}

}  // namespace

TEST(FaultsInWords, AFullDiskIsToldAsSuchAndLosesNothing) {
  if (!can_mount()) GTEST_SKIP() << "no mount namespace for a small tmpfs here (needs CAP_SYS_ADMIN)";
  tobrink::testing::TempDir out;
  const fs::path results = out.path() / "results.txt";
  const std::string r = tobrink::testing::run_in_child([&] {
    tobrink::testing::ShellFixture s{tobrink::testing::kCheapPasswordCosts};
    if (!tmpfs_over(s.dir.path(), "8m")) ::_exit(9);
    std::ofstream log(results);
    if (!s.h.call("db_open").ok) ::_exit(2);
    put_marker(s);
    // A fresh backup: the next open starts no snapshot on the runtime, which a forked
    // child does not have.
    if (!s.h.call("backup_run_now").ok) ::_exit(7);
    s.h.call("db_close");
    s.restart();
    if (!s.h.call("db_open").ok) ::_exit(2);
    commands::wait_for_startup_snapshots();
    fill(s.dir.path() / "filler");
    for (const auto& [name, command, args] : std::initializer_list<std::tuple<const char*, const char*, std::string>>{
             {"import", "accounts_import_csv", csv_import()},
             {"backup", "backup_run_now", "{}"},
             {"rule", "rules_create", kAcmeRule},
             {"password", "password_set", R"({"args":{"password":"pw"}})"},
         })
      log << name << '\t' << s.h.call(command, args).error() << '\n';
    // Space again: everything committed before is there, and the password set that
    // failed left none.
    fs::remove(s.dir.path() / "filler");
    s.restart();
    log << "status\t" << s.status() << '\n';
    log << "open\t" << s.h.call("db_open").text() << '\n';
    log << "marker\t" << read_marker(s) << '\n';
  });
  ASSERT_EQ(r, "exit status 3");
  auto got = read_results(results);
  for (const char* name : {"import", "backup", "rule", "password"}) EXPECT_EQ(got[name], "disk_full") << name;
  EXPECT_EQ(got["status"], "closed");
  EXPECT_EQ(got["open"], R"({"state":"open"})");
  EXPECT_EQ(got["marker"], kMarker);
}

TEST(FaultsInWords, AReadOnlyDataFolderIsToldAsSuch) {
  if (!can_mount()) GTEST_SKIP() << "no mount namespace for a read-only tmpfs here (needs CAP_SYS_ADMIN)";
  tobrink::testing::TempDir out;
  const fs::path results = out.path() / "results.txt";
  const std::string r = tobrink::testing::run_in_child([&] {
    tobrink::testing::ShellFixture s;
    if (!tmpfs_over(s.dir.path(), "16m")) ::_exit(9);
    std::ofstream log(results);
    if (!s.h.call("db_open").ok) ::_exit(2);
    put_marker(s);
    s.h.call("db_close");
    commands::wait_for_startup_snapshots();
    if (::mount(nullptr, s.dir.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) ::_exit(8);
    s.restart();
    log << "open\t" << s.h.call("db_open").error() << '\n';
  });
  ASSERT_EQ(r, "exit status 3");
  EXPECT_EQ(read_results(results)["open"], "data_folder_read_only");
}

// One byte flipped in a middle page: the check after the open finds it, writes
// stop, a backup is refused (it would push a good one out) and names the newest
// good one, and restoring that one brings the data back.
TEST(FaultsInWords, ADamagedPageIsFoundAndTheNewestBackupOffered) {
  tobrink::testing::ShellFixture s;
  ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  put_marker(s);
  {
    auto g = s.db->conn.lock();
    for (int i = 0; i < 400; ++i)
      ASSERT_TRUE((***g).execute("INSERT INTO app_config (key, value) VALUES (?1, ?2)",
                                 {fmt::format("FILL_{}", i), std::string(400, 'a' + i % 26)}));
  }
  auto backup = s.h.call("backup_run_now");
  ASSERT_TRUE(backup.ok) << backup.error();
  const std::string good = fs::path(backup.value.as_string()).filename().string();
  ASSERT_EQ(s.h.call("db_close").text(), R"({"state":"closed"})");
  commands::wait_for_startup_snapshots();

  const fs::path db_file = s.file("tobrink.db");
  const auto size = fs::file_size(db_file);
  ASSERT_GT(size, 16 * 4096u);
  {
    std::fstream f(db_file, std::ios::in | std::ios::out | std::ios::binary);
    const std::streamoff at = static_cast<std::streamoff>((size / 4096 / 2) * 4096 + 1000);
    f.seekg(at);
    char c = 0;
    f.read(&c, 1);
    c = static_cast<char>(c ^ 0x40);
    f.seekp(at);
    f.write(&c, 1);
  }

  s.restart();
  ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  commands::wait_for_startup_snapshots();
  const std::string damaged = "database_damaged:" + good;
  EXPECT_EQ(s.h.call("backup_run_now").error(), damaged);
  EXPECT_EQ(s.h.call("rules_create", kAcmeRule).error(), damaged);
  std::size_t backups = 0;
  for (const auto& e : fs::directory_iterator(db::backup_dir()))
    if (db::is_backup_file_name(e.path().filename().string())) ++backups;
  EXPECT_EQ(backups, 1u);

  json::Value args = json::Value::object();
  json::Value inner = json::Value::object();
  inner.set("snapshotPath", (db::backup_dir() / good).string());
  args.set("args", inner);
  auto restored = s.h.call("backup_restore_from", json::dump(args));
  ASSERT_TRUE(restored.ok) << restored.error();
  s.restart();
  ASSERT_EQ(s.h.call("db_open").text(), R"({"state":"open"})");
  commands::wait_for_startup_snapshots();
  EXPECT_EQ(read_marker(s), kMarker);
  EXPECT_TRUE(s.h.call("rules_create", kAcmeRule).ok);
}

}  // namespace faults_in_words_test
