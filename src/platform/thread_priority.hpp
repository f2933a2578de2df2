// Thread priority for work that runs beside the start-up and must not slow it.
// lower_this_thread_priority: the calling thread (only it, not the process) gives
// the processor to the program's other threads when they want it; silent when the
// system refuses. Any thread.
#pragma once

namespace tobrink::platform {

void lower_this_thread_priority();

}  // namespace tobrink::platform
