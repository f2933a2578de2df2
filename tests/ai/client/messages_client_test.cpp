#include "ai/client/messages.hpp"
#include "ai/client/sse_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "fakes/messages_server.hpp"

namespace tobrink::ai::client {
namespace {

using testing::FakeMessagesServer;
using Kind = CallFailure::Kind;

constexpr const char* kKey = "sk-ant-api03-planted-key-AAAAAAAAAAAAAAAAAAAAAAAA";

MessagesRequest question(std::string text = "What is my balance?") {
  MessagesRequest r;
  r.model = "claude-sonnet-4-6";
  r.max_tokens = 1024;
  r.system = "SYSTEM";
  r.messages = {{"user", std::move(text)}};
  return r;
}

std::string test_redact(std::string_view body) {
  std::string out(body);
  for (std::size_t at = out.find(kKey); at != std::string::npos; at = out.find(kKey)) out.replace(at, std::strlen(kKey), "<redacted>");
  return out;
}

Endpoint endpoint_for(const FakeMessagesServer& fake, std::chrono::milliseconds total = std::chrono::seconds(20)) {
  Endpoint ep;
  ep.url = fake.url();
  ep.credential = kKey;
  ep.timeouts.connect = std::chrono::seconds(15);
  ep.timeouts.total = total;
  ep.user_agent = "Tobrink/1.0.1";
  ep.redact = test_redact;
  return ep;
}

TEST(MessagesBody, KeysPresentOnlyWhenGivenInTheirOrder) {
  MessagesRequest r;
  r.model = "m";
  r.max_tokens = 5;
  r.messages = {{"user", "q"}};
  EXPECT_EQ(single_shot_body(r), R"({"model":"m","max_tokens":5,"messages":[{"role":"user","content":"q"}]})");
  r.system = "s";
  r.temperature = 0.0;
  EXPECT_EQ(single_shot_body(r),
            R"({"model":"m","max_tokens":5,"system":"s","messages":[{"role":"user","content":"q"}],"temperature":0.0})");
  EXPECT_EQ(streamed_body(r),
            R"({"max_tokens":5,"messages":[{"content":"q","role":"user"}],"model":"m","stream":true,"system":"s","temperature":0.0})");
}

TEST(MessagesReply, SingleShotFields) {
  struct Case {
    const char* body;
    std::string text;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> usage;
    std::string model;
  };
  const Case cases[] = {
      {R"({"model":"m1","content":[{"type":"text","text":"A"},{"type":"tool_use","id":"t"},{"type":"text","text":"B"}]})", "A\nB", std::nullopt, "m1"},
      {R"({"content":[],"usage":{}})", "", std::pair{0u, 0u}, ""},
      {R"({"content":"x","usage":{"input_tokens":4294967297,"output_tokens":-3}})", "", std::pair{1u, 0u}, ""},
      {R"({"usage":{"input_tokens":2.0,"output_tokens":9},"model":7})", "", std::pair{0u, 9u}, ""},
  };
  for (const auto& c : cases) {
    auto r = read_single_shot_reply(c.body);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->text, c.text) << c.body;
    EXPECT_EQ(r->model, c.model) << c.body;
    ASSERT_EQ(r->usage.has_value(), c.usage.has_value()) << c.body;
    if (c.usage) {
      EXPECT_EQ(r->usage->input_tokens, c.usage->first) << c.body;
      EXPECT_EQ(r->usage->output_tokens, c.usage->second) << c.body;
    }
  }
  auto bad = read_single_shot_reply("not json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, Kind::parse);
}

TEST(MessagesClient, SingleShotCarriesTheHeadersAndBody) {
  FakeMessagesServer fake(kKey);
  fake.reply(FakeMessagesServer::json_reply(200, FakeMessagesServer::text_message("Hello")));
  auto r = post_messages(endpoint_for(fake), question());
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->text, "Hello");
  EXPECT_EQ(r->id, "msg_1");
  EXPECT_EQ(r->stop_reason, "end_turn");
  ASSERT_TRUE(r->usage);
  EXPECT_EQ(r->usage->output_tokens, 34u);
  EXPECT_TRUE(fake.violations().empty()) << fake.violations()[0];
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].body, single_shot_body(question()));
  EXPECT_NE(fake.requests()[0].headers["accept"], "text/event-stream");
}

TEST(MessagesClient, ErrorStatusesAreClassedAndBodiesRedacted) {
  const std::string phrase = R"({"error":{"message":"service temporarily unavailable"}})";
  struct Case {
    int status;
    std::string body;
    Kind kind;
  };
  const Case cases[] = {
      {302, "", Kind::api},
      {401, "bad key " + std::string(kKey), Kind::api},
      {429, R"({"error":{"type":"rate_limit_error"}})", Kind::api},
      {500, "boom", Kind::api},
      {500, phrase, Kind::temporarily_unavailable},
      {502, "", Kind::temporarily_unavailable},
      {503, "anything", Kind::temporarily_unavailable},
      {529, R"({"error":{"type":"overloaded_error"}})", Kind::api},
  };
  for (bool streamed : {false, true}) {
    for (const auto& c : cases) {
      FakeMessagesServer fake(kKey);
      fake.reply(FakeMessagesServer::json_reply(c.status, c.body));
      log::CaptureSink sink;
      auto r = streamed ? post_messages_streamed(endpoint_for(fake), question(), {})
                        : post_messages(endpoint_for(fake), question());
      ASSERT_FALSE(r) << c.status;
      EXPECT_EQ(r.error().kind, c.kind) << c.status;
      EXPECT_EQ(r.error().status, c.status);
      EXPECT_EQ(r.error().text, test_redact(c.body)) << c.status;
      const char* message = c.kind == Kind::api
                                ? (streamed ? "Anthropic /v1/messages (stream) error" : "Anthropic /v1/messages error")
                                : (streamed ? "Anthropic /v1/messages (stream) transient upstream error"
                                            : "Anthropic /v1/messages transient upstream error");
      auto logged = sink.find(message, "tobrink_lib::ai::client");
      ASSERT_EQ(logged.size(), 1u) << c.status;
      EXPECT_EQ(*logged[0].field("status"), std::to_string(c.status));
      for (const auto& e : sink.events())
        for (const auto& f : e.fields) EXPECT_EQ(f.value.find(kKey), std::string::npos) << e.message;
    }
  }
}

TEST(MessagesClient, UnreadableSuccessBodyIsAParseFailure) {
  FakeMessagesServer fake(kKey);
  fake.reply(FakeMessagesServer::json_reply(200, "<html>"));
  auto r = post_messages(endpoint_for(fake), question());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::parse);
}

TEST(MessagesClient, StreamedAnswerOverTheWire) {
  const std::string answer = "Your balance — as recorded — is $1,234. ✓ Ünïcode";
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
  };
  const auto events = FakeMessagesServer::answer_events(answer, 4);
  const Case cases[] = {
      {"one event per chunk", events},
      {"two events per chunk", FakeMessagesServer::group(events, 2)},
      {"three-byte chunks", FakeMessagesServer::rechunk(events, 3)},
  };
  for (const auto& c : cases) {
    FakeMessagesServer fake(kKey);
    fake.reply(FakeMessagesServer::stream(c.chunks));
    std::string seen;
    auto r = post_messages_streamed(endpoint_for(fake), question(), [&](std::string_view d) { seen += d; });
    ASSERT_TRUE(r) << c.name << ": " << r.error().text;
    EXPECT_EQ(r->text, answer) << c.name;
    EXPECT_EQ(seen, answer) << c.name;
    EXPECT_EQ(r->model, "claude-sonnet-4-6");
    ASSERT_TRUE(r->usage);
    EXPECT_EQ(r->usage->input_tokens, 21u);
    EXPECT_EQ(r->usage->output_tokens, 7u);
    EXPECT_TRUE(fake.violations().empty()) << c.name;
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].headers.at("accept"), "text/event-stream");
    EXPECT_EQ(fake.requests()[0].body, streamed_body(question()));
  }
}

TEST(MessagesClient, StreamFailuresEndTheCall) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    Kind kind;
    std::string text_start;
  };
  const std::string big(65536, 'x');
  std::vector<std::string> over_cap;
  for (std::size_t n = 0; n < kSseTextCap / big.size(); ++n) over_cap.push_back(FakeMessagesServer::delta_event(big));
  std::vector<std::string> exact_cap = over_cap;
  over_cap.push_back(FakeMessagesServer::delta_event("!"));
  const Case cases[] = {
      {"mid-stream error", {FakeMessagesServer::delta_event("cut"), FakeMessagesServer::sse("error", R"({"type":"error","error":{"type":"api_error"}})")},
       Kind::parse, "stream error event: api_error"},
      {"non-utf8", {"event: x\ndata: \xC0\xAF\n\n"}, Kind::parse, "non-utf8 sse chunk: "},
      {"answer one over the cap", over_cap, Kind::parse, "sse full_text exceeded 4194304 bytes"},
  };
  for (const auto& c : cases) {
    FakeMessagesServer fake(kKey);
    fake.reply(FakeMessagesServer::stream(c.chunks));
    auto r = post_messages_streamed(endpoint_for(fake), question(), {});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_TRUE(r.error().text.starts_with(c.text_start)) << c.name << ": " << r.error().text;
  }
  FakeMessagesServer fake(kKey);
  fake.reply(FakeMessagesServer::stream(exact_cap));
  auto r = post_messages_streamed(endpoint_for(fake), question(), {});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->text.size(), kSseTextCap);
}

TEST(MessagesClient, StalledStreamEndsAtTheTimeLimit) {
  FakeMessagesServer fake(kKey);
  fake.reply(FakeMessagesServer::stream({FakeMessagesServer::delta_event("start")}, /*stall=*/true));
  const auto began = std::chrono::steady_clock::now();
  auto r = post_messages_streamed(endpoint_for(fake, std::chrono::milliseconds(400)), question(), {});
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::transport);
  EXPECT_LT(took, std::chrono::seconds(10));
  fake.release();
}

TEST(MessagesClient, NothingListeningIsATransportFailure) {
  Endpoint ep;
  {
    FakeMessagesServer gone(kKey);
    ep = endpoint_for(gone);
  }
  auto r = post_messages(ep, question());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::transport);
}

}  // namespace
}  // namespace tobrink::ai::client
