// The C library's heap, set for this program: tune_heap() is called once at the
// start of the program, before its first thread. Safe to call again; without glibc
// it does nothing.
#pragma once

namespace tobrink::platform {

// One arena instead of glibc's eight per core. A large reply is written on one of
// the runtime's workers and sent from one of the browser host's server threads; in
// an arena of its own each thread's peak would stay, since the idle trim gives back
// the free end of the main arena only (a second arena kept the last page's text,
// about 20 MiB after a list of 25,000 rows, for as long as the program ran). The heap
// is kept (not trimmed, blocks below 32 MiB not mapped afresh) up to 64 MiB of free
// space while calls come: an encrypted query otherwise hands its memory back and
// faults it in again on every call.
void tune_heap();

// Called when a command has answered: once no other answer has come for a while,
// the free heap goes back to the system (after an import of 100,000 rows the heap
// otherwise keeps its whole peak for as long as the program runs). Thread-safe.
void trim_heap_when_idle();

}  // namespace tobrink::platform
