#include "platform/crash/process_reader.hpp"

#include <cpuid.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/crash/context.hpp"

namespace tobrink::platform::crash {
namespace {

constexpr std::uint64_t kRedZone = 128;
constexpr std::uint64_t kMaxStackBytes = 512 * 1024;
constexpr std::uint64_t kCodeAroundCrash = 256;

std::error_code last_error() { return {errno, std::generic_category()}; }

struct Mapping {
  std::uint64_t start = 0, end = 0, offset = 0, inode = 0;
  std::string perms, path;
};

std::vector<Mapping> read_maps(std::uint32_t pid) {
  std::vector<Mapping> maps;
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(in, line)) {
    Mapping m;
    std::istringstream fields(line);
    std::string range, dev;
    fields >> range >> m.perms >> std::hex >> m.offset >> dev >> std::dec >> m.inode;
    auto dash = range.find('-');
    if (dash == std::string::npos) continue;
    std::from_chars(range.data(), range.data() + dash, m.start, 16);
    std::from_chars(range.data() + dash + 1, range.data() + range.size(), m.end, 16);
    std::getline(fields >> std::ws, m.path);
    maps.push_back(std::move(m));
  }
  return maps;
}

const Mapping* mapping_of(const std::vector<Mapping>& maps, std::uint64_t address) {
  for (const auto& m : maps)
    if (address >= m.start && address < m.end) return &m;
  return nullptr;
}

// Reads what it can of [address, address + size); a short result means the rest was
// not readable.
std::vector<std::uint8_t> read_memory(std::uint32_t pid, std::uint64_t address, std::size_t size) {
  std::vector<std::uint8_t> out(size);
  iovec local{out.data(), size};
  iovec remote{reinterpret_cast<void*>(address), size};
  ssize_t got = ::process_vm_readv(static_cast<pid_t>(pid), &local, 1, &remote, 1, 0);
  if (got < 0) {
    // Some kernels refuse process_vm_readv where the tracer may still read /proc/<pid>/mem.
    int fd = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    got = fd < 0 ? -1 : ::pread(fd, out.data(), size, static_cast<off_t>(address));
    if (fd >= 0) ::close(fd);
  }
  out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return out;
}

std::vector<std::uint32_t> list_threads(std::uint32_t pid) {
  std::vector<std::uint32_t> tids;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::uint32_t tid = 0;
    std::string name = it->path().filename().string();
    auto [p, err] = std::from_chars(name.data(), name.data() + name.size(), tid);
    if (err == std::errc{} && p == name.data() + name.size()) tids.push_back(tid);
  }
  return tids;
}

// Stops every thread of the process; threads started meanwhile are caught by a
// second listing.
std::vector<std::uint32_t> stop_threads(std::uint32_t pid) {
  std::set<std::uint32_t> tried;
  std::vector<std::uint32_t> stopped;
  for (int round = 0; round < 4; ++round) {
    bool fresh = false;
    for (std::uint32_t tid : list_threads(pid)) {
      if (!tried.insert(tid).second) continue;
      fresh = true;
      if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) continue;
      if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
        ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
        continue;
      }
      int status = 0;
      pid_t r;
      do r = ::waitpid(static_cast<pid_t>(tid), &status, __WALL);
      while (r < 0 && errno == EINTR);
      if (r != static_cast<pid_t>(tid) || !WIFSTOPPED(status)) continue;  // gone meanwhile
      stopped.push_back(tid);
    }
    if (!fresh) break;
  }
  return stopped;
}

Amd64Registers from_ptrace(const user_regs_struct& r, const user_fpregs_struct* fp) {
  Amd64Registers a;
  a.rax = r.rax, a.rcx = r.rcx, a.rdx = r.rdx, a.rbx = r.rbx, a.rsp = r.rsp, a.rbp = r.rbp, a.rsi = r.rsi, a.rdi = r.rdi;
  a.r8 = r.r8, a.r9 = r.r9, a.r10 = r.r10, a.r11 = r.r11, a.r12 = r.r12, a.r13 = r.r13, a.r14 = r.r14, a.r15 = r.r15;
  a.rip = r.rip;
  a.eflags = static_cast<std::uint32_t>(r.eflags);
  a.cs = static_cast<std::uint16_t>(r.cs), a.ds = static_cast<std::uint16_t>(r.ds), a.es = static_cast<std::uint16_t>(r.es);
  a.fs = static_cast<std::uint16_t>(r.fs), a.gs = static_cast<std::uint16_t>(r.gs), a.ss = static_cast<std::uint16_t>(r.ss);
  if (fp) {
    static_assert(sizeof(user_fpregs_struct) == 512);
    a.fxsave.emplace();
    std::memcpy(a.fxsave->data(), fp, 512);
  }
  return a;
}

Amd64Registers from_ucontext(const CrashContext& c) {
  const greg_t* g = c.ucontext.uc_mcontext.gregs;
  auto u = [&](int i) { return static_cast<std::uint64_t>(g[i]); };
  Amd64Registers a;
  a.rax = u(REG_RAX), a.rcx = u(REG_RCX), a.rdx = u(REG_RDX), a.rbx = u(REG_RBX), a.rsp = u(REG_RSP);
  a.rbp = u(REG_RBP), a.rsi = u(REG_RSI), a.rdi = u(REG_RDI);
  a.r8 = u(REG_R8), a.r9 = u(REG_R9), a.r10 = u(REG_R10), a.r11 = u(REG_R11), a.r12 = u(REG_R12);
  a.r13 = u(REG_R13), a.r14 = u(REG_R14), a.r15 = u(REG_R15);
  a.rip = u(REG_RIP);
  a.eflags = static_cast<std::uint32_t>(u(REG_EFL));
  // cs, gs, fs and (on current kernels) ss share one slot, 16 bits each.
  std::uint64_t seg = u(REG_CSGSFS);
  a.cs = static_cast<std::uint16_t>(seg), a.gs = static_cast<std::uint16_t>(seg >> 16);
  a.fs = static_cast<std::uint16_t>(seg >> 32), a.ss = static_cast<std::uint16_t>(seg >> 48);
  if (c.has_fpregs) {
    static_assert(sizeof(c.fpregs) == 512);
    a.fxsave.emplace();
    std::memcpy(a.fxsave->data(), &c.fpregs, 512);
  }
  return a;
}

// The stack from just below the stack pointer (the red zone) to the end of its
// mapping, bounded.
void read_stack(std::uint32_t pid, const std::vector<Mapping>& maps, ThreadSnapshot& t) {
  std::uint64_t sp = t.registers.rsp;
  const Mapping* m = mapping_of(maps, sp);
  if (!m) return;
  std::uint64_t start = std::max(m->start, (sp > kRedZone ? sp - kRedZone : 0) & ~std::uint64_t{15});
  std::uint64_t end = std::min(m->end, start + kMaxStackBytes);
  t.stack_start = start;
  t.stack = read_memory(pid, start, end - start);
}

std::vector<std::uint8_t> build_id_at(std::uint32_t pid, std::uint64_t base) {
  auto header = read_memory(pid, base, sizeof(Elf64_Ehdr));
  if (header.size() != sizeof(Elf64_Ehdr) || std::memcmp(header.data(), ELFMAG, SELFMAG) != 0) return {};
  Elf64_Ehdr eh;
  std::memcpy(&eh, header.data(), sizeof eh);
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 || eh.e_phnum > 256) return {};
  auto table = read_memory(pid, base + eh.e_phoff, eh.e_phnum * sizeof(Elf64_Phdr));
  if (table.size() != eh.e_phnum * sizeof(Elf64_Phdr)) return {};
  std::vector<Elf64_Phdr> phdrs(eh.e_phnum);
  std::memcpy(phdrs.data(), table.data(), table.size());
  // Shared objects and PIE programs are linked at 0; fixed programs at their own address.
  std::uint64_t bias = base;
  for (const auto& p : phdrs)
    if (p.p_type == PT_LOAD && p.p_offset == 0) {
      bias = base - p.p_vaddr;
      break;
    }
  for (const auto& p : phdrs) {
    if (p.p_type != PT_NOTE || p.p_memsz > 64 * 1024) continue;
    auto notes = read_memory(pid, bias + p.p_vaddr, p.p_memsz);
    std::size_t at = 0;
    while (at + sizeof(Elf64_Nhdr) <= notes.size()) {
      Elf64_Nhdr nh;
      std::memcpy(&nh, notes.data() + at, sizeof nh);
      std::size_t name_at = at + sizeof nh;
      std::size_t desc_at = name_at + ((nh.n_namesz + 3) & ~3u);
      std::size_t next = desc_at + ((nh.n_descsz + 3) & ~3u);
      if (next > notes.size()) break;
      if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && std::memcmp(notes.data() + name_at, "GNU", 4) == 0) {
        return {notes.begin() + desc_at, notes.begin() + desc_at + nh.n_descsz};
      }
      at = next;
    }
  }
  return {};
}

// One module per mapped file that has code: from its mapping at offset 0 to the end
// of its last mapping.
std::vector<ModuleSnapshot> modules_of(std::uint32_t pid, const std::vector<Mapping>& maps) {
  struct Span {
    std::uint64_t base = 0, end = 0;
    bool based = false, code = false;
  };
  std::map<std::string, Span> files;
  for (const auto& m : maps) {
    if (m.path.empty() || m.path[0] != '/' || m.inode == 0) continue;
    Span& s = files[m.path];
    if (m.offset == 0 && !s.based) {
      s.base = m.start;
      s.based = true;
    }
    if (s.based && m.start >= s.base) {
      s.end = std::max(s.end, m.end);
      s.code = s.code || m.perms.find('x') != std::string::npos;
    }
  }
  std::vector<ModuleSnapshot> modules;
  for (const auto& [path, s] : files) {
    if (!s.based || !s.code) continue;
    modules.push_back({s.base, s.end - s.base, path, build_id_at(pid, s.base)});
  }
  std::sort(modules.begin(), modules.end(), [](const auto& a, const auto& b) { return a.base < b.base; });
  return modules;
}

SystemSnapshot system_snapshot() {
  SystemSnapshot s;
  long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  s.processor_count = static_cast<std::uint8_t>(std::clamp<long>(cpus, 1, 255));
  utsname u{};
  if (::uname(&u) == 0) {
    std::sscanf(u.release, "%u.%u.%u", &s.major, &s.minor, &s.build);
    s.version_text = std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
  }
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d)) s.vendor = {b, d, c};
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    s.version_information = a;
    s.feature_information = d;
    unsigned family = (a >> 8) & 0xF, model = (a >> 4) & 0xF, stepping = a & 0xF;
    if (family == 0xF) family += (a >> 20) & 0xFF;
    if (family >= 6) model += ((a >> 16) & 0xF) << 4;
    s.processor_level = static_cast<std::uint16_t>(family);
    s.processor_revision = static_cast<std::uint16_t>((model << 8) | stepping);
  }
  if (__get_cpuid(0x80000001, &a, &b, &c, &d)) s.amd_extended_features = d;
  return s;
}

bool fault_signal(int signo) { return signo == SIGSEGV || signo == SIGBUS || signo == SIGILL || signo == SIGFPE; }

}  // namespace

std::expected<ProcessSnapshot, std::error_code> snapshot_crashed_process(std::uint32_t pid, const CrashRequest& request) {
  std::vector<std::uint32_t> stopped = stop_threads(pid);
  if (stopped.empty()) return std::unexpected(errno ? last_error() : std::make_error_code(std::errc::no_such_process));

  ProcessSnapshot snap;
  snap.system = system_snapshot();
  std::vector<Mapping> maps = read_maps(pid);

  std::optional<CrashContext> context;
  auto raw = read_memory(pid, request.context_address, sizeof(CrashContext));
  if (raw.size() == sizeof(CrashContext)) {
    context.emplace();
    std::memcpy(static_cast<void*>(&*context), raw.data(), sizeof(CrashContext));
    if (context->magic != kCrashContextMagic) context.reset();
  }

  for (std::uint32_t tid : stopped) {
    ThreadSnapshot t;
    t.tid = tid;
    user_regs_struct regs{};
    if (::ptrace(PTRACE_GETREGS, tid, nullptr, &regs) != 0) continue;
    user_fpregs_struct fp{};
    bool have_fp = ::ptrace(PTRACE_GETFPREGS, tid, nullptr, &fp) == 0;
    t.thread_pointer = regs.fs_base;
    // The failing thread now waits inside its handler; what matters is where it was
    // when the signal came.
    t.registers = (context && tid == request.tid) ? from_ucontext(*context) : from_ptrace(regs, have_fp ? &fp : nullptr);
    read_stack(pid, maps, t);
    snap.threads.push_back(std::move(t));
  }

  ExceptionSnapshot e;
  e.tid = request.tid;
  e.code = request.code;
  if (context) {
    e.registers = from_ucontext(*context);
    e.flags = static_cast<std::uint32_t>(context->siginfo.si_code);
    bool fault = fault_signal(context->siginfo.si_signo) && context->siginfo.si_code > 0;
    e.address = fault ? reinterpret_cast<std::uint64_t>(context->siginfo.si_addr) : e.registers.rip;
    // A little code around the failing instruction.
    if (const Mapping* m = mapping_of(maps, e.registers.rip)) {
      std::uint64_t start = std::max(m->start, e.registers.rip > kCodeAroundCrash ? e.registers.rip - kCodeAroundCrash : 0);
      std::uint64_t end = std::min(m->end, e.registers.rip + kCodeAroundCrash);
      snap.memory.push_back({start, read_memory(pid, start, end - start)});
    }
  } else {
    for (const auto& t : snap.threads)
      if (t.tid == request.tid) e.registers = t.registers;
  }
  snap.exception = std::move(e);
  snap.modules = modules_of(pid, maps);

  for (std::uint32_t tid : stopped) ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
  if (snap.threads.empty()) return std::unexpected(std::make_error_code(std::errc::operation_not_permitted));
  return snap;
}

std::expected<void, std::error_code> write_minidump(int fd, std::uint32_t pid, const CrashRequest& request) {
  auto snap = snapshot_crashed_process(pid, request);
  if (!snap) return std::unexpected(snap.error());
  std::vector<std::uint8_t> bytes = build_minidump(*snap);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(last_error());
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace tobrink::platform::crash
