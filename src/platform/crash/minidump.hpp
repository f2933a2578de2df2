// Writes a process snapshot in the minidump file format (x86-64): a header, a stream
// directory and the system-information, thread-list, module-list, memory-list and
// exception streams. Thread contexts use the AMD64 CONTEXT layout. Pure functions of
// their input; safe on any thread.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tobrink::platform::crash {

inline constexpr std::uint32_t kMinidumpSignature = 0x504d444d;  // "MDMP"
inline constexpr std::uint32_t kMinidumpVersion = 0xa793;
inline constexpr std::uint32_t kThreadListStream = 3;
inline constexpr std::uint32_t kModuleListStream = 4;
inline constexpr std::uint32_t kMemoryListStream = 5;
inline constexpr std::uint32_t kExceptionStream = 6;
inline constexpr std::uint32_t kSystemInfoStream = 7;
inline constexpr std::size_t kContextAmd64Size = 1232;
inline constexpr std::size_t kContextRipOffset = 0xF8;
inline constexpr std::size_t kContextRspOffset = 0x98;

// Registers as the AMD64 CONTEXT orders them.
struct Amd64Registers {
  std::uint64_t rax = 0, rcx = 0, rdx = 0, rbx = 0, rsp = 0, rbp = 0, rsi = 0, rdi = 0;
  std::uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
  std::uint64_t rip = 0;
  std::uint32_t eflags = 0;
  std::uint16_t cs = 0, ds = 0, es = 0, fs = 0, gs = 0, ss = 0;
  std::optional<std::array<std::uint8_t, 512>> fxsave;  // the FXSAVE area, when known
};

struct ThreadSnapshot {
  std::uint32_t tid = 0;
  Amd64Registers registers;
  std::uint64_t thread_pointer = 0;  // fs base, written where the format keeps the TEB
  std::uint64_t stack_start = 0;
  std::vector<std::uint8_t> stack;
};

struct ModuleSnapshot {
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  std::string path;
  std::vector<std::uint8_t> build_id;  // the ELF build id, empty when unknown
};

struct MemorySnapshot {
  std::uint64_t start = 0;
  std::vector<std::uint8_t> bytes;
};

struct ExceptionSnapshot {
  std::uint32_t tid = 0;
  std::uint32_t code = 0;   // signal number
  std::uint32_t flags = 0;  // si_code
  std::uint64_t address = 0;
  Amd64Registers registers;
};

struct SystemSnapshot {
  std::uint16_t processor_level = 0;
  std::uint16_t processor_revision = 0;
  std::uint8_t processor_count = 0;
  std::uint32_t major = 0, minor = 0, build = 0;
  std::string version_text;  // uname, one line
  std::array<std::uint32_t, 3> vendor{};
  std::uint32_t version_information = 0;
  std::uint32_t feature_information = 0;
  std::uint32_t amd_extended_features = 0;
};

struct ProcessSnapshot {
  SystemSnapshot system;
  std::vector<ThreadSnapshot> threads;
  std::vector<ModuleSnapshot> modules;
  std::vector<MemorySnapshot> memory;  // extra regions besides the stacks
  std::optional<ExceptionSnapshot> exception;
};

std::array<std::uint8_t, kContextAmd64Size> encode_context_amd64(const Amd64Registers& registers);
std::vector<std::uint8_t> build_minidump(const ProcessSnapshot& snapshot);

}  // namespace tobrink::platform::crash
