#include "platform/crash/minidump.hpp"

#include <cstring>
#include <ctime>

namespace tobrink::platform::crash {
namespace {

constexpr std::uint32_t kContextAmd64 = 0x00100000;
constexpr std::uint32_t kContextControl = kContextAmd64 | 0x1;
constexpr std::uint32_t kContextInteger = kContextAmd64 | 0x2;
constexpr std::uint32_t kContextSegments = kContextAmd64 | 0x4;
constexpr std::uint32_t kContextFloatingPoint = kContextAmd64 | 0x8;
constexpr std::uint16_t kArchitectureAmd64 = 9;
constexpr std::uint32_t kPlatformLinux = 0x8201;       // as other Linux minidump writers mark it
constexpr std::uint32_t kCvSignatureElf = 0x4270454c;  // "BpEL": CodeView record holding an ELF build id
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kDirectoryEntryBytes = 12;
constexpr std::size_t kThreadBytes = 48;
constexpr std::size_t kModuleBytes = 108;
constexpr std::size_t kMemoryDescriptorBytes = 16;
constexpr std::size_t kSystemInfoBytes = 56;
constexpr std::size_t kExceptionStreamBytes = 168;

struct Location {
  std::uint32_t size = 0;
  std::uint32_t rva = 0;
};

// The file under construction; every offset is an RVA from the file's start.
class Out {
 public:
  std::uint32_t reserve(std::size_t n, std::size_t align = 4) {
    while (bytes_.size() % align != 0) bytes_.push_back(0);
    auto at = static_cast<std::uint32_t>(bytes_.size());
    bytes_.resize(bytes_.size() + n, 0);
    return at;
  }
  Location append(const void* data, std::size_t n, std::size_t align = 4) {
    std::uint32_t at = reserve(n, align);
    if (n != 0) std::memcpy(bytes_.data() + at, data, n);
    return {static_cast<std::uint32_t>(n), at};
  }
  void put16(std::size_t at, std::uint16_t v) { std::memcpy(bytes_.data() + at, &v, 2); }
  void put32(std::size_t at, std::uint32_t v) { std::memcpy(bytes_.data() + at, &v, 4); }
  void put64(std::size_t at, std::uint64_t v) { std::memcpy(bytes_.data() + at, &v, 8); }
  void put_location(std::size_t at, Location l) {
    put32(at, l.size);
    put32(at + 4, l.rva);
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

static_assert(sizeof(std::uint16_t) == 2 && sizeof(char16_t) == 2);

std::u16string to_utf16(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 99;
    if (n == 0) {
      cp = c;
    } else if (n != 99 && i + n < s.size()) {
      cp = c & (0x3F >> n);
      bool ok = true;
      for (std::size_t k = 1; k <= n && ok; ++k) {
        auto cc = static_cast<unsigned char>(s[i + k]);
        ok = (cc & 0xC0) == 0x80;
        cp = (cp << 6) | (cc & 0x3F);
      }
      if (!ok) {
        cp = 0xFFFD;
        n = 0;
      }
    } else {
      n = 0;
    }
    i += n + 1;
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp > 0x10FFFF ? 0xFFFD : cp));
    }
  }
  return out;
}

// MINIDUMP_STRING: byte length (without the terminator), UTF-16LE text, a zero unit.
std::uint32_t append_string(Out& out, const std::string& text) {
  std::u16string units = to_utf16(text);
  std::uint32_t at = out.reserve(4 + (units.size() + 1) * 2);
  out.put32(at, static_cast<std::uint32_t>(units.size() * 2));
  for (std::size_t i = 0; i < units.size(); ++i) out.put16(at + 4 + i * 2, static_cast<std::uint16_t>(units[i]));
  return at;
}

Location append_context(Out& out, const Amd64Registers& r) {
  auto context = encode_context_amd64(r);
  return out.append(context.data(), context.size(), 16);
}

}  // namespace

std::array<std::uint8_t, kContextAmd64Size> encode_context_amd64(const Amd64Registers& r) {
  std::array<std::uint8_t, kContextAmd64Size> c{};
  auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(c.data() + at, &v, 2); };
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(c.data() + at, &v, 4); };
  auto put64 = [&](std::size_t at, std::uint64_t v) { std::memcpy(c.data() + at, &v, 8); };
  std::uint32_t flags = kContextControl | kContextInteger | kContextSegments;
  if (r.fxsave) {
    flags |= kContextFloatingPoint;
    std::uint32_t mxcsr = 0;
    std::memcpy(&mxcsr, r.fxsave->data() + 24, 4);
    put32(0x34, mxcsr);
    std::memcpy(c.data() + 0x100, r.fxsave->data(), r.fxsave->size());
  }
  put32(0x30, flags);
  put16(0x38, r.cs);
  put16(0x3A, r.ds);
  put16(0x3C, r.es);
  put16(0x3E, r.fs);
  put16(0x40, r.gs);
  put16(0x42, r.ss);
  put32(0x44, r.eflags);
  const std::uint64_t gp[16] = {r.rax, r.rcx, r.rdx, r.rbx, r.rsp, r.rbp, r.rsi, r.rdi,
                                r.r8,  r.r9,  r.r10, r.r11, r.r12, r.r13, r.r14, r.r15};
  for (std::size_t i = 0; i < 16; ++i) put64(0x78 + i * 8, gp[i]);
  put64(kContextRipOffset, r.rip);
  return c;
}

std::vector<std::uint8_t> build_minidump(const ProcessSnapshot& s) {
  Out out;
  const std::uint32_t stream_count = s.exception ? 5 : 4;
  out.reserve(kHeaderBytes);
  out.put32(0, kMinidumpSignature);
  out.put32(4, kMinidumpVersion);
  out.put32(8, stream_count);
  out.put32(12, kHeaderBytes);
  out.put32(20, static_cast<std::uint32_t>(std::time(nullptr)));
  std::uint32_t directory = out.reserve(kDirectoryEntryBytes * stream_count);
  std::uint32_t entry = 0;
  auto add_stream = [&](std::uint32_t type, Location where) {
    std::size_t at = directory + entry * kDirectoryEntryBytes;
    out.put32(at, type);
    out.put_location(at + 4, where);
    ++entry;
  };

  // System information.
  {
    std::uint32_t at = out.reserve(kSystemInfoBytes);
    std::uint32_t version_rva = append_string(out, s.system.version_text);
    out.put16(at, kArchitectureAmd64);
    out.put16(at + 2, s.system.processor_level);
    out.put16(at + 4, s.system.processor_revision);
    out.put16(at + 6, static_cast<std::uint16_t>(s.system.processor_count));  // count, then product type 0
    out.put32(at + 8, s.system.major);
    out.put32(at + 12, s.system.minor);
    out.put32(at + 16, s.system.build);
    out.put32(at + 20, kPlatformLinux);
    out.put32(at + 24, version_rva);
    for (std::size_t i = 0; i < 3; ++i) out.put32(at + 32 + i * 4, s.system.vendor[i]);
    out.put32(at + 44, s.system.version_information);
    out.put32(at + 48, s.system.feature_information);
    out.put32(at + 52, s.system.amd_extended_features);
    add_stream(kSystemInfoStream, {static_cast<std::uint32_t>(kSystemInfoBytes), at});
  }

  // Threads with their contexts and stacks.
  std::vector<std::pair<std::uint64_t, Location>> memory;  // every range for the memory list
  std::optional<Location> crashing_context;
  {
    const auto n = static_cast<std::uint32_t>(s.threads.size());
    std::uint32_t list = out.reserve(4 + kThreadBytes * n);
    out.put32(list, n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const auto& t = s.threads[i];
      Location context = append_context(out, t.registers);
      Location stack = out.append(t.stack.data(), t.stack.size(), 16);
      if (!t.stack.empty()) memory.emplace_back(t.stack_start, stack);
      if (s.exception && s.exception->tid == t.tid) crashing_context = context;
      std::size_t at = list + 4 + i * kThreadBytes;
      out.put32(at, t.tid);
      out.put64(at + 16, t.thread_pointer);
      out.put64(at + 24, t.stack_start);
      out.put_location(at + 32, stack);
      out.put_location(at + 40, context);
    }
    add_stream(kThreadListStream, {4 + static_cast<std::uint32_t>(kThreadBytes) * n, list});
  }

  // Modules: the mapped files with their names and build ids.
  {
    const auto n = static_cast<std::uint32_t>(s.modules.size());
    std::uint32_t list = out.reserve(4 + kModuleBytes * n);
    out.put32(list, n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const auto& m = s.modules[i];
      std::uint32_t name = append_string(out, m.path);
      Location cv{};
      if (!m.build_id.empty()) {
        std::vector<std::uint8_t> record(4 + m.build_id.size());
        std::memcpy(record.data(), &kCvSignatureElf, 4);
        std::memcpy(record.data() + 4, m.build_id.data(), m.build_id.size());
        cv = out.append(record.data(), record.size());
      }
      std::size_t at = list + 4 + i * kModuleBytes;
      out.put64(at, m.base);
      out.put32(at + 8, static_cast<std::uint32_t>(m.size));
      out.put32(at + 20, name);
      out.put_location(at + 76, cv);
    }
    add_stream(kModuleListStream, {4 + static_cast<std::uint32_t>(kModuleBytes) * n, list});
  }

  // Memory: the stacks again, plus the extra regions.
  for (const auto& region : s.memory) {
    if (region.bytes.empty()) continue;
    memory.emplace_back(region.start, out.append(region.bytes.data(), region.bytes.size(), 16));
  }
  {
    const auto n = static_cast<std::uint32_t>(memory.size());
    std::uint32_t list = out.reserve(4 + kMemoryDescriptorBytes * n);
    out.put32(list, n);
    for (std::uint32_t i = 0; i < n; ++i) {
      std::size_t at = list + 4 + i * kMemoryDescriptorBytes;
      out.put64(at, memory[i].first);
      out.put_location(at + 8, memory[i].second);
    }
    add_stream(kMemoryListStream, {4 + static_cast<std::uint32_t>(kMemoryDescriptorBytes) * n, list});
  }

  if (s.exception) {
    const auto& e = *s.exception;
    Location context = crashing_context ? *crashing_context : append_context(out, e.registers);
    std::uint32_t at = out.reserve(kExceptionStreamBytes, 8);
    out.put32(at, e.tid);
    out.put32(at + 8, e.code);
    out.put32(at + 12, e.flags);
    out.put64(at + 24, e.address);
    out.put_location(at + 160, context);
    add_stream(kExceptionStream, {static_cast<std::uint32_t>(kExceptionStreamBytes), at});
  }
  return out.take();
}

}  // namespace tobrink::platform::crash
