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

}  // namespace tobrink::platform
