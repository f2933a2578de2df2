// calendar_decision_explain over the fake Messages service: a clean answer, a
// screened answer and its one retry, both screened, a failed retry, no access, an
// unknown decision, and what is sent and stored.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "fakes/ai_peer.hpp"
#include "services/ai/auth.hpp"
#include "services/ai/banned_phrases.hpp"
#include "services/calendar/ai/explanation_input.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "shell/state.hpp"

using namespace tobrink;
namespace cal = tobrink::services::calendar;
using tobrink::testing::AiAccess;
using tobrink::testing::AiPeer;
using tobrink::testing::FakeMessagesServer;

namespace {

constexpr const char* kExplainedFinding =
    R"({"kind":"sbp_election","version":"sbp_election@1.0","anchorDate":"2026-12-01","surfacingDate":"2025-12-01",)"
    R"x("expirationDate":"2026-12-31","severity":"critical","shortLabel":"SBP election (irrevocable)",)x"
    R"("bodyText":"Your planned retirement is 2026-12-01.","evidenceRefs":[{"kind":"twin_field","ref":"user.dob"}]})";

class ExplainCommand : public ::testing::Test {
 protected:
  ExplainCommand() {
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 11 / 1)));
    p.h.app.manage(boot_);
    auto r = p.call("calendar_upsert_decisions", std::string(R"({"args":{"findings":[)") + kExplainedFinding +
                                                     R"(],"today":"2026-11-01"}})");
    EXPECT_TRUE(r.ok) << r.error();
    id_ = r.value.find("decisions")->as_array().at(0).find("id")->as_string();
  }
  ~ExplainCommand() override { core::set_fixed_now(std::nullopt); }

  std::unique_ptr<AiPeer> peer(AiAccess a) {
    return p.with_conn([&](db::Connection& c) { return std::make_unique<AiPeer>(a, c, boot_->master_key.view()); });
  }
  tobrink::testing::Reply explain(const std::string& id) {
    return p.call("calendar_decision_explain", R"({"args":{"decisionId":")" + id + R"("}})");
  }
  std::string stored() {
    return p.with_conn([&](db::Connection& c) {
      auto v = c.query_row(
          "SELECT ifnull(ai_explanation_text, 'NULL') || '|' || ifnull(ai_explanation_prompt_version, 'NULL') || '|' || "
          "ifnull(ai_explanation_banned_hits, 'NULL') || '|' || ifnull(ai_explanation_token_input, 'NULL') || '|' || "
          "ifnull(ai_explanation_token_output, 'NULL') FROM decisions",
          {}, [](const db::Row& r) { return r.get_text(0); });
      return v ? *v : "ERR " + v.error().message;
    });
  }
  static std::string answer(const std::string& text) { return FakeMessagesServer::text_message(text); }
  static nlohmann::json body(const FakeMessagesServer::Logged& l) { return nlohmann::json::parse(l.body); }

  std::shared_ptr<shell::BootContext> boot_ = std::make_shared<shell::BootContext>();
  tobrink::testing::PayHarness p;
  std::string id_;
};

}  // namespace

TEST_F(ExplainCommand, CleanAnswerInBothModes) {
  for (AiAccess a : tobrink::testing::kBothAiModes) {
    auto peer_ = peer(a);
    peer_->fake.reply(FakeMessagesServer::json_reply(200, answer("  Context for this election.\n")));
    auto r = explain(id_);
    ASSERT_TRUE(r.ok) << tobrink::testing::name_of(a) << ": " << r.error();
    EXPECT_EQ(r.text(),
              R"({"kind":"success","text":"Context for this election.","promptVersion":"decision-calendar-explanation@1.0",)"
              R"("model":"claude-sonnet-4-6","bannedPhraseHits":[],"tokenInput":12,"tokenOutput":34})");
    EXPECT_EQ(stored(), "Context for this election.|decision-calendar-explanation@1.0|NULL|12|34");
    EXPECT_TRUE(peer_->fake.violations().empty());
    ASSERT_EQ(peer_->fake.requests().size(), 1u);
    auto sent = body(peer_->fake.requests()[0]);
    EXPECT_EQ(sent["model"], "claude-sonnet-4-6");
    EXPECT_EQ(sent["max_tokens"], 512);
    EXPECT_FALSE(sent.contains("temperature"));
    EXPECT_EQ(sent["system"], cal::build_explanation_system_prompt(ai::kBannedPhrases));
    ASSERT_EQ(sent["messages"].size(), 1u);
    EXPECT_EQ(sent["messages"][0]["role"], "user");
    const std::string message = sent["messages"][0]["content"];
    EXPECT_TRUE(message.starts_with("Decision (deterministically detected):\n{\n  \"kind\": \"sbp_election\",")) << message;
    EXPECT_NE(message.find("\nDays until anchor date: 30.\nUser context: age=unknown, yearsToRetirement=unknown, "
                           "retirementSystem=unknown.\nNo Twin snapshot available.\n"),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find(id_), std::string::npos) << "no identifiers are sent";
  }
}

TEST_F(ExplainCommand, HitThenCleanSumsTheTokens) {
  auto peer_ = peer(AiAccess::own_key);
  peer_->fake.reply(FakeMessagesServer::json_reply(200, answer("You should elect the full survivor benefit.")));
  peer_->fake.reply(FakeMessagesServer::json_reply(200, answer("The election is generally irrevocable.")));
  auto r = explain(id_);
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.find("kind")->as_string(), "success");
  EXPECT_EQ(r.value.find("text")->as_string(), "The election is generally irrevocable.");
  EXPECT_EQ(json::dump(*r.value.find("bannedPhraseHits")), "[]");
  EXPECT_EQ(r.value.find("tokenInput")->as_integer(), 24);
  EXPECT_EQ(r.value.find("tokenOutput")->as_integer(), 68);
  EXPECT_EQ(stored(), "The election is generally irrevocable.|decision-calendar-explanation@1.0|NULL|24|68");
  auto requests = peer_->fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string first = body(requests[0])["messages"][0]["content"];
  const std::string second = body(requests[1])["messages"][0]["content"];
  EXPECT_EQ(second, cal::kRetryPreamble + first);
  EXPECT_EQ(body(requests[1])["system"], body(requests[0])["system"]);
}

TEST_F(ExplainCommand, HitThenHitFallsBackAndStoresTheHits) {
  auto peer_ = peer(AiAccess::managed);
  peer_->fake.reply(FakeMessagesServer::json_reply(200, answer("Earlier text.")));
  ASSERT_TRUE(explain(id_).ok);
  peer_->fake.reply(FakeMessagesServer::json_reply(200, answer("You should act.")));
  peer_->fake.reply(FakeMessagesServer::json_reply(200, answer("We recommend it; you must, you must.")));
  auto r = explain(id_);
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(),
            R"({"kind":"fallback","promptVersion":"decision-calendar-explanation@1.0","model":"claude-sonnet-4-6",)"
            R"("bannedPhraseHits":["we recommend","you must","you must"],"tokenInput":24,"tokenOutput":68})");
  EXPECT_EQ(stored(), R"(NULL|decision-calendar-explanation@1.0|["we recommend","you must","you must"]|24|68)")
      << "the earlier text is replaced by NULL";
  EXPECT_EQ(peer_->fake.requests().size(), 3u) << "never a third call";
}

TEST_F(ExplainCommand, FailedRetryKeepsTheFirstHits) {
  auto peer_ = peer(AiAccess::own_key);
  peer_->fake.reply(FakeMessagesServer::json_reply(200, answer("It ought to be considered.")));
  peer_->fake.reply(FakeMessagesServer::json_reply(500, R"({"error":"down"})"));
  auto r = explain(id_);
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.find("kind")->as_string(), "fallback");
  EXPECT_EQ(json::dump(*r.value.find("bannedPhraseHits")), R"(["ought to"])");
  EXPECT_EQ(r.value.find("tokenInput")->as_integer(), 12);
  EXPECT_EQ(stored(), R"(NULL|decision-calendar-explanation@1.0|["ought to"]|12|34)");
}

TEST_F(ExplainCommand, UnavailableStoresNothing) {
  {
    tobrink::testing::EnvScope no_token("TOBRINK_AI_MANAGED_TOKEN", std::nullopt);
    auto r = explain(id_);
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(r.text(), std::string(R"({"kind":"unavailable","promptVersion":"decision-calendar-explanation@1.0",)") +
                            R"("bannedPhraseHits":[],"tokenInput":0,"tokenOutput":0,"reason":")" + ai::kNotConfiguredReason +
                            R"("})");
  }
  auto peer_ = peer(AiAccess::own_key);
  peer_->fake.reply(FakeMessagesServer::json_reply(500, R"({"error":"down"})"));
  auto r = explain(id_);
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.find("kind")->as_string(), "unavailable");
  EXPECT_EQ(r.value.find("reason")->as_string(), R"(API 500: {"error":"down"})") << "the client error's display text";
  EXPECT_EQ(r.value.find("tokenInput")->as_integer(), 0);
  EXPECT_EQ(stored(), "NULL|NULL|NULL|NULL|NULL");
}

TEST_F(ExplainCommand, UnknownDecisionSendsNothing) {
  auto peer_ = peer(AiAccess::own_key);
  EXPECT_EQ(explain("no-such-decision").error(), "not_found");
  p.exec("INSERT INTO users (email, password) VALUES ('other@example.invalid', '')");
  p.exec("UPDATE decisions SET user_id = (SELECT max(id) FROM users)");
  EXPECT_EQ(explain(id_).error(), "not_found") << "another user's decision";
  EXPECT_TRUE(peer_->fake.requests().empty());
}

TEST_F(ExplainCommand, UserContextAndTwinTotal) {
  p.exec("INSERT INTO user_settings (user_id, birth_date, planned_retirement_age, retirement_system) VALUES "
         "(?1, '1964-12-02', 62, 'FERS')",
         {p.user_id});
  p.exec("INSERT INTO twin_snapshots (id, user_id, snapshot_at, input_hash, inputs_json, outputs_json, "
         "methodology_versions_json, trigger_kind, computation_duration_ms) VALUES ('twin_1', ?1, 'x', 'h', '{}', "
         "'{\"totalPvCents\":-150,\"components\":{\"tsp\":{\"available\":true},\"pension\":{\"available\":true}}}', "
         "'{}', 'manual', 1)",
         {p.user_id});
  auto peer_ = peer(AiAccess::own_key);
  peer_->fake.reply(FakeMessagesServer::json_reply(200, answer("Fine.")));
  ASSERT_TRUE(explain(id_).ok);
  ASSERT_EQ(peer_->fake.requests().size(), 1u);
  const std::string message = body(peer_->fake.requests()[0])["messages"][0]["content"];
  EXPECT_NE(message.find("User context: age=61, yearsToRetirement=1, retirementSystem=FERS.\nTwin total PV: $-1.\n"
                         "Twin components present: pension, tsp.\n"),
            std::string::npos)
      << message;
  EXPECT_EQ(message.find("1964"), std::string::npos) << "the birth date enters only as an age";
}

TEST_F(ExplainCommand, ClosedDatabase) {
  auto handle = p.h.app.try_state<db::DbHandle>();
  {
    auto guard = handle->conn.lock();
    (*guard)->reset();
  }
  EXPECT_EQ(explain(id_).error(), "db_not_open");
  EXPECT_EQ(p.call("calendar_decision_explain", R"({"args":{}})").error(),
            "invalid args `args` for command `calendar_decision_explain`: missing field `decisionId`");
}
