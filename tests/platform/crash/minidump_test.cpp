#include "platform/crash/minidump.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/crash/crash_support.hpp"

namespace tobrink::platform::crash {
namespace {

using testing::crash::at;
using testing::crash::parse_dump;

TEST(CrashMinidump, ContextFollowsTheAmd64Layout) {
  Amd64Registers r;
  r.rax = 0x1111, r.rsp = 0x2222, r.r15 = 0x3333, r.rip = 0x4444, r.eflags = 0x246, r.cs = 0x33, r.ss = 0x2b;
  std::array<std::uint8_t, 512> fx{};
  const std::uint32_t mxcsr = 0x1f80;
  std::memcpy(fx.data() + 24, &mxcsr, 4);
  fx[160] = 0xAB;  // xmm0's first byte
  r.fxsave = fx;
  auto c = encode_context_amd64(r);
  std::vector<std::uint8_t> v(c.begin(), c.end());
  EXPECT_EQ(v.size(), 1232u);
  EXPECT_EQ(at<std::uint32_t>(v, 0x30), 0x0010000Fu);  // AMD64 | control | integer | segments | floating point
  EXPECT_EQ(at<std::uint32_t>(v, 0x34), mxcsr);
  EXPECT_EQ(at<std::uint16_t>(v, 0x38), 0x33);
  EXPECT_EQ(at<std::uint16_t>(v, 0x42), 0x2b);
  EXPECT_EQ(at<std::uint32_t>(v, 0x44), 0x246u);
  EXPECT_EQ(at<std::uint64_t>(v, 0x78), 0x1111u);
  EXPECT_EQ(at<std::uint64_t>(v, 0x98), 0x2222u);
  EXPECT_EQ(at<std::uint64_t>(v, 0xF0), 0x3333u);
  EXPECT_EQ(at<std::uint64_t>(v, 0xF8), 0x4444u);
  EXPECT_EQ(v[0x100 + 160], 0xAB);

  r.fxsave.reset();
  auto bare = encode_context_amd64(r);
  EXPECT_EQ(at<std::uint32_t>(std::vector<std::uint8_t>(bare.begin(), bare.end()), 0x30), 0x00100007u);
}

TEST(CrashMinidump, StreamsDescribeTheSnapshot) {
  ProcessSnapshot s;
  s.system.processor_count = 4;
  s.system.version_text = "Linux 6.1.0 #1 x86_64";
  ThreadSnapshot main_thread;
  main_thread.tid = 100;
  main_thread.registers.rip = 0x1000, main_thread.registers.rsp = 0x7000;
  main_thread.stack_start = 0x6f80;
  main_thread.stack.assign(64, 0xCC);
  ThreadSnapshot worker;
  worker.tid = 101;
  worker.registers.rip = 0x2000, worker.registers.rsp = 0x9000;
  worker.stack_start = 0x8f80;
  worker.stack.assign(32, 0xDD);
  s.threads = {main_thread, worker};
  s.modules.push_back({0x400000, 0x5000, "/usr/bin/tobrink", {0xde, 0xad, 0xbe, 0xef}});
  s.memory.push_back({0x1f00, std::vector<std::uint8_t>(16, 0x90)});
  s.exception = ExceptionSnapshot{101, 11, 1, 0x0, worker.registers};

  auto bytes = build_minidump(s);
  auto d = parse_dump(bytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), "MDMP");
  EXPECT_EQ(d.signature, kMinidumpSignature);
  EXPECT_EQ(d.version, kMinidumpVersion);
  for (auto type : {kSystemInfoStream, kThreadListStream, kModuleListStream, kMemoryListStream, kExceptionStream})
    EXPECT_TRUE(d.streams.contains(type)) << type;
  EXPECT_EQ(d.architecture, 9);

  ASSERT_EQ(d.threads.size(), 2u);
  EXPECT_EQ(d.threads[1].tid, 101u);
  EXPECT_EQ(d.threads[1].rip, 0x2000u);
  EXPECT_EQ(d.threads[1].stack_start, 0x8f80u);
  EXPECT_EQ(d.threads[1].stack_size, 32u);

  ASSERT_TRUE(d.exception);
  EXPECT_EQ(d.exception->tid, 101u);
  EXPECT_EQ(d.exception->code, 11u);
  EXPECT_EQ(d.exception->flags, 1u);
  EXPECT_EQ(d.exception->rip, 0x2000u);

  ASSERT_EQ(d.modules.size(), 1u);
  EXPECT_EQ(d.modules[0].name, "/usr/bin/tobrink");
  EXPECT_EQ(d.modules[0].base, 0x400000u);
  EXPECT_EQ(d.modules[0].size, 0x5000u);
  EXPECT_EQ(d.modules[0].cv, (std::vector<std::uint8_t>{'L', 'E', 'p', 'B', 0xde, 0xad, 0xbe, 0xef}));

  // Both stacks and the extra region are in the memory list.
  EXPECT_EQ(d.memory, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{0x6f80, 64}, {0x8f80, 32}, {0x1f00, 16}}));
}

TEST(CrashMinidump, NoExceptionStreamWithoutAnException) {
  ProcessSnapshot s;
  s.threads.push_back({});
  auto d = parse_dump(build_minidump(s));
  EXPECT_EQ(d.streams.size(), 4u);
  EXPECT_FALSE(d.exception);
}

}  // namespace
}  // namespace tobrink::platform::crash
