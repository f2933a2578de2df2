#include "platform/heap.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/runtime.hpp"

namespace tobrink::platform {

namespace {
#if defined(__GLIBC__)
constexpr int kArenas = 1;
constexpr int kKeepFreeBytes = 64 << 20;
// Blocks up to this size come from the heap; larger ones (a whole page's text) are
// mapped and go back to the system when freed.
constexpr int kMapAbove = 32 << 20;
#endif
// Long enough that a page's calls in a row (a list, its reloads) keep the heap warm.
constexpr std::chrono::milliseconds kIdleBeforeTrim{1500};

std::atomic<std::uint64_t> g_answers{0};
}  // namespace

void tune_heap() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, kArenas);
  mallopt(M_TRIM_THRESHOLD, kKeepFreeBytes);
  mallopt(M_TOP_PAD, 16 << 20);
  mallopt(M_MMAP_THRESHOLD, kMapAbove);
#endif
}

void trim_heap_when_idle() {
  const std::uint64_t seen = g_answers.fetch_add(1) + 1;
  runtime::spawn_after(kIdleBeforeTrim, [seen] {
    if (g_answers.load() != seen) return;  // a later answer has its own timer
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
  });
}

}  // namespace tobrink::platform
