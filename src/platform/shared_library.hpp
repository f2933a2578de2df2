// A system library opened at run time, the first time it is needed: a start that never
// needs it does not pay for loading it and everything it pulls in.
#pragma once

#include <string>

namespace tobrink::platform {

class SharedLibrary {
 public:
  // Opens `soname` for good: the library's own state lives as long as the process.
  explicit SharedLibrary(const char* soname);

  // False once the library or one bound function is missing; error() says which.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Points `out` at the library's function `name` (null when it is missing).
  template <typename F>
  void bind(const char* name, F& out) {
    out = reinterpret_cast<F>(symbol(name));
  }

 private:
  void* symbol(const char* name);

  std::string soname_;
  void* handle_ = nullptr;
  std::string error_;
};

// A library's table of functions, or why it could not be had.
template <typename Table>
struct LoadedTable {
  Table table{};
  std::string error;  // empty: loaded

  const Table* get() const { return error.empty() ? &table : nullptr; }
};

// `load`'s answer, asked once a process: the first caller loads, any other waits for it.
template <typename Table, LoadedTable<Table> (*load)()>
const LoadedTable<Table>& load_once() {
  static const LoadedTable<Table> loaded = load();
  return loaded;
}

}  // namespace tobrink::platform
