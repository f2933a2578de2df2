// What the crashing thread leaves for the watcher: the signal's information and the
// interrupted registers, copied into one static record whose address travels in the
// crash request. The watcher (the same executable, so the same layout) reads the
// record out of the crashed process's memory.
#pragma once
#include <signal.h>
#include <sys/ucontext.h>

#include <cstdint>

namespace tobrink::platform::crash {

inline constexpr std::uint32_t kCrashContextMagic = 0x54424343;  // "CCBT"

struct CrashContext {
  std::uint32_t magic = 0;
  std::uint32_t tid = 0;
  std::uint32_t has_fpregs = 0;
  std::uint32_t reserved = 0;
  siginfo_t siginfo;
  ucontext_t ucontext;
  struct _libc_fpstate fpregs;  // the FXSAVE area the ucontext points at
};

}  // namespace tobrink::platform::crash
