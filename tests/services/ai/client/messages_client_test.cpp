#include "services/ai/client/messages.hpp"
#include "services/ai/client/sse_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "core/log.hpp"
#include "fakes/messages_server.hpp"
#include "support/temp_dir.hpp"

namespace tobrink::ai::client {
namespace {

using testing::FakeMessagesServer;
using Kind = AiClientError::Kind;

constexpr const char* kKey = "sk-ant-api03-planted-key-AAAAAAAAAAAAAAAAAAAAAAAA";
constexpr const char* kToken = "managed-token-planted-0123456789";

MessagesRequest question(std::string text = "What is my balance?") {
  MessagesRequest r;
  r.model = "claude-sonnet-4-6";
  r.max_tokens = 1024;
  r.system = "SYSTEM";
  r.messages = {{"user", std::move(text)}};
  return r;
}

enum class Access { own_key, managed };
constexpr Access kBothModes[] = {Access::own_key, Access::managed};

// The fake in one access mode: own key through the loopback base URL override, or the
// proxy (with a path and trailing "/" in its base URL) and a token.
struct Peer {
  explicit Peer(Access a, std::chrono::milliseconds total = std::chrono::seconds(20))
      : fake(a == Access::own_key ? kKey : kToken, a == Access::own_key ? "" : "/proxy"),
        env("TOBRINK_AI_API_URL", fake.origin()),
        mode(a == Access::own_key ? AiAuthMode::byok(kKey) : AiAuthMode::managed(kToken, fake.base() + "//")),
        http(*build_ai_http_client()) {
    http.timeouts.total = total;
  }
  std::string credential() const { return std::string(mode.credential.view()); }
  std::expected<MessagesResponse, AiClientError> send(const MessagesRequest& r = question()) {
    return send_messages_request(http, mode, r);
  }
  std::expected<MessagesResponse, AiClientError> stream(const DeltaHook& hook = {}, const MessagesRequest& r = question()) {
    return stream_messages(http, mode, r, hook);
  }
  FakeMessagesServer fake;
  testing::EnvScope env;
  AiAuthMode mode;
  AiHttpClient http;
};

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
  EXPECT_EQ(bad.error().kind, Kind::Parse);
}

TEST(MessagesClient, SingleShotCarriesTheHeadersAndBodyInBothModes) {
 for (Access a : kBothModes) {
  Peer peer(a);
  auto& fake = peer.fake;
  fake.reply(FakeMessagesServer::json_reply(200, FakeMessagesServer::text_message("Hello")));
  auto r = peer.send();
  ASSERT_TRUE(r) << r.error().display();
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
}

TEST(MessagesClient, UnavailableModeSendsNothing) {
  Peer peer(Access::own_key);
  auto r = send_messages_request(peer.http, AiAuthMode::unavailable("no key"), question());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AiClientError::unavailable("no key"));
  auto s = stream_messages(peer.http, AiAuthMode::unavailable("no key"), question(), {});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, Kind::Unavailable);
  EXPECT_TRUE(peer.fake.requests().empty());
}

TEST(MessagesClient, ErrorStatusesAreClassedAndBodiesRedacted) {
  const std::string phrase = R"({"error":{"message":"service temporarily unavailable"}})";
  struct Case {
    int status;
    std::string body;
    Kind kind;
  };
  const Case cases[] = {
      {302, "", Kind::Api},
      {401, "bad key " + std::string(kKey), Kind::Api},
      {429, R"({"error":{"type":"rate_limit_error"}})", Kind::Api},
      {500, "boom", Kind::Api},
      {500, phrase, Kind::TemporarilyUnavailable},
      {502, "", Kind::TemporarilyUnavailable},
      {503, "anything", Kind::TemporarilyUnavailable},
      {529, R"({"error":{"type":"overloaded_error"}})", Kind::Api},
  };
  for (Access a : kBothModes)
  for (bool streamed : {false, true}) {
    for (const auto& c : cases) {
      Peer peer(a);
      const std::string body = c.body + (c.status == 401 ? " token " + std::string(kToken) : "");
      peer.fake.reply(FakeMessagesServer::json_reply(c.status, body));
      log::CaptureSink sink;
      auto r = streamed ? peer.stream() : peer.send();
      ASSERT_FALSE(r) << c.status;
      EXPECT_EQ(r.error().kind, c.kind) << c.status;
      EXPECT_EQ(r.error().status, c.status);
      EXPECT_EQ(r.error().body, redact_error_body(body, peer.credential())) << c.status;
      EXPECT_EQ(r.error().body.find(peer.credential()), std::string::npos);
      const char* message = c.kind == Kind::Api
                                ? (streamed ? "Anthropic /v1/messages (stream) error" : "Anthropic /v1/messages error")
                                : (streamed ? "Anthropic /v1/messages (stream) transient upstream error"
                                            : "Anthropic /v1/messages transient upstream error");
      auto logged = sink.find(message, "tobrink_lib::ai::client");
      ASSERT_EQ(logged.size(), 1u) << c.status;
      EXPECT_EQ(*logged[0].field("status"), std::to_string(c.status));
      for (const auto& e : sink.events())
        for (const auto& f : e.fields) {
          EXPECT_EQ(f.value.find(kKey), std::string::npos) << e.message;
          EXPECT_EQ(f.value.find(peer.credential()), std::string::npos) << e.message;
        }
    }
  }
}

TEST(MessagesClient, LongErrorBodyEchoingTheKeyIsRedactedAndCut) {
  Peer peer(Access::own_key);
  std::string body = "{\"error\":\"invalid x-api-key " + std::string(kKey) + "\",\"pad\":\"";
  body += std::string(5000 - body.size() - 2, 'p') + "\"}";
  ASSERT_EQ(body.size(), 5000u);
  peer.fake.reply(FakeMessagesServer::json_reply(400, body));
  log::CaptureSink sink;
  auto r = peer.send();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().body.find(kKey), std::string::npos);
  EXPECT_NE(r.error().body.find("sk-ant-<redacted>"), std::string::npos);
  EXPECT_TRUE(r.error().body.ends_with("\xE2\x80\xA6 (truncated)"));
  EXPECT_LE(r.error().body.size(), 1024u + 15u);
  auto logged = sink.find("Anthropic /v1/messages error");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].field("body"), nullptr);
  EXPECT_EQ(*logged[0].field("bytes"), "5000");
  EXPECT_EQ(*logged[0].field("kind"), "json");
}

// A peer that echoes the request (the user's question, the credential cut short) puts
// neither in the log, which gets the body's size and kind; the error kept for the page
// has the credential's cut form redacted as well.
TEST(MessagesClient, AnEchoingPeerLeavesNeitherQuestionNorCredentialInTheLog) {
  for (Access a : kBothModes) {
    Peer peer(a);
    const std::string cut = peer.credential().substr(0, 20);
    struct Case {
      int status;
      std::string body;
      const char* kind;
    } cases[] = {
        {400, R"({"error":{"type":"invalid_request_error","message":"What is my balance? for )" + cut + R"("}})",
         "invalid_request_error"},
        {503, "echo: What is my balance? " + cut, "text"},
        {500, "  ", "empty"},
    };
    for (const auto& c : cases) {
      peer.fake.reply(FakeMessagesServer::json_reply(c.status, c.body));
      log::CaptureSink sink;
      auto r = peer.send();
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().body.find(cut), std::string::npos) << r.error().body;
      // What a command logs of the error.
      EXPECT_EQ(log_summary(r.error()).find("balance"), std::string::npos) << log_summary(r.error());
      EXPECT_NE(log_summary(r.error()).find(std::string(c.kind)), std::string::npos) << log_summary(r.error());
      bool logged = false;
      for (const auto& e : sink.events()) {
        if (e.target != "tobrink_lib::ai::client") continue;
        logged = true;
        EXPECT_EQ(*e.field("bytes"), std::to_string(c.body.size()));
        EXPECT_EQ(*e.field("kind"), c.kind);
        for (const auto& f : e.fields) {
          EXPECT_EQ(f.value.find("balance"), std::string::npos) << f.key;
          EXPECT_EQ(f.value.find(cut.substr(0, 8)), std::string::npos) << f.key;
        }
      }
      EXPECT_TRUE(logged) << c.status;
    }
  }
}

TEST(MessagesClient, UnreadableSuccessBodyIsAParseFailure) {
  Peer peer(Access::own_key);
  peer.fake.reply(FakeMessagesServer::json_reply(200, "<html>"));
  auto r = peer.send();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Parse);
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
      {"seven-byte chunks", FakeMessagesServer::rechunk(events, 7)},
  };
  for (Access a : kBothModes)
  for (const auto& c : cases) {
    Peer peer(a);
    auto& fake = peer.fake;
    fake.reply(FakeMessagesServer::stream(c.chunks));
    std::string seen;
    auto r = peer.stream([&](std::string_view d) { seen += d; });
    ASSERT_TRUE(r) << c.name << ": " << r.error().display();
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
       Kind::Parse, "stream error event: api_error"},
      {"non-utf8", {"event: x\ndata: \xC0\xAF\n\n"}, Kind::Parse, "non-utf8 sse chunk: "},
      {"answer one over the cap", over_cap, Kind::Parse, "sse full_text exceeded 4194304 bytes"},
  };
  for (const auto& c : cases) {
    Peer peer(Access::managed);
    peer.fake.reply(FakeMessagesServer::stream(c.chunks));
    auto r = peer.stream();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_TRUE(r.error().message.starts_with(c.text_start)) << c.name << ": " << r.error().message;
  }
  Peer peer(Access::own_key);
  peer.fake.reply(FakeMessagesServer::stream(exact_cap));
  auto r = peer.stream();
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->text.size(), kSseTextCap);
}

TEST(MessagesClient, StalledStreamEndsAtTheTimeLimit) {
  Peer peer(Access::own_key, std::chrono::milliseconds(400));
  auto& fake = peer.fake;
  fake.reply(FakeMessagesServer::stream({FakeMessagesServer::delta_event("start")}, /*stall=*/true));
  const auto began = std::chrono::steady_clock::now();
  auto r = peer.stream();
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Transport);
  EXPECT_LT(took, std::chrono::seconds(10));
  fake.release();
}

TEST(MessagesClient, NothingListeningIsATransportFailure) {
  auto http = *build_ai_http_client();
  std::string base;
  {
    FakeMessagesServer gone(kToken);
    base = gone.base();
  }
  auto r = send_messages_request(http, AiAuthMode::managed(kToken, base), question());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Transport);
}

}  // namespace
}  // namespace tobrink::ai::client
