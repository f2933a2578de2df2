// Reads a crashed process for its minidump: stops each of its threads with ptrace
// (seize + interrupt, which sends it no signal), takes their registers and stacks,
// the mapped modules and the crash context the failing thread left, then lets the
// threads go. Call from one thread only (the tracer is the calling thread).
#pragma once
#include <cstdint>
#include <expected>
#include <system_error>

#include "platform/crash/minidump.hpp"
#include "platform/crash/protocol.hpp"

namespace tobrink::platform::crash {

// Fails when no thread of `pid` could be stopped and read.
std::expected<ProcessSnapshot, std::error_code> snapshot_crashed_process(std::uint32_t pid, const CrashRequest& request);

// Writes the minidump of `pid` for this request into `fd`.
std::expected<void, std::error_code> write_minidump(int fd, std::uint32_t pid, const CrashRequest& request);

}  // namespace tobrink::platform::crash
