#include "services/ai/client/sse_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.hpp"
#include "fakes/messages_server.hpp"

namespace tobrink::ai::client {
namespace {

using testing::FakeMessagesServer;

struct Fed {
  std::vector<std::string> deltas;
  std::optional<SseFailure> failure;
};

Fed feed_all(SseReader& reader, const std::vector<std::string>& chunks, std::vector<std::string>& deltas) {
  Fed out;
  for (const auto& c : chunks) {
    out.failure = reader.feed(c);
    if (out.failure) break;
  }
  out.deltas = deltas;
  return out;
}

const std::string kAnswer = "Tobrink — figures “as stored”: 12 € and 5 ✓ done.";

TEST(SseReader, SameAnswerWhereverTheChunksAreCut) {
  const auto events = FakeMessagesServer::answer_events(kAnswer, 5);
  for (std::size_t size : {1u, 2u, 3u, 7u, 64u, 100000u}) {
    std::vector<std::string> deltas;
    SseReader reader([&](std::string_view d) { deltas.emplace_back(d); });
    auto fed = feed_all(reader, FakeMessagesServer::rechunk(events, size), deltas);
    ASSERT_FALSE(fed.failure) << size << ": " << fed.failure->message;
    EXPECT_EQ(reader.text(), kAnswer) << size;
    std::string joined;
    for (auto& d : deltas) joined += d;
    EXPECT_EQ(joined, kAnswer);
    EXPECT_EQ(reader.id(), "msg_s1");
    EXPECT_EQ(reader.model(), "claude-sonnet-4-6");
    EXPECT_EQ(reader.stop_reason(), "end_turn");
    EXPECT_EQ(reader.input_tokens(), 21u);
    EXPECT_EQ(reader.output_tokens(), 7u);
  }
}

TEST(SseReader, BlockFormsAndSkippedEvents) {
  const std::string delta_a = FakeMessagesServer::delta_event("A");
  struct Case {
    const char* name;
    std::string stream;
    std::string text;
  };
  const Case cases[] = {
      {"two events in one chunk", delta_a + FakeMessagesServer::delta_event("B"), "AB"},
      {"crlf blocks", FakeMessagesServer::sse("content_block_delta", R"({"delta":{"type":"text_delta","text":"C"}})", true), "C"},
      {"ping is skipped", "event: ping\ndata: not json at all\n\n" + delta_a, "A"},
      {"empty data is skipped", "event: content_block_delta\ndata:   \n\n" + delta_a, "A"},
      {"data without event is skipped", "data: {\"delta\":{\"type\":\"text_delta\",\"text\":\"X\"}}\n\n" + delta_a, "A"},
      {"last field wins", "event: ping\nevent: content_block_delta\ndata: {}\ndata: {\"delta\":{\"type\":\"text_delta\",\"text\":\"Z\"}}\n\n", "Z"},
      {"other delta types ignored", "event: content_block_delta\ndata: {\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{\"}}\n\n" + delta_a, "A"},
      {"last block without blank line is dropped", delta_a + "event: content_block_delta\ndata: {\"delta\":{\"type\":\"text_delta\",\"text\":\"Q\"}}\n", "A"},
  };
  for (const auto& c : cases) {
    SseReader reader;
    auto failed = reader.feed(c.stream);
    ASSERT_FALSE(failed) << c.name << ": " << failed->message;
    EXPECT_EQ(reader.text(), c.text) << c.name;
    // No message_start, no message_delta.
    EXPECT_EQ(reader.id(), "") << c.name;
    EXPECT_EQ(reader.model(), "") << c.name;
    EXPECT_EQ(reader.stop_reason(), std::nullopt) << c.name;
    EXPECT_EQ(reader.output_tokens(), 0u) << c.name;
  }
}

TEST(SseReader, UnparseableEventIsLoggedWithoutItsData) {
  log::CaptureSink sink;
  SseReader reader;
  ASSERT_FALSE(reader.feed("event: content_block_delta\ndata: {\"secret-marker\n\n" + FakeMessagesServer::delta_event("A")));
  EXPECT_EQ(reader.text(), "A");
  auto found = sink.find("sse: skipping unparseable event", "tobrink_lib::ai::client");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(*found[0].field("event_kind"), "content_block_delta");
  for (const auto& f : found[0].fields) EXPECT_EQ(f.value.find("secret-marker"), std::string::npos) << f.key;
}

TEST(SseReader, MidStreamErrorEventEndsTheStream) {
  std::vector<std::string> deltas;
  SseReader reader([&](std::string_view d) { deltas.emplace_back(d); });
  ASSERT_FALSE(reader.feed(FakeMessagesServer::delta_event("partial ")));
  auto failed = reader.feed(FakeMessagesServer::sse(
      "error", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "stream error event: overloaded_error");
  EXPECT_EQ(deltas, std::vector<std::string>{"partial "});
}

TEST(SseReader, InvalidUtf8FailsButACutCharacterWaits) {
  SseReader cut;
  const std::string ev = FakeMessagesServer::delta_event("é");  // two bytes
  const std::size_t at = ev.find("\xC3") + 1;
  ASSERT_FALSE(cut.feed(ev.substr(0, at)));
  ASSERT_FALSE(cut.feed(ev.substr(at)));
  EXPECT_EQ(cut.text(), "é");

  SseReader bad;
  auto failed = bad.feed(std::string("event: x\ndata: \xFF\n\n"));
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->message.starts_with("non-utf8 sse chunk: ")) << failed->message;
  SseReader bad_tail;  // a lead byte followed by a byte that cannot continue it
  EXPECT_TRUE(bad_tail.feed(std::string("abc\xE2" "A")));
}

TEST(SseReader, BufferCapIsExactAndOneOverFails) {
  log::CaptureSink sink;
  SseReader exact;
  EXPECT_FALSE(exact.feed(std::string(kSseBufferCap - 1, 'a')));
  EXPECT_FALSE(exact.feed("b"));
  EXPECT_EQ(exact.buffered(), kSseBufferCap);
  auto failed = exact.feed("c");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "sse buffer exceeded 1048576 bytes without an event delimiter");
  EXPECT_EQ(sink.find("Anthropic stream: rolling SSE buffer would exceed cap — aborting").size(), 1u);
}

TEST(SseReader, AnswerCapIsExactAndOneOverFails) {
  const std::string piece(65536, 'x');
  SseReader reader;
  for (std::size_t n = 0; n < kSseTextCap / piece.size(); ++n)
    ASSERT_FALSE(reader.feed(FakeMessagesServer::delta_event(piece)));
  EXPECT_EQ(reader.text().size(), kSseTextCap);
  auto failed = reader.feed(FakeMessagesServer::delta_event("y"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "sse full_text exceeded 4194304 bytes");
}

}  // namespace
}  // namespace tobrink::ai::client
