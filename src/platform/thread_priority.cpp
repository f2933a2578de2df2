#include "platform/thread_priority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tobrink::platform {

namespace {
// As the crash watcher's starter: a share of the processor beside the start, not none.
constexpr int kBesideStartNice = 10;
}  // namespace

void lower_this_thread_priority() {
  // On Linux a nice value applies to the one thread whose id is given.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kBesideStartNice);
}

}  // namespace tobrink::platform
