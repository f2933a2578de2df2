/*
 * Runs the recurring-bill commands through the ledger IPC fixture against an open database and
 * checks their replies, reading the stored rows with SQL where a reply does not show them. Each
 * test starts from two owners with one account each and calls as the local user, so rows of user 2
 * serve to show that another owner's data is neither linked nor changed. Bills come from the
 * create command, while transactions are put straight into the ledger; a scan or a manual link
 * then joins the two through transaction_overlays. The clock and time zone are fixed before the
 * database opens and the clock is let go after each test. The last test calls the day-smoothing
 * function directly, without a database.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "services/recurrence/linking.hpp"
#include "services/transactions/ledger_ipc.hpp"
#include "support/log_capture.hpp"

using namespace tobrink;
namespace ledger = tobrink::testing::ledger;
namespace rc = tobrink::services::recurrence;

namespace {

// Now is 2026-03-15T12:00:00Z in UTC; the local user (1) owns acct-1, user 2 acct-2.
class Bills : public ledger::LedgerIpc {
 protected:
  void SetUp() override {
    // The C library takes up a changed TZ for certain only after tzset, so the two go together,
    // ahead of anything that works out a local date.
    setenv("TZ", "UTC", 1);
    tzset();
    core::set_fixed_now(core::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 15)) + std::chrono::hours(12));
    open();
    with_db([](db::Connection& c) {
      ledger::add_two_owners(c);
      return 0;
    });
  }
  // The fixed time is global to the process, so leaving it set would carry over into whatever test
  // runs next.
  void TearDown() override { core::set_fixed_now(std::nullopt); }

  // Members is raw JSON text spliced between the braces of the input object, so the caller writes
  // its own quotes and commas. A refused create is recorded as a failure but does not stop the
  // test; the id then comes back empty.
  std::string create(const std::string& members) {
    auto r = call("recurring_bills_create", R"({"input":{)" + members + "}}");
    EXPECT_TRUE(r.ok) << r.error();
    return r.ok ? r.value.find("id")->as_string() : "";
  }
  // Extra is appended to the member list, so when given it must begin with a comma. Without it the
  // bill has no expected amount or day, and the first link has nothing to smooth against.
  std::string netflix(const std::string& extra = "") {
    return create(R"("name":"Netflix","normalizedMerchant":"netflix","cadence":"monthly","amountClass":"tight")" + extra);
  }
  // The user decides the account too, which keeps owner and account consistent. The default
  // merchant is the raw "Netflix", which the scan has to bring to the bill's "netflix" before it
  // can match.
  void txn(const char* id, int64_t amount, const char* date, const char* merchant = "Netflix", int64_t user = 1) {
    with_db([&](db::Connection& c) {
      ledger::add_txn(c, {.id = id, .account = user == 1 ? "acct-1" : "acct-2", .amount_cents = amount, .date = date,
                          .user = user, .merchant = std::string(merchant)});
      return 0;
    });
  }
  json::Value get(const std::string& id) { return call("recurring_bills_get", R"({"id":")" + id + R"("})").value; }
  // Returns the integer a query yields, not only a COUNT; the link tests use it to read a flag
  // column.
  int64_t count(const char* sql, db::Params params = {}) {
    return with_db([&](db::Connection& c) { return ledger::query_i64(c, sql, params); });
  }
  tobrink::testing::Reply scan() { return call("recurring_bills_scan_and_link_unmatched"); }
};

}  // namespace

TEST_F(Bills, NormalizeAnswersWithoutADatabase) {
  {
    // The inner block drops the guard before the commands run, since a command that looks at the
    // handle needs the same lock.
    auto guard = db::lock_db_handle(*handle);
    (**guard).reset();
  }
  EXPECT_EQ(call("recurring_bills_normalize_merchant", R"({"input":"NETFLIX.COM"})").error(), "");
  EXPECT_EQ(call("recurring_bills_list").error(), "db_not_open");
}

TEST_F(Bills, CreateDefaultsValidationAndUpdateMerge) {
  // Name and merchant are both blank here, and the name is the one reported, which pins the order
  // of the checks.
  EXPECT_EQ(call("recurring_bills_create",
                 R"({"input":{"name":" ","normalizedMerchant":"","cadence":"monthly","amountClass":"tight"}})").error(),
            "invalid_input:bill name is required");
  EXPECT_EQ(call("recurring_bills_create",
                 R"({"input":{"name":"N","normalizedMerchant":" ","cadence":"monthly","amountClass":"tight"}})").error(),
            "invalid_input:normalized_merchant is required");
  // Cadence names are case-sensitive: "Monthly" is refused where "monthly" is accepted.
  EXPECT_FALSE(call("recurring_bills_create",
                    R"({"input":{"name":"N","normalizedMerchant":"n","cadence":"Monthly","amountClass":"tight"}})").ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM recurring_bills"), 0);

  // An explicit null for enabled or source counts as left out, giving true and "detected". Name
  // and merchant are stored with the outer spaces trimmed.
  auto id = create(R"("name":"  Netflix ","normalizedMerchant":" netflix ","cadence":"monthly","amountClass":"tight",)"
                   R"("enabled":null,"source":null,"accountId":"acct-1")");
  auto b = get(id);
  EXPECT_EQ(b.find("name")->as_string(), "Netflix");
  EXPECT_EQ(b.find("normalizedMerchant")->as_string(), "netflix");
  EXPECT_TRUE(b.find("enabled")->as_bool());
  EXPECT_EQ(b.find("source")->as_string(), "detected");
  EXPECT_EQ(b.find("createdAt")->as_string(), b.find("updatedAt")->as_string());
  // Pins the full set of members in the reply, so a field added to or dropped from a bill has to
  // change this number as well.
  EXPECT_EQ(b.as_object().size(), 17u);

  auto update = [&](const char* input) { return call("recurring_bills_update", R"({"id":")" + id + R"(","input":)" + input + "}"); };
  EXPECT_EQ(update(R"({"name":"  "})").error(), "invalid_input:bill name is required");
  // Null does not mean the same for each field: for the required name and cadence it keeps the
  // stored value, while for the optional accountId it clears it.
  auto u = update(R"({"name":null,"accountId":null,"cadence":null})");
  ASSERT_TRUE(u.ok) << u.error();
  EXPECT_EQ(u.value.find("name")->as_string(), "Netflix");
  EXPECT_EQ(u.value.find("cadence")->as_string(), "monthly");
  EXPECT_TRUE(u.value.find("accountId")->is_null());
  EXPECT_EQ(call("recurring_bills_update", R"({"id":"bill_none","input":{}})").error(), "not_found");
  EXPECT_EQ(call("recurring_bills_classify_status", R"({"args":{"billId":")" + id + R"("}})").text(),
            R"({"billId":")" + id + R"(","status":"pending"})");
  EXPECT_EQ(call("recurring_bills_classify_status", R"({"args":{"billId":"bill_none"}})").error(), "not_found");
}

TEST_F(Bills, UnknownStoredCadenceFailsTheListAndHidesTheBill) {
  auto id = netflix();
  // Written with SQL because create refuses this spelling. One such row fails the whole list,
  // whereas get answers as if the bill did not exist.
  with_db([&](db::Connection& c) { return c.execute("UPDATE recurring_bills SET cadence = 'Monthly'").value(); });
  // The capture has to exist before the call whose log entry it is to hold.
  tobrink::testing::LogCapture logs;
  EXPECT_EQ(call("recurring_bills_list").error(), "internal_error");
  const auto* e = logs.find("recurring_bills_list: query failed");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(*e->field("error"), "unknown cadence: Monthly");
  EXPECT_EQ(call("recurring_bills_get", R"({"id":")" + id + R"("})").error(), "not_found");
}

TEST_F(Bills, ListFillsAMissingCategoryFromLinkedTransactions) {
  auto id = netflix();
  with_db([&](db::Connection& c) {
    const char* cats[] = {"Streaming", "Streaming", "Video", "Video"};
    const char* dates[] = {"2026-01-01", "2026-01-02", "2026-01-03", "2026-01-04"};
    for (int i = 0; i < 4; ++i) {
      const std::string tid = "c" + std::to_string(i);
      ledger::add_txn(c, {.id = tid, .date = dates[i], .plaid_category = std::string(cats[i])});
      // The overlay rows are inserted directly, so the link command's updates to the bill itself
      // do not take place.
      ledger::check(c.execute("INSERT INTO transaction_overlays (transaction_id, recurring_bill_id, updated_at) VALUES "
                              "(?1, ?2, 't')", {tid, id}), "link");
    }
    return 0;
  });
  // The counts tie at two each, and the answer is Video, the category with the later dates.
  EXPECT_EQ(call("recurring_bills_list").value.as_array()[0].find("category")->as_string(), "Video");
  // The category is filled in only for the list's reply; get still shows the bill without one.
  EXPECT_TRUE(get(id).find("category")->is_null());
}

TEST_F(Bills, AutomaticLinkSmoothsTheExpectedAmount) {
  auto id = netflix(R"(,"expectedAmountCents":10000,"expectedDayOfMonth":1)");
  txn("t1", 10'500, "2026-03-01");
  txn("foreign", 10'500, "2026-03-01", "Netflix", 2);
  EXPECT_EQ(scan().text(), R"({"linked":1})");
  auto b = get(id);
  // The expected amount moves three tenths of the way to the payment: 0.7 * 10000 + 0.3 * 10500 =
  // 10150. The last matched amount keeps the payment's own 10500.
  EXPECT_EQ(b.find("expectedAmountCents")->as_integer(), 10'150);
  EXPECT_EQ(b.find("lastMatchedDate")->as_string(), "2026-03-01");
  EXPECT_EQ(b.find("lastMatchedAmountCents")->as_integer(), 10'500);
  EXPECT_EQ(b.find("expectedDayOfMonth")->as_integer(), 1);
  // Nothing is left to link: t1 already has its bill, and the other owner's payment stays out of
  // reach though merchant, amount and date are the same.
  EXPECT_EQ(scan().text(), R"({"linked":0})");
}

TEST_F(Bills, UnlinkedTransactionsStayUnlinkedUntilAManualLink) {
  auto id = netflix(R"(,"expectedDayOfMonth":1)");
  txn("t1", 1'000, "2026-03-01");
  EXPECT_EQ(scan().text(), R"({"linked":1})");
  EXPECT_TRUE(call("recurring_bills_unlink_transaction", R"({"transactionId":"t1"})").ok);
  EXPECT_EQ(scan().text(), R"({"linked":0})");
  // Unlinking keeps the overlay row and marks it. Without the mark the next scan would match t1
  // again and undo the user's choice.
  EXPECT_EQ(count("SELECT bill_link_cleared FROM transaction_overlays WHERE transaction_id = 't1'"), 1);

  // A manual link overrides the mark and resets it to 0. The accountId "x" is not the
  // transaction's account, yet the link is accepted.
  auto link = call("recurring_bills_link_transaction",
                   R"({"billId":")" + id + R"(","transaction":{"id":"t1","accountId":"x","amountCents":1,"date":"2026-03-01"}})");
  ASSERT_TRUE(link.ok) << link.error();
  EXPECT_EQ(count("SELECT bill_link_cleared FROM transaction_overlays WHERE transaction_id = 't1' AND recurring_bill_id = ?1",
                  {id}),
            0);
  txn("foreign", 1'000, "2026-03-01", "Netflix", 2);
  // Here the account given is the right one, so the refusal comes from who owns the transaction.
  const std::string foreign = R"({"id":"foreign","accountId":"acct-2","amountCents":1,"date":"2026-03-01"})";
  EXPECT_EQ(call("recurring_bills_link_transaction", R"({"billId":")" + id + R"(","transaction":)" + foreign + "}").error(),
            "not_found");
  EXPECT_EQ(call("recurring_bills_unlink_transaction", R"({"transactionId":"foreign"})").error(), "not_found");
}

TEST_F(Bills, ManualLinkTakesTheLedgersFigures) {
  auto id = netflix();
  txn("t1", 5'000, "2026-03-01");
  // The page's amount and date are not the transaction's.
  auto link = call("recurring_bills_link_transaction",
                   R"({"billId":")" + id + R"(","transaction":{"id":"t1","accountId":"a","amountCents":1,"date":"2099-12-31"}})");
  ASSERT_TRUE(link.ok) << link.error();
  auto b = get(id);
  EXPECT_EQ(b.find("lastMatchedDate")->as_string(), "2026-03-01");
  EXPECT_EQ(b.find("lastMatchedAmountCents")->as_integer(), 5'000);
  EXPECT_EQ(b.find("expectedAmountCents")->as_integer(), 5'000);

  // An older payment linked by hand resets only the expected amount.
  txn("t0", 4'000, "2026-02-01");
  call("recurring_bills_link_transaction",
       R"({"billId":")" + id + R"(","transaction":{"id":"t0","accountId":"a","amountCents":1,"date":"2026-02-01"}})");
  b = get(id);
  EXPECT_EQ(b.find("lastMatchedDate")->as_string(), "2026-03-01");
  // A manual link replaces the expected amount outright; smoothing would have given 0.7 * 5000 +
  // 0.3 * 4000 = 4700. The last match stays at March because t0 is older.
  EXPECT_EQ(b.find("expectedAmountCents")->as_integer(), 4'000);
}

TEST_F(Bills, SeedsAreJudgedAgainstTheBillAsItStands) {
  txn("newer", 2'000, "2026-03-01");
  txn("older", 1'000, "2026-02-01");
  txn("foreign", 1'000, "2026-02-15", "Netflix", 2);
  auto r = call("recurring_bills_create",
                R"({"input":{"name":"Netflix","normalizedMerchant":"netflix","cadence":"monthly","amountClass":"tight",)"
                R"("seedTransactionIds":["newer","older","foreign","missing"]}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.value.find("lastMatchedDate")->as_string(), "2026-03-01");
  // Both seeds act like manual links in list order: 2000 is set first and then replaced by 1000,
  // while the last matched date does not go back.
  EXPECT_EQ(r.value.find("expectedAmountCents")->as_integer(), 1'000);
  // The other owner's seed and the unknown id are passed over without failing the create, leaving
  // two links.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_overlays WHERE recurring_bill_id IS NOT NULL"), 2);
}

TEST_F(Bills, DeleteUnlinksAndDropsSkips) {
  auto id = netflix();
  for (const char* t : {"a", "b", "c"}) {
    txn(t, 1'000, "2026-03-01");
    call("recurring_bills_link_transaction",
         R"({"billId":")" + id + R"(","transaction":{"id":")" + t + R"(","accountId":"acct-1","amountCents":1000,"date":"2026-03-01"}})");
  }
  EXPECT_TRUE(call("recurring_bills_skip_for_month", R"({"billId":")" + id + R"(","yearMonth":"2026-04","dayOfMonth":0})").ok);
  // The reply is the number of transactions unlinked, not of bills deleted. Deleting again finds
  // nothing and answers 0 rather than an error.
  EXPECT_EQ(call("recurring_bills_delete", R"({"id":")" + id + R"("})").text(), "3");
  EXPECT_EQ(count("SELECT COUNT(*) FROM recurring_bills"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_overlays WHERE recurring_bill_id IS NOT NULL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM recurring_bill_occurrence_skips"), 0);
  EXPECT_EQ(call("recurring_bills_delete", R"({"id":")" + id + R"("})").text(), "0");
}

TEST_F(Bills, DismissedPayeesAndMonthSkips) {
  const char* key = R"({"normalizedMerchant":"acme"})";
  EXPECT_TRUE(call("recurring_bills_dismiss_signature", key).ok);
  EXPECT_TRUE(call("recurring_bills_dismiss_signature", key).ok);
  // Dismissing the same payee twice succeeds both times and leaves one entry.
  EXPECT_EQ(call("recurring_bills_list_dismissed").value.as_array().size(), 1u);
  EXPECT_EQ(call("recurring_bills_undismiss_signature", key).text(), "true");
  EXPECT_EQ(call("recurring_bills_undismiss_signature", key).text(), "false");

  auto id = netflix();
  // The day is passed as text and spliced in as a JSON number, which lets the same helper send
  // values out of range.
  auto skip = [&](const std::string& bill, const char* month, const char* day) {
    return call("recurring_bills_skip_for_month",
                R"({"billId":")" + bill + R"(","yearMonth":")" + month + R"(","dayOfMonth":)" + day + "}");
  };
  EXPECT_TRUE(skip(id, "2026-04", "15").ok);
  EXPECT_TRUE(skip(id, "2026-04", "15").ok);
  EXPECT_TRUE(skip(id, "2026-04", "0").ok);
  // The repeated skip of day 15 is stored once. Day 0 is an entry of its own, listed first though
  // it was added last.
  EXPECT_EQ(call("recurring_bills_skips_for_month", R"({"yearMonth":"2026-04"})").text(),
            R"([{"billId":")" + id + R"(","dayOfMonth":0},{"billId":")" + id + R"(","dayOfMonth":15}])");
  const std::string unskip = R"({"billId":")" + id + R"(","yearMonth":"2026-04","dayOfMonth":15})";
  // Unskipping removes only the day named and replies with the number of rows removed, so a second
  // call gives 0.
  EXPECT_EQ(call("recurring_bills_unskip_for_month", unskip).text(), "1");
  EXPECT_EQ(call("recurring_bills_unskip_for_month", unskip).text(), "0");
  EXPECT_EQ(call("recurring_bills_skips_for_month", R"({"yearMonth":"2026-05"})").text(), "[]");

  // Commands act for the local user, so a bill of user 2 has to be inserted with SQL.
  with_db([](db::Connection& c) {
    return c.execute("INSERT INTO recurring_bills (id, user_id, name, normalized_merchant, cadence, created_at, "
                     "updated_at) VALUES ('bill_theirs', 2, 'X', 'x', 'monthly', 't', 't')").value();
  });
  EXPECT_EQ(skip("bill_theirs", "2026-04", "0").error(), "not_found");
  EXPECT_EQ(skip("bill_none", "2026-04", "0").error(), "not_found");
  EXPECT_EQ(skip(id, "2026-4", "0").error(), "invalid_input:yearMonth must be YYYY-MM");
  EXPECT_EQ(skip(id, "2026-13", "0").error(), "invalid_input:yearMonth must be YYYY-MM");
  EXPECT_EQ(skip(id, "2026-04", "32").error(), "invalid_input:dayOfMonth must be in [0, 31]");
  EXPECT_EQ(skip(id, "2026-04", "-1").error(), "invalid_input:dayOfMonth must be in [0, 31]");
}

TEST_F(Bills, FindMatchesAndDetection) {
  EXPECT_EQ(call("recurring_bills_find_matches", R"({"args":{"transactions":[]}})").text(), R"({"results":[]})");
  EXPECT_EQ(call("recurring_bills_detect_suggestions").text(), R"({"suggestions":[],"totalDetected":0})");
  // The payments are 30 days apart each time, 4 January to 3 February to 5 March, with the same
  // amount, which is enough for a monthly suggestion.
  txn("p1", 1'500, "2026-01-04", "Acme Power");
  txn("p2", 1'500, "2026-02-03", "Acme Power");
  txn("p3", 1'500, "2026-03-05", "Acme Power");
  auto d = call("recurring_bills_detect_suggestions");
  ASSERT_TRUE(d.ok) << d.error();
  ASSERT_EQ(d.value.find("suggestions")->as_array().size(), 1u);
  const auto& s = d.value.find("suggestions")->as_array()[0];
  EXPECT_EQ(s.find("cadence")->as_string(), "monthly");
  EXPECT_EQ(s.find("confidence")->as_double(), 0.6);

  // The bill takes the merchant key from the suggestion itself, so the two are sure to agree
  // whatever the normalizing does.
  create(R"("name":"Power","normalizedMerchant":")" + s.find("normalizedMerchant")->as_string() +
         R"(","cadence":"monthly","amountClass":"fixed","enabled":false)");
  // Even a disabled bill keeps its payee from being suggested again. The pattern still counts in
  // totalDetected, which is taken before such payees are left out.
  EXPECT_EQ(call("recurring_bills_detect_suggestions").text(), R"({"suggestions":[],"totalDetected":1})");
  auto found = call("recurring_bills_find_match",
                    R"({"args":{"transaction":{"id":"p3","accountId":"acct-1","amountCents":1500,"date":"2026-03-05","merchantName":"Acme Power"}}})");
  EXPECT_EQ(found.text(), R"({"bill":null,"amountVaried":false})");  // the bill is disabled
}

TEST(BillLinking, ExpectedDaySmoothingGoesRoundTheMonthEnd) {
  // The first argument is the day held so far, the second the day of the new payment. A plain
  // weighted mean would give 0.7 * 31 + 0.3 * 1 = 22, mid-month, for two days that are neighbours.
  EXPECT_EQ(rc::smoothed_expected_day(31, 1), 31);
  EXPECT_EQ(rc::smoothed_expected_day(1, 31), 1);
  // Away from the month end it is the same weighting as for amounts: 0.7 * 10 + 0.3 * 20 = 13.
  EXPECT_EQ(rc::smoothed_expected_day(10, 20), 13);
  // With no day held yet, the payment's day is taken as it is.
  EXPECT_EQ(rc::smoothed_expected_day(std::nullopt, 7), 7);
  // Day 28 is nearer to day 1 going backwards, so the result moves back over the month's start; a
  // plain mean would give about 9.
  EXPECT_EQ(rc::smoothed_expected_day(1, 28), 30);  // 0 is the last day of the month before
}
