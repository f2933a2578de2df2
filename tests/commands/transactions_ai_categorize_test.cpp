// AI categorisation: the prompts and lines sent, the reading of the model's answer, and
// the command over the fake Messages service in both access modes.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "fakes/ai_peer.hpp"
#include "services/ai/auth.hpp"
#include "services/rules/rules_db.hpp"
#include "services/transactions/ai_categorize.hpp"
#include "shell/state.hpp"

using namespace tobrink;
namespace tx = tobrink::services::transactions;
namespace tr = tobrink::testing::rules;
using tobrink::testing::AiAccess;
using tobrink::testing::AiPeer;
using tobrink::testing::FakeMessagesServer;

namespace {

// Only the fields the prompt and the suggestions use are set. The date is fixed, so the expected
// lines can spell it out.
tx::TransactionDisplay row(std::string id, int64_t cents, std::optional<std::string> merchant,
                           std::optional<std::string> desc = std::nullopt, std::optional<std::string> plaid = std::nullopt) {
  tx::TransactionDisplay t;
  t.id = std::move(id);
  t.amount_cents = cents;
  t.date = "2026-03-01";
  t.merchant_name = std::move(merchant);
  t.raw_description = std::move(desc);
  t.plaid_category = std::move(plaid);
  return t;
}

// The whole prompt is compared, since the reader of the answer depends on the labels and the JSON
// shape it asks for. A change to the wording has to be made here as well.
TEST(AiCategorizePrompt, SystemPromptIsExact) {
  const std::string want =
      "You are a transaction-categorization assistant. The user gives you a list of bank/credit-card transactions. "
      "For each, you decide which ONE of these standard spending categories best fits.\n"
      "\n"
      "VALID CATEGORIES (use the label EXACTLY, including capitalization and ampersands):\n"
      "Groceries | Food & Dining | Gas & Fuel | Transportation | Travel | Shopping | Entertainment | Subscriptions | "
      "Utilities | Internet & Phone | Rent & Mortgage | Home | Health & Medical | Fitness | Personal Care | Education | "
      "Childcare | Pets | Insurance | Taxes | Fees & Charges | Gifts & Donations | Business | Income | Transfer | "
      "Cash & ATM | Loan Payments | Investments | Other\n"
      "\n"
      "Rules:\n"
      "- Use only the categories above. Do NOT invent new categories.\n"
      "- \"Subscriptions\" is for recurring software / streaming / SaaS (Netflix, Spotify, Anthropic, GitHub Pro, "
      "hosting like Netlify or GoDaddy, AI APIs, news subscriptions). Annual web hosting renewals belong here.\n"
      "- \"Transfer\" is for movements between the user's own accounts and credit-card payments. NOT for purchases.\n"
      "- \"Investments\" is for brokerages, retirement accounts, crypto exchanges, and dividend/interest income.\n"
      "- \"Income\" is for incoming payroll, freelance income, refunds.\n"
      "- \"Taxes\" is for tax payments to government agencies (IRS, state DOR).\n"
      "- \"Other\" should be a LAST RESORT \u2014 only use it if the merchant truly doesn't match any other category.\n"
      "- Output STRICT JSON ONLY. No prose, no markdown fences. Schema:\n"
      "  {\"results\":[{\"id\":\"<id>\",\"category\":\"<one of the labels>\",\"reason\":\"<<=8 words>\"}]}\n"
      "- Include EVERY transaction id from the input exactly once in the results array.";
  EXPECT_EQ(tx::ai_categorize_system_prompt(), want);
  // The prompt lists 29 labels, and the list that checks the answers must have the same number.
  EXPECT_EQ(tx::ai_categories().size(), 29u);
}

TEST(AiCategorizePrompt, TransactionLines) {
  // Longer than the 256 characters a name may take in a line, so case f shows the cut.
  const std::string long_name(300, 'm');
  struct Case {
    tx::TransactionDisplay t;
    std::string line;
  };
  // A negative amount is an inflow and zero an outflow. A description equal to the merchant is
  // left out, as are blank fields. Runs of whitespace and control characters shrink to one space,
  // and a merchant made only of them becomes (none). Case e holds the two UTF-8 bytes of the
  // control character U+0085; its literal is split because the B would otherwise be read as part
  // of the hex escape.
  const Case cases[] = {
      {row("a", -1250, "Payroll"), "- id=a | merchant=Payroll | amount=$-12.50 (inflow) | date=2026-03-01"},
      {row("b", 0, "Shop", "Shop", "FOOD"), "- id=b | merchant=Shop | plaid=FOOD | amount=$0.00 (outflow) | date=2026-03-01"},
      {row("c", 5, "\x01\t\x7F", "  Card\tpurchase \n 42 "), "- id=c | merchant=(none) | desc=Card purchase 42 | amount=$0.05 (outflow) | date=2026-03-01"},
      {row("d", 123456, std::nullopt, "", "  "), "- id=d | merchant=(none) | amount=$1234.56 (outflow) | date=2026-03-01"},
      {row("e", -5, "A\xC2\x85" "B"), "- id=e | merchant=A B | amount=$-0.05 (inflow) | date=2026-03-01"},
      {row("f", 1, long_name), "- id=f | merchant=" + std::string(256, 'm') + " | amount=$0.01 (outflow) | date=2026-03-01"},
  };
  for (const auto& c : cases) EXPECT_EQ(tx::ai_categorize_line(c.t), c.line) << c.t.id;
  // The count in the heading comes from the batch, and blank lines set the list apart from the
  // closing request.
  EXPECT_EQ(tx::ai_categorize_user_prompt({row("a", 100, "X"), row("b", 200, "Y")}),
            "Classify these 2 transactions:\n\n- id=a | merchant=X | amount=$1.00 (outflow) | date=2026-03-01\n"
            "- id=b | merchant=Y | amount=$2.00 (outflow) | date=2026-03-01\n\nReturn JSON.");
}

TEST(AiCategorizeAnswer, ReadingAndLabelCheck) {
  // The three rows differ in what can name them: a merchant, only a description, or nothing at
  // all.
  const std::vector<tx::TransactionDisplay> batch = {row("t1", 100, "A"), row("t2", 100, std::nullopt, "desc"),
                                                     row("t3", 100, std::nullopt)};
  const std::string results = R"({"results":[{"id":"t1","category":"Groceries","reason":" food "}]})";
  struct Case {
    const char* name;
    std::string answer;
    std::vector<std::pair<std::string, std::string>> want;  // id, category
  };
  // Fences and prose around the JSON are tolerated, and an unreadable answer yields no
  // suggestions, not an error. Labels are trimmed but must match by case: "  Travel " passes and
  // "groceries" does not. When an id repeats, its last valid label wins, so Travel, Bogus, Home
  // ends as Home. An id outside the batch, like zz, is dropped.
  const Case cases[] = {
      {"plain", results, {{"t1", "Groceries"}}},
      {"fenced json", "```json\n" + results + "\n```", {{"t1", "Groceries"}}},
      {"fenced JSON upper", "  ```JSON" + results + "```  ", {{"t1", "Groceries"}}},
      {"fenced bare", "```\n" + results + "\n```", {{"t1", "Groceries"}}},
      {"prose around", "Here you go: " + results + " Hope that helps.", {{"t1", "Groceries"}}},
      {"not json", "I cannot help", {}},
      {"no results array", R"({"results":{}})", {}},
      {"invalid labels dropped",
       R"({"results":[{"id":"t1","category":"Credit Card Payment"},{"id":"t2","category":"groceries"},{"id":"t3","category":"  Travel "}]})",
       {{"t3", "Travel"}}},
      {"later valid result wins",
       R"({"results":[{"id":"t1","category":"Travel"},{"id":"t1","category":"Bogus"},{"id":"t1","category":"Home"},{"id":"zz","category":"Home"}]})",
       {{"t1", "Home"}}},
      {"elements without texts skipped", R"({"results":[{"id":1,"category":"Home"},{"id":"t2"},"x",{"id":"t2","category":"Pets"}]})",
       {{"t2", "Pets"}}},
  };
  for (const auto& c : cases) {
    // Reading takes the results out of the text; the second step checks labels and ids against the
    // batch and fills in the rest from its rows.
    auto s = tx::ai_suggestions(batch, tx::read_ai_categorize_answer(c.answer));
    // ASSERT, because the loop below indexes the expected list by the same position.
    ASSERT_EQ(s.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < s.size(); ++i) {
      EXPECT_EQ(s[i].id, c.want[i].first) << c.name;
      EXPECT_EQ(s[i].suggested_category, c.want[i].second) << c.name;
    }
  }
  // A reason is optional: it is trimmed when present and replaced by a standard text when missing.
  // The number given for t3 does not cost that row its suggestion.
  auto s = tx::ai_suggestions(batch, tx::read_ai_categorize_answer(
      R"({"results":[{"id":"t1","category":"Home","reason":"  rent  "},{"id":"t2","category":"Home"},{"id":"t3","category":"Home","reason":5}]})"));
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].reason, "rent");
  EXPECT_EQ(s[1].reason, "AI classification");
  // The name shown falls back from the merchant to the description and then to (unknown).
  EXPECT_EQ(s[1].merchant, "desc");
  EXPECT_EQ(s[2].merchant, "(unknown)");
  // The confidence is set by the program, since the model's answer has no such field.
  EXPECT_EQ(json::to_text(s[0]),
            R"({"id":"t1","merchant":"A","amountCents":100,"dateIso":"2026-03-01","currentCategory":null,)"
            R"("suggestedCategory":"Home","confidence":"medium","reason":"rent"})");
}

// Fixes both the time zone and the clock, so that the dates a request covers do not depend on the
// machine or the day. The same boot context is given to the app and used to build the fake peer,
// so both work with one master key.
class AiCategorizeCommand : public tr::RulesIpc {
 protected:
  // tzset makes the C library read the TZ value just set.
  AiCategorizeCommand() : tz_("TZ", "UTC") {
    ::tzset();
    // Noon on 10 March 2026, a day after the newest seeded row.
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 10) + std::chrono::hours(12)));
    h.app.manage(boot_);
  }
  // The fixed time is not a member that undoes itself, so it has to be cleared here.
  ~AiCategorizeCommand() override { core::set_fixed_now(std::nullopt); }

  // The caller must hold the returned peer for as long as the command runs, because the fake
  // service lives in it.
  std::unique_ptr<AiPeer> peer(AiAccess a) {
    return with_db([&](db::Connection& c) { return std::make_unique<AiPeer>(a, c, boot_->master_key.view()); });
  }

  // n uncategorised rows, t000 the newest, two a day back from 2026-03-09.
  void seed(int n) {
    // Besides the n open rows it adds one that the user has already categorised, which must not be
    // offered to the model.
    with_db([&](db::Connection& c) {
      tr::Seeder s(c);
      for (int i = 0; i < n; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "t%03d", i);
        // Integer division puts two rows on each day: t000 and t001 on 9 March, t118 and t119 on 9
        // January, 59 days earlier.
        const std::chrono::year_month_day day{std::chrono::sys_days(std::chrono::year(2026) / 3 / 9) - std::chrono::days(i / 2)};
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                      static_cast<unsigned>(day.day()));
        s.txn({.id = id, .amount_cents = 100 + i, .date = date, .merchant = std::string("M") + id});
      }
      s.txn({.id = "done", .date = "2026-03-09", .merchant = "x"});
      s.overlay({.txn = "done", .user_category = "Groceries", .categorized_by = "user"});
      return 0;
    });
  }

  std::shared_ptr<shell::BootContext> boot_ = std::make_shared<shell::BootContext>();
  tobrink::testing::EnvScope tz_;
};

TEST_F(AiCategorizeCommand, SendsTheNewestFiftyAndReadsTheAnswerInBothModes) {
  // Seeded once for both modes. The second pass finds 120 candidates again, so the command only
  // suggests and stores no category.
  seed(120);
  for (AiAccess a : tobrink::testing::kBothAiModes) {
    auto p = peer(a);
    // The reply is queued before the call. Of its three results one is good, one has a label
    // outside the list, and one names a row that was not sent.
    p->fake.reply(FakeMessagesServer::json_reply(
        200, FakeMessagesServer::text_message(
                 "```json\n{\"results\":[{\"id\":\"t000\",\"category\":\"Groceries\",\"reason\":\"store\"},"
                 "{\"id\":\"t001\",\"category\":\"Credit Card Payment\"},{\"id\":\"t119\",\"category\":\"Home\"}]}\n```",
                 "claude-haiku-4-5")));
    auto r = call("transactions_ai_categorize", R"({"args":{"startDate":"2025-01-01"}})");
    ASSERT_TRUE(r.ok) << tobrink::testing::name_of(a) << ": " << r.error();
    // The count covers all open rows, though only 50 are sent. The row already categorised is in
    // neither number.
    EXPECT_EQ(r.value.find("totalCandidates")->as_integer(), 120);
    EXPECT_EQ(r.value.find("aiProcessed")->as_integer(), 50);
    EXPECT_EQ(r.value.find("model")->as_string(), "claude-haiku-4-5");
    const auto& s = r.value.find("suggestions")->as_array();
    ASSERT_EQ(s.size(), 1u);  // t119 was not in the batch
    EXPECT_EQ(s[0].find("id")->as_string(), "t000");
    // gtest evaluates the streamed part only on failure, so the first violation is not read from
    // an empty list.
    EXPECT_TRUE(p->fake.violations().empty()) << p->fake.violations()[0];
    ASSERT_EQ(p->fake.requests().size(), 1u);
    auto body = nlohmann::json::parse(p->fake.requests()[0].body);
    EXPECT_EQ(body["model"], "claude-haiku-4-5");
    EXPECT_EQ(body["max_tokens"], 4000);
    EXPECT_FALSE(body.contains("temperature"));
    EXPECT_EQ(body["system"], tx::ai_categorize_system_prompt());
    const std::string prompt = body["messages"][0]["content"];
    EXPECT_TRUE(prompt.starts_with("Classify these 50 transactions:\n\n- id=t000 | merchant=Mt000 | amount=$1.00"));
    // The space after the id makes the search match the whole id. With two rows a day, the cut
    // after t049 falls between two days, so which rows are sent does not hang on the order within
    // one.
    EXPECT_NE(prompt.find("id=t049 "), std::string::npos);
    EXPECT_EQ(prompt.find("id=t050 "), std::string::npos);
    EXPECT_EQ(prompt.find("id=done "), std::string::npos);
  }
}

// With nothing to classify the command returns before any request, yet the reply keeps its full
// shape and names the model.
TEST_F(AiCategorizeCommand, NoCandidatesMeansNoModelCall) {
  auto p = peer(AiAccess::managed);
  auto r = call("transactions_ai_categorize", R"({"args":{}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(), R"({"suggestions":[],"totalCandidates":0,"aiProcessed":0,"model":"claude-haiku-4-5"})");
  EXPECT_TRUE(p->fake.requests().empty());
}

TEST_F(AiCategorizeCommand, FailuresOfAccessAndService) {
  seed(3);
  {
    // Unsetting the token for this block leaves no access at all; the page then gets the reason
    // after the colon.
    tobrink::testing::EnvScope no_token("TOBRINK_AI_MANAGED_TOKEN", std::nullopt);
    auto r = call("transactions_ai_categorize", R"({"args":{}})");
    EXPECT_EQ(r.error(), std::string("ai_unavailable:") + ai::kNotConfiguredReason);
  }
  // A server error and a refused key give the page the same text. The fake's body repeats the key,
  // so the log check below would catch an error text copied through unfiltered.
  for (int status : {500, 401}) {
    auto p = peer(AiAccess::own_key);
    p->fake.reply(FakeMessagesServer::json_reply(status, std::string("bad ") + tobrink::testing::kPlantedKey));
    log::CaptureSink sink;
    EXPECT_EQ(call("transactions_ai_categorize", R"({"args":{}})").error(), "ai_transport_error");
    // The failure is logged once under the command's label, which keeps the cause available
    // although the page gets only a code.
    auto logged = sink.find("transactions_ai_categorize: anthropic call");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].field("error")->find(tobrink::testing::kPlantedKey), std::string::npos);
  }
  std::string gone;
  {
    // The server lives only for this block. Its address is kept after it is gone, so the next call
    // meets a closed port instead of an HTTP status.
    FakeMessagesServer down(tobrink::testing::kPlantedToken);
    gone = down.origin();
  }
  tobrink::testing::EnvScope url("TOBRINK_AI_PROXY_URL", gone);
  tobrink::testing::EnvScope token("TOBRINK_AI_MANAGED_TOKEN", tobrink::testing::kPlantedToken);
  EXPECT_EQ(call("transactions_ai_categorize", R"({"args":{}})").error(), "ai_transport_error");
  // Closing comes last because the earlier calls need the database. The dead address is still set,
  // so the db_not_open reply shows that the database is checked before the service is tried.
  close_db();
  EXPECT_EQ(call("transactions_ai_categorize", R"({"args":{}})").error(), "db_not_open");
}

}  // namespace
