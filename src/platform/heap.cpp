#include "platform/heap.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tobrink::platform {

namespace {
#if defined(__GLIBC__)
constexpr int kArenas = 2;
constexpr int kKeepFreeBytes = 64 << 20;
// Blocks up to this size come from the heap; larger ones (a whole page's text) are
// mapped and go back to the system when freed.
constexpr int kMapAbove = 32 << 20;
#endif
}  // namespace

void tune_heap() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, kArenas);
  mallopt(M_TRIM_THRESHOLD, kKeepFreeBytes);
  mallopt(M_TOP_PAD, 16 << 20);
  mallopt(M_MMAP_THRESHOLD, kMapAbove);
#endif
}

}  // namespace tobrink::platform
