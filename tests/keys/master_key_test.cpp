#include "keys/master_key.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "crypto/base64.hpp"
#include "keys/legacy_key.hpp"
#include "crypto/random.hpp"
#include "crypto/aes_gcm.hpp"
#include "platform/protect/protect.hpp"
#include "support/temp_dir.hpp"

namespace tobrink::crypto {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Kind = CryptoError::Kind;
using tobrink::testing::DataDirScope;
using tobrink::testing::EnvScope;
using tobrink::testing::TempDir;

constexpr const char* kMasterKeyTarget = "tobrink_lib::crypto::master_key";
constexpr const char* kMigrateTarget = "tobrink_lib::crypto::electron_migrate";

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes to_bytes(std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); }
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void write_file(const fs::path& p, const Bytes& content) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes sealed(const Bytes& plain) { return platform::protect::protect(plain).value(); }

bool protection_works() { return true; }
bool protection_fails() { return false; }

// A fresh data folder and a fresh user configuration folder (for the wrapping
// key) per test, and every log event captured.
class KeyStoreTest : public ::testing::Test {
 public:
  DataDirScope data;
  TempDir user;
  EnvScope xdg{"XDG_CONFIG_HOME", (user.path() / "config").string()};
  EnvScope home{"HOME", (user.path() / "home").string()};
  log::CaptureSink sink;

  fs::path key_path() const { return data.file("master.key.enc"); }
  void use_config(const std::string& name) { ::setenv("XDG_CONFIG_HOME", (user.path() / name).c_str(), 1); }
  std::size_t events_at_or_above(log::Level level) const {
    std::size_t n = 0;
    for (const auto& e : sink.events()) n += e.level >= level;
    return n;
  }
};

// ---- load_or_create ----

using MasterKeyStore = KeyStoreTest;

TEST_F(MasterKeyStore, CreatesASealedKeyWhenProtectionWorks) {
  ASSERT_FALSE(fs::exists(data.path()));
  const auto created = load_or_create(&protection_works);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  EXPECT_FALSE(created->plaintext_fallback);
  EXPECT_EQ(status_text(created->mode()), "safeStorage");

  const Bytes file = read_file(key_path());
  ASSERT_GT(file.size(), 1u);
  EXPECT_EQ(file[0], 0x00);
  const auto text = platform::protect::unprotect(std::span(file).subspan(1));
  ASSERT_TRUE(text.has_value());
  ASSERT_EQ(text->size(), 44u);
  const auto decoded = base64_decode(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, to_bytes(created->key.view()));
  EXPECT_FALSE(fs::exists(data.file("master.key.enc.tmp")));
  EXPECT_TRUE(sink.find("master key written in PLAINTEXT-FALLBACK mode (DPAPI unavailable) — key material is "
                        "NOT encrypted at rest")
                  .empty());

  // Loading gives the same key and leaves the file alone.
  const auto loaded = load_or_create();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(to_bytes(loaded->key.view()), to_bytes(created->key.view()));
  EXPECT_FALSE(loaded->plaintext_fallback);
  EXPECT_EQ(read_file(key_path()), file);
}

TEST_F(MasterKeyStore, WritesThePlaintextFallbackOnlyWithoutProtectionAndWarns) {
  const auto created = load_or_create(&protection_fails);
  ASSERT_TRUE(created.has_value());
  EXPECT_TRUE(created->plaintext_fallback);
  EXPECT_EQ(status_text(created->mode()), "plaintext-fallback");
  EXPECT_EQ(read_file(key_path()), concat({{0x01}, to_bytes(created->key.view())}));
  const auto warnings = sink.find(
      "master key written in PLAINTEXT-FALLBACK mode (DPAPI unavailable) — key material is NOT encrypted at rest",
      kMasterKeyTarget);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, log::Level::Warn);

  // A later load keeps the mode even though protection works now, and says nothing.
  sink.clear();
  const auto loaded = load_or_create(&protection_works);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->plaintext_fallback);
  EXPECT_EQ(to_bytes(loaded->key.view()), to_bytes(created->key.view()));
  EXPECT_TRUE(sink.events().empty());
  EXPECT_EQ(read_file(key_path()).size(), 33u);
}

TEST_F(MasterKeyStore, RefusesDamagedFilesAndLeavesThemAlone) {
  const Bytes key32 = random_bytes(32);
  struct Case {
    const char* name;
    std::function<Bytes()> content;
    std::optional<CryptoError> error;  // none: loads
  };
  const Case cases[] = {
      {"33-byte plaintext file", [&] { return concat({{0x01}, key32}); }, std::nullopt},
      {"34-byte plaintext file", [] { return concat({{0x01}, Bytes(33, 5)}); }, CryptoError::master_key_invalid(32, 33)},
      {"32-byte plaintext file", [] { return concat({{0x01}, Bytes(31, 5)}); }, CryptoError::master_key_invalid(32, 31)},
      {"empty file", [] { return Bytes{}; }, CryptoError::of(Kind::Dpapi)},
      {"unknown mode byte", [&] { return concat({{0x02}, key32}); }, CryptoError::of(Kind::Dpapi)},
      {"sealed 31-byte key", [] { return concat({{0x00}, sealed(bytes_of(base64_encode(random_bytes(31))))}); },
       CryptoError::master_key_invalid(32, 31)},
      {"sealed text that is not base64", [] { return concat({{0x00}, sealed(bytes_of("not base64 at all!"))}); },
       CryptoError::of(Kind::Dpapi)},
      {"sealed base64 with trailing bits",
       [] { return concat({{0x00}, sealed(bytes_of("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh9=")) }); },
       CryptoError::of(Kind::Dpapi)},
      {"mode 0x00 with garbage", [] { return concat({{0x00}, Bytes(60, 9)}); }, CryptoError::of(Kind::Dpapi)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes content = c.content();
    write_file(key_path(), content);
    sink.clear();
    const auto result = load_or_create(&protection_works);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_TRUE(result->plaintext_fallback);
      EXPECT_EQ(to_bytes(result->key.view()), key32);
    }
    EXPECT_EQ(read_file(key_path()), content);
    EXPECT_FALSE(fs::exists(data.file("master.key.enc.tmp")));
    EXPECT_TRUE(sink.events().empty());
  }
}

TEST_F(MasterKeyStore, AnUnreadableKeyFileIsAnErrorNotANewKey) {
  fs::create_directories(key_path() / "inside");  // exists, but cannot be read as a file
  const auto result = load_or_create(&protection_works);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), CryptoError::of(Kind::Dpapi));
  EXPECT_TRUE(fs::is_directory(key_path() / "inside"));
}

TEST_F(MasterKeyStore, ASealedFileOpensOnlyUnderItsOwnUsersWrappingKey) {
  ASSERT_TRUE(load_or_create(&protection_works).has_value());
  const Bytes file = read_file(key_path());

  use_config("other-user");
  ASSERT_TRUE(platform::protect::protect(bytes_of("their key")).has_value());
  const auto foreign = load_or_create(&protection_works);
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error(), CryptoError::of(Kind::Dpapi));

  // The data folder copied to a user without any wrapping key reveals nothing either.
  use_config("fresh-user");
  EXPECT_FALSE(load_or_create(&protection_works).has_value());
  EXPECT_EQ(read_file(key_path()), file);

  use_config("config");
  EXPECT_TRUE(load_or_create(&protection_works).has_value());
}

TEST_F(MasterKeyStore, AFlippedByteAnywhereInTheBlobFails) {
  ASSERT_TRUE(load_or_create(&protection_works).has_value());
  const Bytes file = read_file(key_path());
  for (std::size_t i = 1; i < file.size(); ++i) {
    Bytes altered = file;
    altered[i] ^= 0x01;
    write_file(key_path(), altered);
    const auto result = load_or_create(&protection_works);
    ASSERT_FALSE(result.has_value()) << "byte " << i;
    EXPECT_EQ(result.error(), CryptoError::of(Kind::Dpapi)) << "byte " << i;
  }
}

TEST_F(MasterKeyStore, AStaleTemporaryFileDoesNotStopCreation) {
  write_file(data.file("master.key.enc.tmp"), bytes_of("left over from an interrupted run"));
  const auto created = load_or_create(&protection_works);
  ASSERT_TRUE(created.has_value());
  EXPECT_FALSE(fs::exists(data.file("master.key.enc.tmp")));
  EXPECT_TRUE(load_or_create().has_value());
}

TEST_F(MasterKeyStore, EncodesBothModes) {
  const Bytes key = random_bytes(32);
  const std::span<const std::uint8_t, 32> view(key.data(), 32);
  const auto plain = encode_master_key_file(view, false).value();
  EXPECT_TRUE(plain.plaintext_fallback);
  EXPECT_EQ(to_bytes(plain.bytes.view()), concat({{0x01}, key}));

  const auto protected_file = encode_master_key_file(view, true).value();
  EXPECT_FALSE(protected_file.plaintext_fallback);
  ASSERT_EQ(protected_file.bytes.data()[0], 0x00);
  const auto text = dpapi_unprotect(protected_file.bytes.view().subspan(1)).value();
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), base64_encode(key));
}

// ---- atomic_write ----

using MasterKeyWriter = KeyStoreTest;

TEST_F(MasterKeyWriter, ReplacesTheFileWholeAndPrivately) {
  fs::create_directories(data.path());
  write_file(key_path(), bytes_of("old"));
  ASSERT_TRUE(atomic_write(key_path(), bytes_of("new content")).has_value());
  EXPECT_EQ(read_file(key_path()), bytes_of("new content"));
  EXPECT_FALSE(fs::exists(data.file("master.key.enc.tmp")));
  struct stat st {};
  ASSERT_EQ(::stat(key_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MasterKeyWriter, AFailedRenameIsLoggedAndLeavesNoTemporaryFile) {
  fs::create_directories(key_path() / "occupied");  // a folder that is not empty cannot be renamed over
  const auto result = atomic_write(key_path(), bytes_of("content"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), CryptoError::of(Kind::Dpapi));
  EXPECT_FALSE(fs::exists(data.file("master.key.enc.tmp")));
  const auto events = sink.find("atomic_write: rename failed", kMasterKeyTarget);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, log::Level::Error);
  ASSERT_NE(events[0].field("error"), nullptr);
  EXPECT_FALSE(events[0].field("error")->empty());
}

TEST_F(MasterKeyWriter, ATemporaryFileThatCannotBeCreatedFailsQuietly) {
  // The writer does not create the folder.
  const auto result = atomic_write(data.file("missing") / "master.key.enc", bytes_of("content"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), CryptoError::of(Kind::Dpapi));
  EXPECT_TRUE(sink.events().empty());
}

// ---- the older build's key ----

// Builds the older build's files: "Local State" holding the session key sealed
// for this user, and master.key.enc as 0x00 "v10" | nonce | ciphertext | tag.
class OlderBuildKey : public KeyStoreTest {
 public:
  const Bytes session = random_bytes(32);
  const Bytes master = random_bytes(32);

  void write_local_state(const std::string& text) { write_file(data.file("Local State"), bytes_of(text)); }
  void write_local_state_with(const Bytes& decoded_encrypted_key) {
    write_local_state(R"({"os_crypt":{"encrypted_key":")" + base64_encode(decoded_encrypted_key) + R"("}})");
  }
  void write_session_key(const Bytes& key) { write_local_state_with(concat({bytes_of("DPAPI"), sealed(key)})); }

  Bytes older_key_file(const Bytes& payload) const {
    const Bytes nonce = random_bytes(12);
    const auto out = crypto::aes256_gcm_seal(session, nonce, {}, payload).value();
    return concat({{0x00}, bytes_of("v10"), nonce, out.ciphertext, Bytes(out.tag.begin(), out.tag.end())});
  }
  void write_older_files() {
    write_session_key(session);
    write_file(key_path(), older_key_file(bytes_of(base64_encode(master))));
  }
  std::size_t error_events() const {
    std::size_t n = 0;
    for (const auto& e : sink.events()) n += e.level == log::Level::Error;
    return n;
  }
};

TEST_F(OlderBuildKey, RecognisesTheOlderShape) {
  const struct {
    const char* name;
    std::optional<Bytes> content;
    bool older;
  } cases[] = {
      {"no file", std::nullopt, false},
      {"just the marker", concat({{0x00}, bytes_of("v10")}), true},
      {"marker and body", concat({{0x00}, bytes_of("v10"), Bytes(40, 1)}), true},
      {"marker cut short", concat({{0x00}, bytes_of("v1")}), false},
      {"another version", concat({{0x00}, bytes_of("v11"), Bytes(40, 1)}), false},
      {"plaintext fallback", concat({{0x01}, Bytes(32, 1)}), false},
      {"current sealed file", concat({{0x00}, sealed(bytes_of(base64_encode(Bytes(32, 1))))}), false},
  };
  for (const auto& c : cases) {
    fs::remove(key_path());
    if (c.content) write_file(key_path(), *c.content);
    EXPECT_EQ(is_older_build_key_file(), c.older) << c.name;
  }
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(OlderBuildKey, ConvertsTheKeyAndKeepsABackup) {
  write_older_files();
  write_file(data.file("master.key.enc.electron-bak"), bytes_of("an earlier backup"));
  write_file(data.file("unlock-attempts.json"), bytes_of(R"({"failed":3})"));
  const Bytes old_file = read_file(key_path());
  const Bytes local_state = read_file(data.file("Local State"));

  const auto migrated = migrate_older_build_key(&protection_works);
  ASSERT_TRUE(migrated.has_value()) << migrated.error().message();
  EXPECT_EQ(to_bytes(migrated->key.view()), master);
  EXPECT_FALSE(migrated->plaintext_fallback);

  EXPECT_EQ(read_file(data.file("master.key.enc.electron-bak")), old_file);
  EXPECT_EQ(read_file(data.file("Local State")), local_state);
  EXPECT_FALSE(fs::exists(data.file("unlock-attempts.json")));
  EXPECT_EQ(sink.find("electron migrate: removed legacy unlock-attempts.json", kMigrateTarget).size(), 1u);
  EXPECT_EQ(error_events(), 0u);
  EXPECT_FALSE(is_older_build_key_file());

  const auto loaded = load_or_create();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(to_bytes(loaded->key.view()), master);
  EXPECT_FALSE(loaded->plaintext_fallback);
}

TEST_F(OlderBuildKey, ConvertsToThePlaintextFallbackWithoutProtection) {
  write_older_files();
  const auto migrated = migrate_older_build_key(&protection_fails);
  ASSERT_TRUE(migrated.has_value());
  EXPECT_TRUE(migrated->plaintext_fallback);
  EXPECT_EQ(read_file(key_path()), concat({{0x01}, master}));
  EXPECT_EQ(sink
                .find("master key written in PLAINTEXT-FALLBACK mode (DPAPI unavailable) — key material is NOT "
                      "encrypted at rest")
                .size(),
            1u);
  // No lockout file to remove: nothing said about it.
  EXPECT_TRUE(sink.find("electron migrate: removed legacy unlock-attempts.json").empty());
  EXPECT_TRUE(sink.find("electron migrate: could not remove legacy lockout file").empty());
}

TEST_F(OlderBuildKey, ALockoutFileThatWillNotGoOnlyWarns) {
  write_older_files();
  fs::create_directories(data.file("unlock-attempts.json") / "inside");
  ASSERT_TRUE(migrate_older_build_key(&protection_works).has_value());
  const auto warnings = sink.find("electron migrate: could not remove legacy lockout file", kMigrateTarget);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, log::Level::Warn);
  EXPECT_NE(warnings[0].field("error"), nullptr);
}

TEST_F(OlderBuildKey, EveryFailureLeavesTheKeyFileAsItWas) {
  struct Case {
    const char* name;
    std::function<void(OlderBuildKey&)> arrange;  // after write_older_files()
    CryptoError error;
    const char* event;  // nullptr: no error event at all
    bool backup_made = false;
  };
  const auto dpapi = CryptoError::of(Kind::Dpapi);
  const Case cases[] = {
      {"no key file", [](auto& t) { fs::remove(t.key_path()); }, dpapi,
       "electron migrate: master.key.enc unreadable"},
      {"key file of the current shape", [](auto& t) { write_file(t.key_path(), concat({{0x01}, Bytes(32, 1)})); },
       dpapi, "electron migrate: key file is not OSCrypt-shaped"},
      {"no Local State", [](auto& t) { fs::remove(t.data.file("Local State")); }, dpapi,
       "electron migrate: Local State missing — cannot recover the OSCrypt session key"},
      {"Local State not UTF-8", [](auto& t) { write_file(t.data.file("Local State"), Bytes{'{', 0xFF, '}'}); }, dpapi,
       "electron migrate: Local State missing — cannot recover the OSCrypt session key"},
      {"Local State not JSON", [](auto& t) { t.write_local_state("{\"os_crypt\":"); }, dpapi,
       "electron migrate: Local State is not valid JSON"},
      {"no os_crypt", [](auto& t) { t.write_local_state(R"({"other":{}})"); }, dpapi,
       "electron migrate: Local State has no os_crypt.encrypted_key"},
      {"os_crypt not an object", [](auto& t) { t.write_local_state(R"({"os_crypt":"key"})"); }, dpapi,
       "electron migrate: Local State has no os_crypt.encrypted_key"},
      {"encrypted_key not a string", [](auto& t) { t.write_local_state(R"({"os_crypt":{"encrypted_key":5}})"); },
       dpapi, "electron migrate: Local State has no os_crypt.encrypted_key"},
      {"encrypted_key not base64",
       [](auto& t) { t.write_local_state(R"({"os_crypt":{"encrypted_key":"RFBB*"}})"); }, dpapi,
       "electron migrate: encrypted_key is not valid base64"},
      {"only four letters of the prefix", [](auto& t) { t.write_local_state_with(bytes_of("DPAP")); }, dpapi,
       "electron migrate: encrypted_key lacks the DPAPI prefix"},
      {"another prefix",
       [](auto& t) { t.write_local_state_with(concat({bytes_of("APIDP"), sealed(t.session)})); }, dpapi,
       "electron migrate: encrypted_key lacks the DPAPI prefix"},
      {"session key sealed for another user",
       [](auto& t) {
         t.use_config("other-user");
         t.write_session_key(t.session);
         t.use_config("config");
       },
       dpapi, nullptr},
      {"16-byte session key", [](auto& t) { t.write_session_key(Bytes(16, 3)); }, dpapi,
       "electron migrate: session key is not 32 bytes"},
      {"16-byte key file", [](auto& t) { write_file(t.key_path(), concat({{0x00}, bytes_of("v10"), Bytes(12, 1)})); },
       CryptoError::of(Kind::MalformedWrap), "electron migrate: OSCrypt body too short"},
      {"17-byte key file",
       [](auto& t) { write_file(t.key_path(), concat({{0x00}, bytes_of("v10"), Bytes(13, 1)})); },
       CryptoError::of(Kind::AeadAuth), "electron migrate: GCM auth failed on master.key.enc"},
      {"31-byte key file",
       [](auto& t) { write_file(t.key_path(), concat({{0x00}, bytes_of("v10"), Bytes(27, 1)})); },
       CryptoError::of(Kind::AeadAuth), "electron migrate: GCM auth failed on master.key.enc"},
      {"altered ciphertext",
       [](auto& t) {
         Bytes file = read_file(t.key_path());
         file[20] ^= 1;
         write_file(t.key_path(), file);
       },
       CryptoError::of(Kind::AeadAuth), "electron migrate: GCM auth failed on master.key.enc"},
      {"payload not base64", [](auto& t) { write_file(t.key_path(), t.older_key_file(bytes_of("no base64 here"))); },
       dpapi, "electron migrate: decrypted payload is not base64"},
      {"31-byte payload key",
       [](auto& t) { write_file(t.key_path(), t.older_key_file(bytes_of(base64_encode(Bytes(31, 1))))); },
       CryptoError::master_key_invalid(32, 31), nullptr},
      {"backup cannot be written",
       [](auto& t) { fs::create_directories(t.data.file("master.key.enc.electron-bak") / "inside"); }, dpapi,
       "electron migrate: backup copy failed — aborting before re-seal"},
      {"re-seal cannot be written",
       [](auto& t) { fs::create_directories(t.data.file("master.key.enc.tmp") / "inside"); }, dpapi,
       "electron migrate: re-seal write failed", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data.path());
    write_older_files();
    c.arrange(*this);
    const std::optional<Bytes> before =
        fs::exists(key_path()) ? std::optional<Bytes>(read_file(key_path())) : std::nullopt;
    sink.clear();

    const auto result = migrate_older_build_key(&protection_works);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    if (c.event) {
      const auto events = sink.find(c.event, kMigrateTarget);
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].level, log::Level::Error);
    }
    EXPECT_EQ(error_events(), c.event ? 1u : 0u);
    if (before) {
      EXPECT_EQ(read_file(key_path()), *before);
    }
    EXPECT_EQ(fs::is_regular_file(data.file("master.key.enc.electron-bak")), c.backup_made);
  }
}

TEST_F(OlderBuildKey, FailureEventsCarryTheirFields) {
  write_older_files();
  write_file(data.file("Local State"), Bytes{0xC3, 0x28});
  ASSERT_FALSE(migrate_older_build_key(&protection_works).has_value());
  auto events = sink.find("electron migrate: Local State missing — cannot recover the OSCrypt session key");
  ASSERT_EQ(events.size(), 1u);
  ASSERT_NE(events[0].field("error"), nullptr);
  EXPECT_EQ(*events[0].field("error"), "stream did not contain valid UTF-8");

  write_session_key(Bytes(16, 3));
  sink.clear();
  ASSERT_FALSE(migrate_older_build_key(&protection_works).has_value());
  events = sink.find("electron migrate: session key is not 32 bytes");
  ASSERT_EQ(events.size(), 1u);
  ASSERT_NE(events[0].field("got"), nullptr);
  EXPECT_EQ(*events[0].field("got"), "16");
}

}  // namespace
}  // namespace tobrink::crypto
