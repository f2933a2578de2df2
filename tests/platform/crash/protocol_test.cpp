#include "platform/crash/protocol.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tobrink::platform::crash {
namespace {

TEST(CrashProtocol, CrashRequestIsLittleEndianHeaderAndTwentyBytes) {
  auto bytes = encode_crash_request({0x0102030405060708ull, 0x11121314, 0x21222324, 11});
  const std::vector<std::uint8_t> want = {
      0, 0, 0, 0, 20, 0, 0, 0,                  // kind 0, body 20
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // context address
      0x14, 0x13, 0x12, 0x11,                   // pid
      0x24, 0x23, 0x22, 0x21,                   // tid
      11, 0, 0, 0};                             // code
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), want);

  auto header = decode_header(std::span<const std::uint8_t, kHeaderSize>(bytes.data(), kHeaderSize));
  EXPECT_EQ(header.kind, kKindCrashRequest);
  EXPECT_EQ(header.length, kCrashRequestBodySize);
  auto request = decode_crash_request(std::span<const std::uint8_t>(bytes).subspan(kHeaderSize));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->context_address, 0x0102030405060708ull);
  EXPECT_EQ(request->pid, 0x11121314u);
  EXPECT_EQ(request->tid, 0x21222324u);
  EXPECT_EQ(request->code, 11u);
  EXPECT_FALSE(decode_crash_request(std::span<const std::uint8_t>(bytes).subspan(kHeaderSize + 1)));
}

TEST(CrashProtocol, AckIsKindOneWithoutBody) {
  auto ack = encode_ack();
  EXPECT_EQ(std::vector<std::uint8_t>(ack.begin(), ack.end()), (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CrashProtocol, ReaderReassemblesMessagesArrivingInPieces) {
  auto request = encode_crash_request({1, 2, 3, 6});
  auto ack = encode_ack();
  std::vector<std::uint8_t> stream(ack.begin(), ack.end());
  stream.insert(stream.end(), request.begin(), request.end());
  MessageReader reader;
  std::vector<Message> got;
  for (std::uint8_t b : stream) {  // one byte at a time
    reader.append(std::span<const std::uint8_t>(&b, 1));
    while (auto m = reader.next()) got.push_back(*m);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, kKindAck);
  EXPECT_TRUE(got[0].body.empty());
  EXPECT_EQ(got[1].kind, kKindCrashRequest);
  EXPECT_EQ(decode_crash_request(got[1].body)->code, 6u);
  EXPECT_FALSE(reader.broken());
}

TEST(CrashProtocol, ReaderRefusesAnOversizedBody) {
  MessageReader reader;
  const std::uint8_t header[] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  reader.append(header);
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.broken());
}

}  // namespace
}  // namespace tobrink::platform::crash
