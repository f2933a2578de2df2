// A streamed analysis as a page sees it through the browser host: deltas and done on
// /events, each before the reply that follows them.
#include <gtest/gtest.h>

#include "fakes/ai_peer.hpp"
#include "support/browser_ledger.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;
using tobrink::testing::AiAccess;
using tobrink::testing::AiPeer;
using tobrink::testing::EventStream;
using tobrink::testing::FakeMessagesServer;

namespace {

TEST(AnalysisBrowserHost, StreamShowsDeltasThenDoneThenTheReply) {
  tobrink::testing::BrowserHarness h;
  ASSERT_TRUE(h.host) << h.start_error;
  auto [handle, boot] = tobrink::testing::manage_fresh_ledger(h);
  std::unique_ptr<AiPeer> peer;
  {
    auto guard = db::lock_db_handle(*handle);
    ledger::add_user(***guard, "local@example.invalid");
    peer = std::make_unique<AiPeer>(AiAccess::managed, ***guard, boot->master_key.view());
  }
  const std::string answer = std::string(90, 'a') + " in plain figures " + std::string(90, 'z');
  peer->fake.reply(FakeMessagesServer::stream(FakeMessagesServer::answer_events(answer, 12)));

  EventStream events(h.host->port(), *h.host->token("main"));
  auto r = h.client("main").call(
      "ai_analyze_stream",
      R"({"args":{"model":"claude-sonnet-4-6","maxTokens":100,"userQuestion":"q","mode":"brief","requestId":"b1"}})");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.value.find("text")->as_string(), answer);

  std::vector<EventStream::Event> got;
  while (got.empty() || got.back().data.find(R"("kind":"done")") == std::string::npos) {
    auto e = events.next(std::chrono::seconds(10));
    ASSERT_TRUE(e) << "no done event";
    if (e->name == "ai_analyze_stream:b1") got.push_back(*e);
  }
  ASSERT_GE(got.size(), 2u);
  for (std::size_t i = 0; i + 1 < got.size(); ++i) EXPECT_NE(got[i].data.find(R"("kind":"delta")"), std::string::npos);
  EXPECT_NE(got.back().data.find(R"("fullText":")" + answer + "\""), std::string::npos);
  // The reply names the last event sent before it: the done event.
  EXPECT_EQ(got.back().id, r.event_id);
}

}  // namespace

namespace {

TEST(AnalysisBrowserHost, ARepeatedPayloadKeyKeepsItsLastValue) {
  tobrink::testing::BrowserHarness h;
  ASSERT_TRUE(h.host) << h.start_error;
  auto handle = tobrink::testing::manage_fresh_ledger(h).handle;
  // The first userQuestion is empty; the second, which counts, is too long.
  auto r = h.client("main").call(
      "ai_analyze", R"({"args":{"model":"claude-sonnet-4-6","maxTokens":10,"mode":"brief","userQuestion":"",)"
                    R"("userQuestion":")" + std::string(32'769, 'q') + R"("}})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, R"({"err":"invalid_input:user_question exceeds 32768 bytes"})");
}

}  // namespace
