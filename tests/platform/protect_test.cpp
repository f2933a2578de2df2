#include "platform/protect/protect.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace tobrink::platform::protect {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using tobrink::testing::EnvScope;
using tobrink::testing::TempDir;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes to_bytes(const core::SecretBytes& s) { return Bytes(s.data(), s.data() + s.size()); }

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

void write_file(const fs::path& p, const Bytes& content) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

// Every test gets its own user configuration folder; the real ~/.config is never touched.
class Protect : public ::testing::Test {
 protected:
  TempDir tmp;
  EnvScope xdg{"XDG_CONFIG_HOME", (tmp.path() / "config").string()};
  EnvScope home{"HOME", (tmp.path() / "home").string()};

  fs::path key_file() const { return tmp.path() / "config" / "tobrink" / "wrapping.key"; }
  void use_config(const std::string& name) { ::setenv("XDG_CONFIG_HOME", (tmp.path() / name).c_str(), 1); }
};

TEST_F(Protect, RoundTripsWithAFreshNonceEachTime) {
  const Bytes secret = bytes_of("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
  const auto a = protect(secret);
  const auto b = protect(secret);
  ASSERT_TRUE(a.has_value()) << a.error().message;
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(a->size(), 1 + 12 + 16 + secret.size());
  EXPECT_EQ((*a)[0], kBlobVersion);
  EXPECT_NE(*a, *b);
  for (const auto* blob : {&*a, &*b}) {
    const auto back = unprotect(*blob);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(to_bytes(*back), secret);
  }
  const auto empty = protect({});
  ASSERT_TRUE(empty.has_value());
  ASSERT_TRUE(unprotect(*empty).has_value());
  EXPECT_EQ(unprotect(*empty)->size(), 0u);
}

TEST_F(Protect, KeepsThePrivateWrappingKeyInTheUserConfigFolder) {
  ASSERT_TRUE(protect(bytes_of("x")).has_value());
  ASSERT_EQ(wrapping_key_path().value(), key_file());
  EXPECT_EQ(fs::file_size(key_file()), 32u);
  EXPECT_EQ(mode_of(key_file()), 0600u);
  EXPECT_EQ(mode_of(key_file().parent_path()), 0700u);
  // Nothing but the key is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(key_file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(Protect, FallsBackToHomeConfigWithoutAnAbsoluteXdgFolder) {
  for (const std::optional<std::string>& xdg_value : {std::optional<std::string>(), std::optional<std::string>(""),
                                                     std::optional<std::string>("relative/config")}) {
    EnvScope scope("XDG_CONFIG_HOME", xdg_value);
    const fs::path expected = tmp.path() / "home" / ".config" / "tobrink" / "wrapping.key";
    EXPECT_EQ(wrapping_key_path().value(), expected);
    ASSERT_TRUE(protect(bytes_of("x")).has_value());
    EXPECT_TRUE(fs::exists(expected));
  }
}

TEST_F(Protect, AnyFlippedOrMissingByteFails) {
  const Bytes secret = bytes_of("the master key text");
  const Bytes blob = protect(secret).value();
  for (std::size_t i = 0; i < blob.size(); ++i) {
    for (std::uint8_t bit : {0x01, 0x80}) {
      Bytes altered = blob;
      altered[i] ^= bit;
      EXPECT_FALSE(unprotect(altered).has_value()) << "byte " << i;
    }
  }
  for (std::size_t n = 0; n < blob.size(); ++n)
    EXPECT_FALSE(unprotect(std::span(blob).first(n)).has_value()) << "length " << n;
}

TEST_F(Protect, ABlobOfAnotherUserDoesNotOpen) {
  const Bytes blob = protect(bytes_of("secret")).value();

  use_config("other-user");
  ASSERT_TRUE(protect(bytes_of("their own")).has_value());  // the other user has a key of their own
  EXPECT_FALSE(unprotect(blob).has_value());

  // A user without any wrapping key cannot open it either, and unsealing makes none.
  use_config("nobody");
  EXPECT_FALSE(unprotect(blob).has_value());
  EXPECT_FALSE(fs::exists(tmp.path() / "nobody" / "tobrink" / "wrapping.key"));

  use_config("config");
  EXPECT_TRUE(unprotect(blob).has_value());
}

TEST_F(Protect, ADamagedWrappingKeyIsRefusedAndKept) {
  fs::create_directories(key_file().parent_path());
  const Bytes short_key(31, 7);
  write_file(key_file(), short_key);
  EXPECT_FALSE(protect(bytes_of("x")).has_value());
  EXPECT_EQ(fs::file_size(key_file()), 31u);
}

TEST_F(Protect, AWidenedKeyFileIsClosedAgain) {
  const Bytes blob = protect(bytes_of("x")).value();
  ::chmod(key_file().c_str(), 0644);
  ::chmod(key_file().parent_path().c_str(), 0755);
  ASSERT_TRUE(protect(bytes_of("y")).has_value());
  EXPECT_EQ(mode_of(key_file()), 0600u);
  EXPECT_EQ(mode_of(key_file().parent_path()), 0700u);
  EXPECT_TRUE(unprotect(blob).has_value());
}

TEST_F(Protect, ConcurrentFirstUsesAgreeOnOneKey) {
  constexpr int kThreads = 8;
  std::vector<std::optional<Bytes>> blobs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&blobs, i] {
      if (auto b = protect(bytes_of("same key for all"))) blobs[i] = std::move(*b);
    });
  for (auto& t : threads) t.join();
  for (const auto& blob : blobs) {
    ASSERT_TRUE(blob.has_value());
    EXPECT_TRUE(unprotect(*blob).has_value());
  }
}

TEST_F(Protect, ProbeAnswersOnceForTheWholeProcess) {
  const bool first = probe();
  EXPECT_TRUE(first);
  // Break the configuration folder: sealing now fails, the answer stays.
  write_file(tmp.path() / "not-a-folder", bytes_of("x"));
  EnvScope broken_xdg("XDG_CONFIG_HOME", (tmp.path() / "not-a-folder").string());
  EnvScope broken_home("HOME", (tmp.path() / "not-a-folder").string());
  EXPECT_FALSE(protect(bytes_of("x")).has_value());
  EXPECT_EQ(probe(), first);
}

}  // namespace
}  // namespace tobrink::platform::protect
