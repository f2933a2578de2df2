// The C library's heap, set for this program. tune_heap() is called once at the
// start of the program, before its first thread; release_free_heap() after a large
// reply has gone. Both are safe to call more than once; without glibc they do
// nothing.
#pragma once

namespace tobrink::platform {

// Two arenas instead of glibc's eight per core: a page of rows written on a
// runtime worker and sent from a server thread would otherwise leave every
// thread's arena holding its own peak. The heap is kept (neither trimmed nor
// mapped afresh per large block) below 64 MiB of free space: an encrypted query
// otherwise hands its memory back and faults it in again on every call.
void tune_heap();

// Gives free heap memory back to the system (the pages of a large reply).
void release_free_heap();

}  // namespace tobrink::platform
