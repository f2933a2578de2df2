// twin_drift_narrate over the fake Messages service: a clean answer, a screened answer
// and its one rewrite, both screened, a failed rewrite, a failed first request, the
// argument errors, and the database left free while the model answers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "services/ai/auth.hpp"
#include "core/clock.hpp"
#include "fakes/ai_peer.hpp"
#include "services/twin/ai/drift_narration.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "shell/state.hpp"

using namespace tobrink;
namespace tw = tobrink::services::twin;
using tobrink::testing::AiAccess;
using tobrink::testing::AiPeer;
using tobrink::testing::FakeMessagesServer;

namespace {

// The wording used when no model text can be shown. The drop is 25,000 / 600,000 = 4.17%, printed
// as 4.2%, so it is under the 5% limit and is reported because it reaches the $25,000 one. The
// last sentence depends on the day count and is left out when there is none, as
// FallbackWithoutDays expects.
constexpr const char* kFallback =
    "The present value of your retirement plan fell by $25,000 (4.2%). It was $600,000 at your last snapshot and is "
    "$575,000 now. You are told when it moves by 5% or $25,000. Since the prior snapshot 3 days ago, the Twin shifted by -$25,000.";

// Each test starts from one computed snapshot that is copied twice, under the ids twin_prior and
// twin_current. The copies share inputs and components and differ in time and total, so comparing
// them yields exactly one drift finding, at index 0.
class NarrateCommand : public ::testing::Test {
 protected:
  NarrateCommand() {
    // The clock is pinned before twin_recompute so that the snapshot is computed at a fixed time
    // instead of the day the test happens to run.
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1)));
    p.h.app.manage(boot_);
    auto r = p.call("twin_recompute");
    EXPECT_TRUE(r.ok) << r.error();
    base_ = r.value.find("id")->as_string();
    // Totals are in cents: 60,000,000 is $600,000 and 57,500,000 is $575,000, a change of
    // -2,500,000 cents. The two times are 3 days and 6 hours apart, which the command counts as 3
    // whole days.
    copy("twin_prior", "2026-03-01T12:00:00.000Z", 60'000'000);
    copy("twin_current", "2026-03-04T18:00:00.000Z", 57'500'000);
  }
  // Clearing the fixed time keeps the pinned date from leaking into later tests in the same
  // process.
  ~NarrateCommand() override { core::set_fixed_now(std::nullopt); }

  // Clones the base row in SQL, with json_set changing only the total inside outputs_json. If
  // base_ matched no row, the SELECT would be empty and nothing would be inserted, so the
  // constructor has to fill base_ first.
  void copy(const std::string& id, const std::string& at, int64_t total) {
    p.exec("INSERT INTO twin_snapshots (id, user_id, snapshot_at, input_hash, inputs_json, outputs_json, "
           "methodology_versions_json, trigger_kind, computation_duration_ms, partial) SELECT ?2, user_id, ?3, "
           "input_hash, inputs_json, json_set(outputs_json, '$.totalPvCents', ?4), methodology_versions_json, "
           "trigger_kind, computation_duration_ms, partial FROM twin_snapshots WHERE id = ?1",
           {base_, id, at, total});
  }
  // The peer is built inside with_conn because its constructor takes the open connection as well
  // as the master key. The test owns the result, and the fake server inside it must outlive the
  // request it answers.
  std::unique_ptr<AiPeer> peer(AiAccess a) {
    return p.with_conn([&](db::Connection& c) { return std::make_unique<AiPeer>(a, c, boot_->master_key.view()); });
  }
  // The index is pasted in as raw JSON, not quoted, so a test can send -1, 0.5 or a string in its
  // place. The ids are not escaped and must be plain text.
  static std::string args(const std::string& prior, const std::string& current, const std::string& index) {
    return R"({"args":{"priorSnapshotId":")" + prior + R"(","currentSnapshotId":")" + current +
           R"(","findingIndex":)" + index + "}}";
  }
  tobrink::testing::Reply narrate(const std::string& index = "0") {
    return p.call("twin_drift_narrate", args("twin_prior", "twin_current", index));
  }
  static FakeMessagesServer::Reply answer(const std::string& text) {
    return FakeMessagesServer::json_reply(200, FakeMessagesServer::text_message(text));
  }
  static nlohmann::json body(const FakeMessagesServer::Logged& l) { return nlohmann::json::parse(l.body); }
  // Builds the whole expected reply as text, so key order counts as well as values. The narration
  // goes through dump() to get JSON escapes, for example a newline as \n, while hits must already
  // be a JSON array.
  static std::string reply(const std::string& narration, bool fell_back, const std::string& hits) {
    return R"({"narration":)" + nlohmann::json(narration).dump() + R"(,"fellBackToDeterministic":)" +
           (fell_back ? "true" : "false") + R"(,"bannedPhraseHits":)" + hits +
           R"(,"promptVersion":"twin-drift-narration@1.0"})";
  }

  // Shared between the app, which manages it, and the fixture, which reads the master key from it
  // to build each peer. Both therefore work with the same key.
  std::shared_ptr<shell::BootContext> boot_ = std::make_shared<shell::BootContext>();
  tobrink::testing::PayHarness p;
  std::string base_;
};

TEST_F(NarrateCommand, CleanAnswerInBothModes) {
  for (AiAccess a : tobrink::testing::kBothAiModes) {
    auto peer_ = peer(a);
    // The leading spaces and the trailing newline are deliberate: they would disappear if the
    // command trimmed the model's text.
    peer_->fake.reply(answer("  The total fell by $25,000 over three days.\n"));
    auto r = narrate();
    ASSERT_TRUE(r.ok) << tobrink::testing::name_of(a) << ": " << r.error();
    EXPECT_EQ(r.text(), reply("  The total fell by $25,000 over three days.\n", false, "[]")) << "returned unchanged";
    EXPECT_TRUE(peer_->fake.violations().empty());
    ASSERT_EQ(peer_->fake.requests().size(), 1u);
    auto sent = body(peer_->fake.requests()[0]);
    EXPECT_EQ(sent["model"], "claude-sonnet-4-6");
    EXPECT_EQ(sent["max_tokens"], 512);
    EXPECT_FALSE(sent.contains("temperature"));
    EXPECT_EQ(sent["system"], tw::build_drift_narration_system_prompt());
    ASSERT_EQ(sent["messages"].size(), 1u);
    EXPECT_EQ(sent["messages"][0]["role"], "user");
    const std::string message = sent["messages"][0]["content"];
    // The message opens with the finding as indented JSON, and deltaCents must be its first key.
    // The value is current minus prior, 57,500,000 - 60,000,000 = -2,500,000, so a fall is
    // negative.
    EXPECT_TRUE(message.starts_with("Drift finding (deterministically computed):\n{\n  \"deltaCents\": -2500000,\n"))
        << message;
    EXPECT_NE(message.find("\n  \"detectorId\": \"total_pv_movement\",\n"), std::string::npos) << message;
    EXPECT_NE(message.find("\n\nDays since the prior snapshot: 3.\nTotal Twin PV moved from $600,000 to $575,000.\n\n"),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find("twin_prior"), std::string::npos) << "no identifiers are sent";
  }
}

// Each case queues two replies, because a banned phrase in the first answer causes one more
// request. Upper-case "YOU SHOULD" counts as a hit, so matching ignores case. An accepted rewrite
// reports no hits, a rewrite that is screened too reports its own hits and not those of the first
// answer, and a failed rewrite reports the hits of the first answer.
TEST_F(NarrateCommand, ScreenedAnswers) {
  struct Case {
    const char* name;
    std::vector<FakeMessagesServer::Reply> replies;
    std::string expected;
  } cases[] = {
      {"hit, clean rewrite",
       {answer("YOU SHOULD rebalance."), answer("The total moved by $25,000.")},
       reply("The total moved by $25,000.", false, "[]")},
      {"hit, hit again",
       {answer("You should act."), answer("We recommend it; ought to, you must.")},
       reply(kFallback, true, R"(["we recommend","ought to","you must"])")},
      {"hit, failed rewrite",
       {answer("You need to wait. I suggest so."), FakeMessagesServer::json_reply(500, R"({"error":"down"})")},
       reply(kFallback, true, R"(["you need to","i suggest"])")},
  };
  for (auto& c : cases) {
    auto peer_ = peer(AiAccess::own_key);
    for (auto& reply_ : c.replies) peer_->fake.reply(std::move(reply_));
    auto r = narrate();
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error();
    EXPECT_EQ(r.text(), c.expected) << c.name;
    auto requests = peer_->fake.requests();
    ASSERT_EQ(requests.size(), 2u) << c.name << ": one rewrite, never a third call";
    const std::string first = body(requests[0])["messages"][0]["content"];
    // The rewrite repeats the whole first message behind the preamble, under the same system
    // prompt. The rejected answer is not quoted back to the model in that message.
    EXPECT_EQ(body(requests[1])["messages"][0]["content"], tw::kDriftNarrationRewritePreamble + first) << c.name;
    EXPECT_EQ(body(requests[1])["system"], body(requests[0])["system"]) << c.name;
  }
}

// A failure of the first request is returned as an error, unlike a failed rewrite, which ends in
// the deterministic text. The page can tell the two apart by the ai_unavailable prefix.
TEST_F(NarrateCommand, FailedFirstRequestAnswersUnavailable) {
  {
    // The inner block limits this to one call: with no peer set up and the managed token unset,
    // there is no credential to send. The scope ends before the loop below builds its own peers.
    tobrink::testing::EnvScope no_token("TOBRINK_AI_MANAGED_TOKEN", std::nullopt);
    EXPECT_EQ(narrate().error(), std::string("ai_unavailable:") + ai::kNotConfiguredReason);
  }
  for (AiAccess a : tobrink::testing::kBothAiModes) {
    auto peer_ = peer(a);
    // A peer that echoes the credential sent: the page gets the redacted text.
    peer_->fake.reply(FakeMessagesServer::json_reply(500, R"({"error":"bad key )" + peer_->credential() + R"("})"));
    auto r = narrate();
    ASSERT_FALSE(r.ok) << tobrink::testing::name_of(a);
    EXPECT_TRUE(r.error().starts_with("ai_unavailable:API 500: ")) << r.error();
    EXPECT_EQ(r.error().find(peer_->credential()), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("<redacted>"), std::string::npos) << r.error();
    EXPECT_EQ(peer_->fake.requests().size(), 1u) << "no rewrite and no fallback";
  }
  {
    // Nothing listens: the transport's error, after the prefix.
    auto peer_ = peer(AiAccess::own_key);
    // Set after the peer is built, so this address is the one in force when the request goes out.
    // Port 1 on the loopback address refuses the connection, which gives a transport error instead
    // of an HTTP status.
    tobrink::testing::EnvScope nowhere("TOBRINK_AI_API_URL", std::string("http://127.0.0.1:1"));
    const std::string e = narrate().error();
    EXPECT_TRUE(e.starts_with("ai_unavailable:transport: ")) << e;
  }
}

TEST_F(NarrateCommand, ArgumentErrorsSendNothing) {
  auto peer_ = peer(AiAccess::own_key);
  EXPECT_EQ(narrate("1").error(), "invalid_input:finding_index_oob") << "one finding";
  // This is 2^64 - 1, the largest unsigned 64-bit value. It must be read as a valid index and then
  // found out of range, not wrap round to a small or negative number.
  EXPECT_EQ(narrate("18446744073709551615").error(), "invalid_input:finding_index_oob");
  // Comparing a snapshot with itself gives no drift, so the list of findings is empty and even
  // index 0 is out of range.
  EXPECT_EQ(p.call("twin_drift_narrate", args("twin_prior", "twin_prior", "0")).error(),
            "invalid_input:finding_index_oob")
      << "no finding at all";
  EXPECT_EQ(p.call("twin_drift_narrate", args("x", "twin_current", "0")).error(),
            "invalid_input:snapshot_not_found:prior");
  EXPECT_EQ(p.call("twin_drift_narrate", args("twin_prior", "x", "0")).error(),
            "invalid_input:snapshot_not_found:current");
  for (const char* index : {"-1", "0.5", "\"0\""})
    EXPECT_FALSE(narrate(index).ok) << index;
  p.exec("INSERT INTO users (email, password) VALUES ('other@example.invalid', '')");
  // The user just inserted has the highest id, so this hands twin_current to someone else. It
  // comes last because the fixture's usual pair cannot be narrated after it. The error is the same
  // as for an unknown id, so the caller does not learn that the row exists.
  p.exec("UPDATE twin_snapshots SET user_id = (SELECT max(id) FROM users) WHERE id = 'twin_current'");
  EXPECT_EQ(narrate().error(), "invalid_input:snapshot_not_found:current") << "another user's snapshot";
  EXPECT_TRUE(peer_->fake.requests().empty());
}

TEST_F(NarrateCommand, FallbackWithoutDays) {
  // Times that are not RFC 3339: no days, and a fallback that ends after the detail.
  p.exec("UPDATE twin_snapshots SET snapshot_at = 'soon' WHERE id = 'twin_prior'");
  auto peer_ = peer(AiAccess::own_key);
  // Both answers contain a banned phrase, which forces the deterministic text, the only place
  // where the missing day count changes the wording shown to the user.
  peer_->fake.reply(answer("You should know."));
  peer_->fake.reply(answer("Best option: wait."));
  auto r = narrate();
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.find("narration")->as_string(),
            "The present value of your retirement plan fell by $25,000 (4.2%). It was $600,000 at your last snapshot and "
            "is $575,000 now. You are told when it moves by 5% or $25,000.");
  const std::string message = body(peer_->fake.requests().at(0))["messages"][0]["content"];
  // The prompt does not drop its line when the days cannot be worked out; it says 0. Only the
  // fallback leaves the sentence out.
  EXPECT_NE(message.find("Days since the prior snapshot: 0."), std::string::npos) << message;
}

TEST_F(NarrateCommand, ClosedDatabase) {
  auto handle = p.h.app.try_state<db::DbHandle>();
  {
    // The guard lives in its own block so that the lock is released before narrate runs; the
    // command needs the same connection and would otherwise wait on this thread.
    auto guard = handle->conn.lock();
    (*guard)->reset();
  }
  EXPECT_EQ(narrate().error(), "db_not_open");
}

TEST_F(NarrateCommand, DatabaseIsFreeWhileTheModelAnswers) {
  auto peer_ = peer(AiAccess::own_key);
  // The reply starts with a lone brace and then stalls, which keeps the request open until
  // release() is called. That gives the test time to run a second command in between.
  peer_->fake.reply(FakeMessagesServer::stream({"{"}, /*stall=*/true));
  auto responder = std::make_shared<platform::framework::CapturingResponder>();
  // Invoked directly with a capturing responder because the test has to go on while the command is
  // still waiting for the model; its result is collected later through wait().
  p.h.app.invoke({"twin_drift_narrate", platform::framework::Payload(*json::parse(args("twin_prior", "twin_current", "0"))),
                  "main", &p.h.app, responder});
  // Waits up to 20 seconds, looking every 10 ms, for the request to reach the fake server. The
  // steady clock is used because the application clock is pinned and would not reach a deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (peer_->fake.requests().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(peer_->fake.requests().size(), 1u);
  // The request is in flight; another command gets the database at once.
  auto other = p.call("twin_get", R"({"args":{"id":"twin_prior"}})");
  ASSERT_TRUE(other.ok) << other.error();
  EXPECT_EQ(other.value.find("id")->as_string(), "twin_prior");
  // Released only after twin_get has answered, which proves that the narration did not hold the
  // database during the model call.
  peer_->fake.release();
  auto answer_ = responder->wait();
  ASSERT_TRUE(answer_);
  EXPECT_FALSE(answer_->ok) << "a cut reply is not an answer";
}

}  // namespace
