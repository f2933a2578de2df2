// The categorisation commands of the transactions area: suggestions and their bulk
// application, the re-run and backfill on demand, and transfer pairing.
#include <gtest/gtest.h>

#include <ctime>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "core/log.hpp"
#include "services/categorization/transfers.hpp"
#include "services/rules/rules_db.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
namespace tr = tobrink::testing::rules;

namespace {

// Pins both the time zone and the clock, because the commands work out default date ranges from
// today. With now at 2026-03-10 12:00 UTC, rows dated early March 2026 fall inside the default
// range and those from January 2025 fall outside it.
class Categorization : public tr::RulesIpc {
 protected:
  // The initializer sets TZ before the body runs, which matters because tzset reads the variable
  // at that moment. The base class is built before either step.
  Categorization() : tz_("TZ", "UTC") {
    ::tzset();
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 10) + std::chrono::hours(12)));
  }
  ~Categorization() override { core::set_fixed_now(std::nullopt); }

  // Stores the transactions before the overlays, since an overlay names its transaction by id.
  // Fields a test leaves out take the defaults of tr::Txn and tr::Overlay.
  void seed(const std::vector<tr::Txn>& txns, const std::vector<tr::Overlay>& overlays = {}) {
    with_db([&](db::Connection& c) {
      tr::Seeder s(c);
      for (const auto& t : txns) s.txn(t);
      for (const auto& o : overlays) s.overlay(o);
      return 0;
    });
  }

  tr::StoredOverlay overlay(const std::string& id) {
    return with_db([&](db::Connection& c) { return tr::stored_overlay(c, id); });
  }

  // The check is not fatal: after a failed call the failure is recorded and whatever value the
  // reply holds is still returned, so the caller's next lines run on it.
  json::Value ok_call(const std::string& name, const std::string& payload = "{}") {
    auto r = call(name, payload);
    EXPECT_TRUE(r.ok) << name << ": " << r.error();
    return r.value;
  }

  // Lives as long as the fixture, so the zone holds for the whole test body. It is destroyed only
  // after the destructor has cleared the fixed clock.
  tobrink::testing::EnvScope tz_;
};

}  // namespace

TEST_F(Categorization, AnswerDbNotOpenWhenClosed) {
  close_db();
  // The payloads are well formed, so the closed database is the only reason left for an error.
  for (const auto& [name, payload] : std::vector<std::pair<std::string, std::string>>{
           {"transactions_suggest_categorizations", "{}"},
           {"transactions_apply_categorizations", R"({"args":{"assignments":[]}})"},
           {"transactions_rerun_plaid_categorization", "{}"},
           {"transactions_backfill_credit_card_payment_flags", "{}"},
           {"transactions_mark_transfer_pair", R"({"outflowId":"a","inflowId":"b"})"},
           {"transactions_unmark_transfer_pair", R"({"transactionId":"a"})"},
           {"transactions_suggest_cross_institution_transfers", "{}"}})
    EXPECT_EQ(call(name, payload).error(), "db_not_open") << name;
}

TEST_F(Categorization, SuggestionsPreferEnabledCategoryRules) {
  // Beside the plain rows r1 to r5, the rest probe what counts as uncategorized. "other" and
  // "done" carry overlays that must fall on different sides, "old" is outside the default range,
  // and "out" sits in an account that is left out of the count.
  seed({{.id = "r1", .date = "2026-03-09", .merchant = "ACME"},
        {.id = "r2", .date = "2026-03-08", .merchant = "STARBUCKS 12"},
        {.id = "r3", .amount_cents = 0, .date = "2026-03-07"},
        {.id = "r4", .date = "2026-03-06", .description = "desc only", .category = "Misc"},
        {.id = "r5", .date = "2026-03-05", .merchant = ""},
        {.id = "other", .date = "2026-03-05", .merchant = "x"},
        {.id = "lower", .date = "2026-03-05", .merchant = "x"},
        {.id = "done", .date = "2026-03-05", .merchant = "x"},
        {.id = "old", .date = "2025-01-01", .merchant = "ACME"},
        {.id = "out", .account = "acct-out", .date = "2026-03-05", .merchant = "ACME"}},
       {{.txn = "other", .user_category = "Other", .categorized_by = "rule"},
        {.txn = "lower", .user_category = "other", .categorized_by = "user"},
        {.txn = "done", .user_category = "Groceries", .categorized_by = "user"}});
  // All three rules match ACME. The two with the lower priority numbers must be passed over, one
  // because it sets no user category and the other because it is disabled, which leaves "Acme
  // rule" to supply the suggestion.
  for (const char* rule : {
           R"({"name":"tax only","priority":0,"condition":{"all_of":[{"field":"merchant_name","op":"equals","value":"ACME"}]},"action":{"set_tax_category":"t"}})",
           R"({"name":"disabled","priority":1,"enabled":false,"condition":{"all_of":[{"field":"merchant_name","op":"equals","value":"ACME"}]},"action":{"set_user_category":"Never"}})",
           R"({"name":"Acme rule","priority":2,"condition":{"all_of":[{"field":"merchant_name","op":"equals","value":"ACME"}]},"action":{"set_user_category":"Shopping"}})"})
    ASSERT_TRUE(call("rules_create", std::string(R"({"input":)") + rule + "}").ok);

  const json::Value reply = ok_call("transactions_suggest_categorizations");
  EXPECT_EQ(reply.find("totalUncategorized")->as_integer(), 6);  // r1..r5 and "other"
  EXPECT_EQ(reply.find("standardCategories")->size(), 30u);
  const auto& s = reply.find("suggestions")->as_array();
  // Fatal, because entries 0 to 4 are indexed below. The row without a signal still counts in
  // totalUncategorized, hence 6 against 5.
  ASSERT_EQ(s.size(), 5u);  // r3 has no signal
  // Compared as whole text, so the key order is checked too. Newest dates come first, which puts
  // r1 of 2026-03-09 at the head. A rule match gives high confidence.
  EXPECT_EQ(json::dump(s[0]),
            R"({"id":"r1","merchant":"ACME","currentCategory":null,"suggestedCategory":"Shopping","confidence":"high",)"
            R"("reason":"Matched rule: Acme rule","amountCents":1000,"dateIso":"2026-03-09"})");
  // No rule covers this merchant, so the built-in merchant match steps in with medium confidence.
  // The digits after the name do not prevent it.
  EXPECT_EQ(s[1].find("reason")->as_string(), "Merchant match: starbucks");
  EXPECT_EQ(s[1].find("confidence")->as_string(), "medium");
  // Without a merchant, the description is shown in its place.
  EXPECT_EQ(s[2].find("merchant")->as_string(), "desc only");
  EXPECT_EQ(s[2].find("currentCategory")->as_string(), "Misc");
  // Same date: ids ascending.
  EXPECT_EQ(s[3].find("id")->as_string(), "other");
  // The rule-set category "Other" leaves the row open for suggestions, and with nothing better
  // found "Other" is suggested again.
  EXPECT_EQ(s[3].find("suggestedCategory")->as_string(), "Other");
  EXPECT_EQ(s[4].find("id")->as_string(), "r5");
  // An empty merchant is kept as an empty string and still yields an entry.
  EXPECT_EQ(s[4].find("merchant")->as_string(), "");

  // A limit of 0 is raised to 1 instead of giving an empty list, and the total is counted
  // independently of the limit.
  const json::Value limited = ok_call("transactions_suggest_categorizations", R"({"args":{"limit":0}})");
  EXPECT_EQ(limited.find("suggestions")->size(), 1u);
  EXPECT_EQ(limited.find("totalUncategorized")->as_integer(), 6);
  // An explicit range replaces the default one, so only "old" is found.
  const json::Value ranged =
      ok_call("transactions_suggest_categorizations", R"({"args":{"startDate":"2024-01-01","endDate":"2025-12-31"}})");
  EXPECT_EQ(ranged.find("totalUncategorized")->as_integer(), 1);
  // A negative limit is not raised like 0 but fails as an argument. Args given as null count as
  // left out.
  EXPECT_TRUE(call("transactions_suggest_categorizations", R"({"args":{"limit":-1}})").error().starts_with("invalid args `args`"));
  EXPECT_TRUE(call("transactions_suggest_categorizations", R"({"args":null})").ok);
}

TEST_F(Categorization, ApplyStoresUserCategoriesAndLearnsMerchantRules) {
  // "ACME" and " Acme " are one merchant once trimmed and compared without case, so together they
  // must lead to a single rule. Row "c" has only a description to learn from.
  seed({{.id = "a", .merchant = "ACME"},
        {.id = "b", .merchant = " Acme "},
        {.id = "c", .description = "  POS 123 Bakery "},
        {.id = "d", .merchant = "Cleared"},
        {.id = "e", .merchant = "Long"}});
  log::CaptureSink sink;
  // At 61 characters the category is too long, so its assignment is skipped without failing the
  // batch.
  const std::string long_category(61, 'x');
  auto reply = ok_call("transactions_apply_categorizations",
                       R"({"args":{"createRules":true,"assignments":[{"id":"a","category":" Food & Dining "},)"
                       R"({"id":"b","category":"Food & Dining"},{"id":"c","category":"Groceries"},)"
                       R"({"id":"d","category":"   "},{"id":"e","category":")" + long_category + R"("},{"id":"  "}]}})");
  // Of six requested, the overlong category and the blank id are dropped, leaving a, b, c and d.
  // The rules are one for ACME and one for the bakery; the blank category of "d" teaches nothing.
  EXPECT_EQ(json::dump(reply), R"({"applied":4,"rulesCreated":2,"requested":6})");
  EXPECT_EQ(overlay("a").user_category, "Food & Dining");
  EXPECT_EQ(overlay("a").categorized_by, "user");
  // A blank category counts as applied: it stores an overlay with no category but still marks the
  // user as its source.
  EXPECT_TRUE(overlay("d").exists);
  EXPECT_FALSE(overlay("d").user_category);
  EXPECT_EQ(overlay("d").categorized_by, "user");
  // A skipped assignment must not leave an empty overlay behind.
  EXPECT_FALSE(overlay("e").exists);

  const json::Value rules = ok_call("rules_list");
  ASSERT_EQ(rules.size(), 2u);
  // Names go into a set because the order in which the rules are listed is not what is being
  // tested.
  std::set<std::string> names;
  for (const auto& r : rules.as_array()) names.insert(r.find("name")->as_string());
  // Merchant and category are both trimmed before they are joined into the name.
  EXPECT_TRUE(names.contains("ACME \u2192 Food & Dining"));
  EXPECT_TRUE(names.contains("POS 123 Bakery \u2192 Groceries"));
  for (const auto& r : rules.as_array()) {
    if (r.find("name")->as_string() != "ACME \u2192 Food & Dining") continue;
    // The rule keeps the spelling of the first assignment but matches with equals_ci, which is
    // what lets it cover " Acme " as well.
    EXPECT_EQ(json::dump(*r.find("condition")), R"({"all_of":[{"field":"merchant_name","op":"equals_ci","value":"ACME"}]})");
    EXPECT_EQ(json::dump(*r.find("action")), R"({"set_user_category":"Food & Dining"})");
  }
  auto done = sink.find("transactions_apply_categorizations: done");
  ASSERT_EQ(done.size(), 1u);
  // Log fields are compared as text, even the number and the flag.
  EXPECT_EQ(*done[0].field("rules_created"), "2");
  EXPECT_EQ(*done[0].field("create_rules"), "true");

  // The same merchant again (any letter case) learns nothing new.
  reply = ok_call("transactions_apply_categorizations",
                  R"({"args":{"createRules":true,"assignments":[{"id":"b","category":"Food & Dining"}]}})");
  EXPECT_EQ(reply.find("rulesCreated")->as_integer(), 0);
}

TEST_F(Categorization, ApplyRefusesBadBatchesWhole) {
  seed({{.id = "a", .merchant = "A"}});
  EXPECT_EQ(call("transactions_apply_categorizations", R"({"args":{"assignments":[]}})").error(),
            "invalid_input:assignments is empty");
  // Here the list is not empty, but nothing is left once the blank id is dropped, which has its
  // own message.
  EXPECT_EQ(call("transactions_apply_categorizations", R"({"args":{"assignments":[{"id":" "}]}})").error(),
            "invalid_input:no valid assignments");
  // The first assignment is valid on its own. The unknown id must refuse both, so the check that
  // follows expects no overlay for "a".
  EXPECT_EQ(call("transactions_apply_categorizations",
                 R"({"args":{"assignments":[{"id":"a","category":"X"},{"id":"missing","category":"X"}]}})")
                .error(),
            "not_found");
  EXPECT_FALSE(overlay("a").exists);
  EXPECT_TRUE(call("transactions_apply_categorizations", "{}").error().starts_with("invalid args `args`"));
}

TEST_F(Categorization, LearnedRuleNamesAreCutAt80Characters) {
  // The full name would be 78 + 3 + 8 = 89 characters. Cut at 80, it ends right after the arrow:
  // 78 letters, a space and the arrow. The limit counts characters, not bytes, because the arrow
  // alone takes three bytes in UTF-8.
  const std::string merchant(78, 'm');
  seed({{.id = "a", .merchant = merchant}});
  ok_call("transactions_apply_categorizations",
          R"({"args":{"createRules":true,"assignments":[{"id":"a","category":"Shopping"}]}})");
  const json::Value rules = ok_call("rules_list");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules.as_array()[0].find("name")->as_string(), merchant + " \u2192");
}

TEST_F(Categorization, RerunAndBackfillCommandsAnswerCounts) {
  seed({{.id = "coded", .subcategory = "LOAN_PAYMENTS_CREDIT_CARD_PAYMENT"}});
  // The backfill still answers 1 after the rerun, so the rerun has not done its work for it. A
  // second rerun finds nothing left to change and answers 0.
  EXPECT_EQ(ok_call("transactions_rerun_plaid_categorization").as_integer(), 1);
  EXPECT_EQ(ok_call("transactions_backfill_credit_card_payment_flags").as_integer(), 1);
  EXPECT_EQ(ok_call("transactions_rerun_plaid_categorization").as_integer(), 0);
}

TEST_F(Categorization, MarkAndUnmarkTransferPairs) {
  // Outflows have positive amounts and inflows negative ones. Apart from "out" itself, each other
  // row spoils or completes the pair in one way: same item, no item, removed, or a rival for the
  // same outflow.
  seed({{.id = "out", .amount_cents = 10000, .item = "item-a"},
        {.id = "in", .account = "acct-b", .amount_cents = -10000, .item = "item-b"},
        {.id = "third", .account = "acct-b", .amount_cents = -10000, .item = "item-b"},
        {.id = "same", .amount_cents = -10000, .item = "item-a"},
        {.id = "noitem", .amount_cents = -10000, .item = std::nullopt},
        {.id = "gone", .account = "acct-b", .amount_cents = -1, .item = "item-b", .removed = true}});
  // "gone" comes from a different item, so its removal is the only cause of refusal. A leg with no
  // item is refused with the same text as two legs from one item, since it cannot be shown to
  // differ.
  const struct {
    const char* out;
    const char* in;
    const char* error;
  } refusals[] = {
      {"out", "out", "invalid_input:a transfer pair must be two distinct transactions"},
      {"out", "missing", "invalid_input:transfer pair: one or both transactions not found"},
      {"out", "gone", "invalid_input:transfer pair: cannot mark removed transactions"},
      {"out", "same", "invalid_input:transfer pair: both legs must be from different Plaid items"},
      {"out", "noitem", "invalid_input:transfer pair: both legs must be from different Plaid items"},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(call("transactions_mark_transfer_pair", std::string(R"({"outflowId":")") + r.out + R"(","inflowId":")" +
                                                        r.in + "\"}")
                  .error(),
              r.error)
        << r.in;

  EXPECT_EQ(ok_call("transactions_mark_transfer_pair", R"({"outflowId":"out","inflowId":"in"})"), json::Value(nullptr));
  // Each leg names the other, so the pair can be undone starting from either side.
  EXPECT_EQ(overlay("out").partner, "in");
  EXPECT_EQ(overlay("in").partner, "out");
  EXPECT_EQ(overlay("in").excluded, 1);
  EXPECT_EQ(overlay("in").is_transfer, 1);
  // Marking the same pair again succeeds, while a new partner for a paired leg is refused until
  // the old pair is unmarked.
  EXPECT_TRUE(call("transactions_mark_transfer_pair", R"({"outflowId":"out","inflowId":"in"})").ok);
  EXPECT_EQ(call("transactions_mark_transfer_pair", R"({"outflowId":"out","inflowId":"third"})").error(),
            "invalid_input:transfer pair: out is already paired with in; unmark first");

  // Unmarking through the inflow leg has to clear the outflow leg as well.
  EXPECT_EQ(ok_call("transactions_unmark_transfer_pair", R"({"transactionId":"in"})"), json::Value(nullptr));
  for (const char* id : {"out", "in"}) {
    const auto o = overlay(id);
    EXPECT_EQ(o.is_transfer, 0) << id;
    EXPECT_FALSE(o.partner) << id;
    // Only the transfer flag and the partner are taken back; excluded keeps the 1 it got from
    // pairing.
    EXPECT_EQ(o.excluded, 1) << id;
  }

  // A row the user excluded before pairing it stays excluded once unpaired.
  with_db([](db::Connection& c) {
    return c.execute("INSERT INTO transaction_overlays (transaction_id, excluded, updated_at) "
                     "VALUES ('third', 1, '2026-01-01T00:00:00.000Z')").has_value() ? 0 : 1;
  });
  // "out" can take a new partner now that its first pair is undone. This time the unmarking starts
  // from the outflow side.
  ok_call("transactions_mark_transfer_pair", R"({"outflowId":"out","inflowId":"third"})");
  ok_call("transactions_unmark_transfer_pair", R"({"transactionId":"out"})");
  EXPECT_EQ(overlay("third").excluded, 1);
  EXPECT_EQ(overlay("third").is_transfer, 0);
  // The row is no longer paired, and unmarking it again must still succeed.
  ok_call("transactions_unmark_transfer_pair", R"({"transactionId":"third"})");
  // A row that was never paired is accepted too, and no overlay is created for it. Only an unknown
  // id is an error.
  EXPECT_TRUE(call("transactions_unmark_transfer_pair", R"({"transactionId":"noitem"})").ok);
  EXPECT_FALSE(overlay("noitem").exists);
  EXPECT_EQ(call("transactions_unmark_transfer_pair", R"({"transactionId":"missing"})").error(),
            "invalid_input:transfer unmark: transaction not found");
}

TEST_F(Categorization, TransfersOfAnotherUserAreRefused) {
  with_db([](db::Connection& c) {
    tr::Seeder s(c);
    // The item is created first, as the account needs its id, and both belong to the second user.
    // The amounts of 5 and -5 match, so ownership is what the refusal is about.
    const int64_t other = s.other_user();
    s.account("acct-x", other, s.item(other, "item-x"));
    s.txn({.id = "theirs", .account = "acct-x", .amount_cents = -5, .item = "item-x", .user = other});
    s.txn({.id = "mine", .amount_cents = 5});
    return 0;
  });
  EXPECT_EQ(call("transactions_mark_transfer_pair", R"({"outflowId":"mine","inflowId":"theirs"})").error(),
            "invalid_input:transfer pair: not owned by user");
  // Unmarking checks the owner even though the row is not paired at all.
  EXPECT_EQ(call("transactions_unmark_transfer_pair", R"({"transactionId":"theirs"})").error(),
            "invalid_input:transfer unmark: not owned by user");
}

TEST_F(Categorization, TransferSuggestionsScoreAndChooseGreedily) {
  // Only two pairs are possible. o3 is on the same day as i2 but 2 % off in amount, "same" shares
  // its item with the outflows, and "old" is more than a year away. i1 is also within two days of
  // o2, so the result depends on the best score being served first.
  seed({{.id = "o1", .amount_cents = 10000, .date = "2026-03-05", .merchant = "ONLINE TRANSFER", .item = "item-a"},
        {.id = "i1", .account = "acct-b", .amount_cents = -10000, .date = "2026-03-05", .item = "item-b"},
        {.id = "o2", .amount_cents = 10000, .date = "2026-03-03", .item = "item-a"},
        {.id = "i2", .account = "acct-b", .amount_cents = -10000, .date = "2026-03-01", .item = "item-b"},
        {.id = "o3", .amount_cents = 10200, .date = "2026-03-01", .item = "item-a"},
        {.id = "same", .amount_cents = -10000, .date = "2026-03-05", .item = "item-a"},
        {.id = "old", .account = "acct-b", .amount_cents = -10000, .date = "2025-01-01", .item = "item-b"}});
  // The day part weighs 0.30 and shrinks over a three-day window, and the amount part weighs 0.55.
  // For o2 and i2 that is 0.30 * 1/3 + 0.55 = 0.65. The same-day, exact pair reaches 0.85 from
  // these two, and the keyword on one leg brings it to 1.0.
  const json::Value pairs = ok_call("transactions_suggest_cross_institution_transfers");
  // o1-i1 (same day, keyword) takes 1.0; o2 then pairs with i2, two days apart.
  EXPECT_EQ(json::dump(pairs),
            R"([{"outflowId":"o1","inflowId":"i1","daysApart":0,"amountRatio":1.0,"score":1.0},)"
            R"({"outflowId":"o2","inflowId":"i2","daysApart":2,"amountRatio":1.0,"score":)" +
                json::format_double(0.30 * (1.0 - 2.0 / 3.0) + 0.55) + "}]");

  // A negative window is accepted but matches nothing, and 0 keeps same-day pairs. A fraction
  // fails as an argument.
  EXPECT_EQ(ok_call("transactions_suggest_cross_institution_transfers", R"({"options":{"windowDays":-1}})").size(), 0u);
  const json::Value same_day =
      ok_call("transactions_suggest_cross_institution_transfers", R"({"options":{"windowDays":0}})");
  ASSERT_EQ(same_day.size(), 1u);
  EXPECT_EQ(same_day.as_array()[0].find("outflowId")->as_string(), "o1");
  EXPECT_TRUE(call("transactions_suggest_cross_institution_transfers", R"({"options":{"windowDays":1.5}})")
                  .error()
                  .starts_with("invalid args `options`"));

  // Marked legs are not proposed again.
  ASSERT_TRUE(call("transactions_mark_transfer_pair", R"({"outflowId":"o1","inflowId":"i1"})").ok);
  // With o1 and i1 marked, the remaining pair must still be found unchanged.
  const json::Value after = ok_call("transactions_suggest_cross_institution_transfers");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after.as_array()[0].find("outflowId")->as_string(), "o2");
}

TEST(TransferScoring, AmountToleranceAtTheEdge) {
  // 10,000 out and 10,100 in: within 1 % of 10,100, but the amount part is 0.
  auto conn = tr::schema_db();
  // Calls the service directly on a fresh schema, without the fixture and its fixed clock. That is
  // why the date range is set explicitly further down.
  tr::Seeder s(conn);
  s.standard_accounts();
  // The second pair mirrors the first, with the larger amount going out. "far" shares a day with
  // "o" but differs by 200 cents, about 2 %, so it must not be paired.
  s.txn({.id = "o", .amount_cents = 10000, .date = "2026-03-01"});
  s.txn({.id = "i", .account = "acct-b", .amount_cents = -10100, .date = "2026-03-01", .item = "item-b"});
  s.txn({.id = "o2", .amount_cents = 10100, .date = "2026-02-01"});
  s.txn({.id = "i2", .account = "acct-b", .amount_cents = -10000, .date = "2026-02-01", .item = "item-b"});
  s.txn({.id = "far", .account = "acct-b", .amount_cents = -10200, .date = "2026-03-01", .item = "item-b"});
  services::categorization::SuggestCrossInstitutionTransfersOptions options;
  options.start_date = "2026-01-01";
  options.end_date = "2026-12-31";
  auto pairs = services::categorization::suggest_cross_institution_transfers(conn, 1, options);
  ASSERT_TRUE(pairs);
  // Fatal, because both entries are indexed below.
  ASSERT_EQ(pairs->size(), 2u);
  EXPECT_EQ((*pairs)[0].outflow_id, "o2");
  // The ratio is inflow over outflow: 10000 / 10100 is 0.9901, which is 0.0099 away from 1.
  // Against the 0.01 tolerance that leaves 1 - 0.99 = 0.0099 of the amount part. The small gain
  // puts this pair ahead of the other despite its earlier date.
  EXPECT_NEAR((*pairs)[0].score, 0.30 + 0.55 * 0.0099, 0.0001);
  EXPECT_EQ((*pairs)[1].outflow_id, "o");
  EXPECT_EQ((*pairs)[1].inflow_id, "i");
  // Here 10100 / 10000 is 1.01, using up the whole tolerance, so only the same-day 0.30 remains.
  // The pair is still proposed, which shows that the edge itself is included.
  EXPECT_DOUBLE_EQ((*pairs)[1].score, 0.30);
  EXPECT_DOUBLE_EQ((*pairs)[1].amount_ratio, 1.01);
  // A hit does not need a whole transfer word, so "Machine shop" counts. Either argument alone is
  // enough, and the other may be absent.
  EXPECT_TRUE(services::categorization::transfer_keyword_hit(std::string("Machine shop"), std::nullopt));
  EXPECT_TRUE(services::categorization::transfer_keyword_hit(std::nullopt, std::string("Transfer")));
  EXPECT_FALSE(services::categorization::transfer_keyword_hit(std::string("Grocer"), std::nullopt));
}
