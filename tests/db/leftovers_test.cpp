// Leftovers of stopped writes are swept at start-up: temporary files, copies made on
// the way to replacing a database that is still whole, and safety snapshots past
// their bound. What may still be needed stays.
#include "db/leftovers.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "db/backup.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, std::size_t bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

}  // namespace

TEST(Leftovers, StartUpSweepsWhatStoppedWritesLeft) {
  struct Case {
    const char* what;
    bool database_present;
    std::vector<std::string> files;  // relative to the data folder
    std::vector<std::string> gone;
    std::vector<std::string> kept;
  };
  const std::string b = std::string(db::kBackupFolder) + "/";
  const Case cases[] = {
      {"temporaries of backups and key files",
       true,
       {b + "tobrink-20260101T000000.000Z.db.tmp", b + "tobrink-20260101T000000.000Z.db.pinned.tmp",
        "sqlcipher-salt.bin.tmp", "master.key.enc.tmp", "unlock-attempts.json.tmp", b + "tobrink-20260102T000000.000Z.db",
        "sqlcipher-salt.bin", "sqlcipher-password-hash.bin.pending"},
       {b + "tobrink-20260101T000000.000Z.db.tmp", b + "tobrink-20260101T000000.000Z.db.pinned.tmp",
        "sqlcipher-salt.bin.tmp", "master.key.enc.tmp", "unlock-attempts.json.tmp"},
       {b + "tobrink-20260102T000000.000Z.db", "sqlcipher-salt.bin", "sqlcipher-password-hash.bin.pending"}},
      {"a conversion's and a restore's copies beside a whole database",
       true,
       {"tobrink.db.encrypting", "tobrink.db.restoring"},
       {"tobrink.db.encrypting", "tobrink.db.restoring"},
       {"tobrink.db"}},
      {"the copies with no database to fall back on",
       false,
       {"tobrink.db.encrypting", "tobrink.db.restoring"},
       {},
       {"tobrink.db.encrypting", "tobrink.db.restoring"}},
      {"safety snapshots past the bound, oldest first",
       true,
       {b + "tobrink-pre-restore-20260101T000000.000Z.db", b + "tobrink-pre-restore-20260102T000000.000Z.db",
        b + "tobrink-pre-restore-20260103T000000.000Z.db", b + "tobrink-pre-restore-20260104T000000.000Z.db",
        b + "tobrink-pre-restore-20260105T000000.000Z.db"},
       {b + "tobrink-pre-restore-20260101T000000.000Z.db", b + "tobrink-pre-restore-20260102T000000.000Z.db"},
       {b + "tobrink-pre-restore-20260103T000000.000Z.db", b + "tobrink-pre-restore-20260104T000000.000Z.db",
        b + "tobrink-pre-restore-20260105T000000.000Z.db"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tobrink::testing::DataDirScope dir;
    const fs::path data = dir.path();
    if (c.database_present) put(data / "tobrink.db", 4096);
    for (const auto& f : c.files) put(data / f, 1000);
    const auto swept = db::sweep_leftovers();
    EXPECT_EQ(swept.files, c.gone.size());
    EXPECT_EQ(swept.bytes, 1000 * c.gone.size());
    for (const auto& f : c.gone) EXPECT_FALSE(fs::exists(data / f)) << f;
    for (const auto& f : c.kept) EXPECT_TRUE(fs::exists(data / f)) << f;
    // A second start finds nothing more.
    EXPECT_EQ(db::sweep_leftovers().files, 0u);
  }
}
