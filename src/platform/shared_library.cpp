#include "platform/shared_library.hpp"

#include <dlfcn.h>

namespace tobrink::platform {

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname) {
  dlerror();
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_) return;
  const char* text = dlerror();
  error_ = soname_ + " cannot be loaded: " + (text ? text : "unknown error");
}

void* SharedLibrary::symbol(const char* name) {
  if (!handle_) return nullptr;
  void* found = dlsym(handle_, name);
  if (!found && error_.empty()) error_ = soname_ + " lacks " + name;
  return found;
}

}  // namespace tobrink::platform
