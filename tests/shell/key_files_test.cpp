// The key files and the database of a data folder must belong together: start-up
// never makes new keys beside a database that needs the old ones, never opens an
// empty database in the place of one that has backups, and says in words which file
// is wrong and what to do.
#include <fstream>

#include <gtest/gtest.h>

#include "core/data_dir.hpp"
#include "crypto/crypto_error.hpp"
#include "db/backup.hpp"
#include "shell/boot.hpp"
#include "support/program.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
namespace fs = std::filesystem;

namespace key_files_test {
namespace {

void put(const fs::path& p, const std::string& bytes) {
  // Names in the cases may contain the backup folder, which does not exist yet.
  fs::create_directories(p.parent_path());
  // The unnamed stream is closed at the end of the statement, so the bytes are in the file before
  // the code under test reads it.
  std::ofstream(p, std::ios::binary) << bytes;
}

// One page without the SQLite header, which therefore looks like an encrypted database.
const std::string kSealedPage(4096, '\x5a');
// A plaintext SQLite file starts with these 15 characters and a zero byte; 15 + 1 + 4080 makes
// 4096 bytes. The zero is added separately because the literal is cut at 15.
const std::string kPlaintextPage = std::string("SQLite format 3", 15) + '\0' + std::string(4080, '\0');

}  // namespace

TEST(KeyFiles, MissingFilesBesideADatabaseAreNamed) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> said;  // none: no problem
  };
  // The two names differ only in the day, so the message has to pick the one of 2 January as the
  // newest.
  const std::string backup = std::string(db::kBackupFolder) + "/tobrink-20260102T000000.000Z.db";
  const std::string older = std::string(db::kBackupFolder) + "/tobrink-20260101T000000.000Z.db";
  const Case cases[] = {
      {"all there", {{"tobrink.db", kSealedPage}, {"master.key.enc", "k"}, {"sqlcipher-salt.bin", "s"}}, {}},
      {"master key missing",
       {{"tobrink.db", kSealedPage}, {"sqlcipher-salt.bin", "s"}},
       {"master.key.enc is missing", "tobrink.db", "has not made a new one"}},
      {"salt missing", {{"tobrink.db", kSealedPage}, {"master.key.enc", "k"}}, {"sqlcipher-salt.bin is missing"}},
      {"an older build's plaintext database needs no keys", {{"tobrink.db", kPlaintextPage}}, {}},
      {"database missing beside keys with backups",
       {{"master.key.enc", "k"}, {"sqlcipher-salt.bin", "s"}, {older, kSealedPage}, {backup, kSealedPage}},
       {"tobrink.db is missing", "tobrink-20260102T000000.000Z.db", "copy the newest backup"}},
      {"database empty beside keys with backups",
       {{"tobrink.db", ""}, {"master.key.enc", "k"}, {"sqlcipher-salt.bin", "s"}, {backup, kSealedPage}},
       {"tobrink.db is empty"}},
      {"a first open stopped before any backup", {{"tobrink.db", ""}, {"master.key.enc", "k"}, {"sqlcipher-salt.bin", "s"}}, {}},
      {"a fresh folder", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so no file of an earlier case is left to change the result.
    tobrink::testing::DataDirScope dir;
    // Created even when the case has no files, so "a fresh folder" is an existing, empty one.
    fs::create_directories(dir.path());
    for (const auto& [name, bytes] : c.files) put(dir.path() / name, bytes);
    const auto problem = shell::key_files_problem();
    if (c.said.empty()) {
      // The text after << is evaluated only when the check fails, which is when problem holds a
      // value.
      EXPECT_FALSE(problem) << *problem;
      continue;
    }
    // Needed before the loop below dereferences problem. A failure here ends the whole test, so
    // the later cases do not run.
    ASSERT_TRUE(problem);
    for (const auto& s : c.said) EXPECT_NE(problem->find(s), std::string::npos) << s << "\n" << *problem;
  }
}

TEST(KeyFiles, AKeyFileThatDoesNotOpenNamesTheWrappingKeyInWordsForLinux) {
  tobrink::testing::TempDir config;
  tobrink::testing::EnvScope xdg("XDG_CONFIG_HOME", config.path().string());
  tobrink::testing::DataDirScope dir;
  const std::string wrapping = (config.path() / "tobrink" / "wrapping.key").string();
  struct Case {
    const char* what;
    // Whether the wrapping key file is written before the message is asked for. The first two
    // cases carry the same error, so this file alone has to decide between "is missing" and "does
    // not open it".
    bool wrapping_present;
    crypto::CryptoError error;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"wrapping key missing", false, crypto::CryptoError::of(crypto::CryptoError::Kind::Dpapi), {wrapping, "is missing"}},
      {"another wrapping key", true, crypto::CryptoError::of(crypto::CryptoError::Kind::Dpapi), {wrapping, "does not open it"}},
      {"a damaged key file", true, crypto::CryptoError::master_key_invalid(32, 3), {"damaged"}},
  };
  // The cases share one configuration folder, and a wrapping key once written stays there. The
  // case without it must therefore come first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.wrapping_present) put(wrapping, std::string(32, 'w'));
    const std::string text = shell::key_load_message(c.error);
    // The message has to give the full path of the key file, although the test never creates that
    // file: the error is passed in ready-made.
    EXPECT_NE(text.find((dir.path() / "master.key.enc").string()), std::string::npos) << text;
    for (const auto& s : c.said) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    // The error kind bears the name of a Windows service, which must not reach a reader on Linux.
    for (const char* never : {"Windows", "DPAPI"}) EXPECT_EQ(text.find(never), std::string::npos) << never << "\n" << text;
  }
}

// The program itself: a key file removed beside its database stops the start with
// the file named, and no new key file is made.
TEST(KeyFiles, TheProgramRefusesToMakeNewKeysBesideItsDatabase) {
  for (const char* removed : {"master.key.enc", "sqlcipher-salt.bin"}) {
    SCOPED_TRACE(removed);
    tobrink::testing::TempDir dir;
    tobrink::testing::ProgramRoot root{dir.path()};
    {
      // The first run creates the key files and the database. The block ends it before a file is
      // removed, so the second program has the folder to itself.
      tobrink::testing::RunningProgram first(root, "first.log");
      auto main = first.window("main");
      ASSERT_TRUE(main) << first.log_text();
      ASSERT_EQ(tobrink::testing::BrowserClient(*main).call("db_open").text(), R"({"state":"open"})");
      first.stop();
    }
    // An empty database file would not need the old keys, as the cases above show, so the test
    // would prove nothing without this check.
    ASSERT_GT(fs::file_size(root.data() / "tobrink.db"), 0u);
    fs::remove(root.data() / removed);
    tobrink::testing::RunningProgram second(root, "second.log");
    // The program must end by itself with code 1, not stay up without a usable key.
    EXPECT_EQ(second.wait_exit(), std::optional<int>(1)) << second.log_text();
    EXPECT_NE(second.log_text().find(std::string(removed) + " is missing"), std::string::npos) << second.log_text();
    // The refusal alone is not enough: a new key file written before the exit would hide the loss
    // at the next start.
    EXPECT_FALSE(fs::exists(root.data() / removed));
  }
}

}  // namespace key_files_test
