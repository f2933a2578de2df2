// A fresh temporary folder per test, removed afterwards. DataDirScope also points
// TOBRINK_DATA_DIR at it for the test's lifetime.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace tobrink::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tobrink-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer.
    char* made = ::mkdtemp(tmpl.data());
    path_ = made ? std::filesystem::path(made) : std::filesystem::path(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal in ec; an exception leaving a destructor
    // would end the program.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened gives an empty string, the same as an empty file.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the folders on the way.
inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets or unsets an environment variable and restores it afterwards.
class EnvScope {
 public:
  EnvScope(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied before the change, since setenv may invalidate the pointer from getenv. A variable
    // that was unset leaves old_ empty, so the destructor unsets it again instead of setting it to
    // an empty string.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ~EnvScope() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class DataDirScope {
 public:
  // Only the variable is set here; the data folder itself is not created.
  DataDirScope() : env_("TOBRINK_DATA_DIR", (dir_.path() / "data").string()) {}
  std::filesystem::path path() const { return dir_.path() / "data"; }
  std::filesystem::path file(const std::string& name) const { return path() / name; }

 private:
  // Must be declared before env_, whose initializer reads dir_.path(). Destruction runs in
  // reverse, so the variable is restored before the folder is removed.
  TempDir dir_;
  EnvScope env_;
};

}  // namespace tobrink::testing
