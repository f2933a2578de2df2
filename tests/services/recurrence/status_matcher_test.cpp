/*
 * Pins how a recurring bill is classified by age and amount, and how a transaction finds the bill
 * it pays. The builders at, bill and txn supply a fixed time, a minimal bill and a minimal
 * payment, and each test then changes just the fields it is about. Status is judged by the time
 * since the last matched date against the cadence period; matching needs payee, account, amount
 * and due date to agree, and the nearest due date decides between several bills.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/json/json.hpp"
#include "services/recurrence/matcher.hpp"
#include "services/recurrence/status.hpp"

using namespace tobrink;
namespace rc = tobrink::services::recurrence;
using rc::BillStatus;
using rc::RecurrenceCadence;

namespace {

using std::chrono::milliseconds;

// Midnight UTC of the day plus an offset, which lets a test step just past a band's edge.
core::TimePoint at(int y, unsigned m, unsigned d, milliseconds extra = {}) {
  return core::TimePoint(std::chrono::sys_days(std::chrono::year(y) / m / d)) + extra;
}

// Amount, account and day of month are left unset, so a test that sets one of them sees the effect
// of that one alone. The payee key is already normalized, while txn carries the merchant as
// displayed.
rc::RecurringBill bill(RecurrenceCadence cadence, std::optional<std::string> last = std::nullopt) {
  rc::RecurringBill b;
  b.id = "bill_1";
  b.name = "Netflix";
  b.normalized_merchant = "netflix";
  b.cadence = cadence;
  b.last_matched_date = std::move(last);
  return b;
}

rc::BillMatchTransaction txn(std::string date, int64_t amount = 1'000, std::optional<std::string> merchant = "Netflix",
                             std::string account = "acct-a") {
  return {"t1", std::move(account), amount, std::move(date), std::move(merchant), std::nullopt};
}

}  // namespace

TEST(BillStatus, MonthlyBandsAtTheirEdges) {
  auto b = bill(RecurrenceCadence::monthly, "2026-01-01");
  // The period is 30 days and the grace 7: 2026-01-01 plus 37 days is midnight of 2026-02-07, and
  // that instant is still on time.
  EXPECT_EQ(rc::classify_bill_status(b, at(2026, 2, 7)), BillStatus::on_time);
  EXPECT_EQ(rc::classify_bill_status(b, at(2026, 2, 7, milliseconds(1000))), BillStatus::overdue);
  // Two whole periods, 60 days after 2026-01-01. The edge itself is overdue; one millisecond later
  // the bill counts as stopped.
  EXPECT_EQ(rc::classify_bill_status(b, at(2026, 3, 2)), BillStatus::overdue);
  EXPECT_EQ(rc::classify_bill_status(b, at(2026, 3, 2, milliseconds(1))), BillStatus::stopped);
  // The same status has two spellings, one for each kind of output, and they must not be merged.
  EXPECT_EQ(rc::bill_status_command_text(rc::classify_bill_status(b, at(2026, 2, 7))), "ontime");
  EXPECT_EQ(rc::bill_status_context_text(BillStatus::on_time), "on_time");
  // Before the last match: never late.
  EXPECT_EQ(rc::classify_bill_status(b, at(2025, 6, 1)), BillStatus::on_time);
}

// Days outside the clock's nanosecond range (about 1678–2262) still classify.
TEST(BillStatus, LastMatchedDaysCenturiesAway) {
  // If the elapsed time wrapped around, its sign could flip and swap these two answers: a last
  // match far ahead is on time, one far behind is stopped.
  EXPECT_EQ(rc::classify_bill_status(bill(RecurrenceCadence::monthly, "9999-12-31"), at(2026, 3, 1)), BillStatus::on_time);
  EXPECT_EQ(rc::classify_bill_status(bill(RecurrenceCadence::monthly, "1200-01-01"), at(2026, 3, 1)), BillStatus::stopped);
}

TEST(BillStatus, PeriodsGraceAndAmounts) {
  // Half a day keeps the checks off the band edges: 10.5 days is past a week and its grace but
  // under two weeks, and 14.5 days is past both weeks.
  const auto half = milliseconds(12 * 3600 * 1000);
  auto weekly = bill(RecurrenceCadence::weekly, "2026-01-01");
  EXPECT_EQ(rc::classify_bill_status(weekly, at(2026, 1, 11, half)), BillStatus::overdue);
  EXPECT_EQ(rc::classify_bill_status(weekly, at(2026, 1, 15, half)), BillStatus::stopped);

  auto custom = bill(RecurrenceCadence::custom, "2026-01-01");
  custom.cadence_custom_days = 5;
  // Two periods of 5 days are 10, so 10.5 days is already stopped, where the weekly bill was only
  // overdue.
  EXPECT_EQ(rc::classify_bill_status(custom, at(2026, 1, 11, half)), BillStatus::stopped);
  // A custom length out of range is not an error: it falls back to 30 days. 3650 is still accepted
  // as given.
  for (int64_t days : {0, 4000}) {
    custom.cadence_custom_days = days;
    EXPECT_EQ(rc::cadence_period_days(custom), 30) << days;
  }
  custom.cadence_custom_days = 3650;
  EXPECT_EQ(rc::cadence_period_days(custom), 3650);

  // One day after the last match the timing is on time, so only the amount can change the answer.
  // Against 10,000 expected, 11,000 is exactly 10% over and passes; 11,001 does not.
  auto tight = bill(RecurrenceCadence::monthly, "2026-01-01");
  tight.expected_amount_cents = 10'000;
  tight.last_matched_amount_cents = 11'000;
  EXPECT_EQ(rc::classify_bill_status(tight, at(2026, 1, 2)), BillStatus::on_time);
  tight.last_matched_amount_cents = 11'001;
  EXPECT_EQ(rc::classify_bill_status(tight, at(2026, 1, 2)), BillStatus::amount_varied);
  // The loose class lets the same 11,001 through.
  tight.amount_class = rc::AmountClass::loose;
  EXPECT_EQ(rc::classify_bill_status(tight, at(2026, 1, 2)), BillStatus::on_time);

  // Without a usable last date the answer does not depend on the time, so none is passed. Month 13
  // does not parse and counts as never matched.
  EXPECT_EQ(rc::classify_bill_status(bill(RecurrenceCadence::monthly)), BillStatus::pending);
  EXPECT_EQ(rc::classify_bill_status(bill(RecurrenceCadence::monthly, "2026-13-01")), BillStatus::pending);
}

TEST(BillStatus, SummaryKeepsEnabledBillsInOrder) {
  auto a = bill(RecurrenceCadence::monthly, "2026-01-01");
  a.id = "a";
  auto off = a;
  off.id = "off";
  off.enabled = false;
  auto p = bill(RecurrenceCadence::monthly);
  p.id = "p";
  auto out = rc::summarize_bills_with_status({a, off, p}, at(2026, 2, 10));
  ASSERT_EQ(out.size(), 2u);
  // On 2026-02-10 the first bill is 40 days past its last match, which is overdue, yet its status
  // reads "active". lastExpectedAt carries the last matched date itself, and a bill with no
  // expected amount gets an average of 0 but a null latest amount.
  EXPECT_EQ(json::dump(json::to_value(out)),
            R"([{"id":"a","description":"Netflix","status":"active","lastExpectedAt":"2026-01-01","averageAmountCents":0,"latestAmountCents":null},)"
            R"({"id":"p","description":"Netflix","status":"pending","lastExpectedAt":null,"averageAmountCents":0,"latestAmountCents":null}])");
}

TEST(BillMatcher, PayeeKeys) {
  EXPECT_TRUE(rc::payee_keys_match("netflix com", "netflix"));
  EXPECT_TRUE(rc::payee_keys_match("netflix", "netflix com"));
  EXPECT_TRUE(rc::payee_keys_match("netflix", "netflix"));
  // One key may extend the other only by a whole word, so the space matters.
  EXPECT_FALSE(rc::payee_keys_match("netflixcom", "netflix"));
  // If empty keys matched, a transaction without a payee would fit a bill without one.
  EXPECT_FALSE(rc::payee_keys_match("", ""));
}

TEST(BillMatcher, AmountPayeeAccountAndDisabledBills) {
  auto b = bill(RecurrenceCadence::quarterly);  // never matched: any date fits
  EXPECT_TRUE(rc::find_bill_for_transaction(txn("2026-03-05"), {b}));
  EXPECT_FALSE(rc::find_bill_for_transaction(txn("2026-03-05", 0), {b}));
  EXPECT_FALSE(rc::find_bill_for_transaction(txn("2026-03-05", -5), {b}));
  EXPECT_FALSE(rc::find_bill_for_transaction(txn("03/05/2026"), {b}));
  auto empty_merchant = txn("2026-03-05", 1'000, "");
  // A merchant that is present but empty is final; the description is not tried instead.
  empty_merchant.raw_description = "NETFLIX";
  EXPECT_FALSE(rc::find_bill_for_transaction(empty_merchant, {b}));

  auto tied = b;
  // A bill with an account takes payments from that account alone; one without takes them from
  // any.
  tied.account_id = "acct-a";
  EXPECT_TRUE(rc::find_bill_for_transaction(txn("2026-03-05"), {tied}));
  EXPECT_FALSE(rc::find_bill_for_transaction(txn("2026-03-05", 1'000, "Netflix", "acct-b"), {tied}));
  auto off = b;
  off.enabled = false;
  EXPECT_FALSE(rc::find_bill_for_transaction(txn("2026-03-05"), {off}));

  // 7,000 is 2,000 over 5,000, or 40%: accepted but flagged as varied. One cent more is refused
  // even for the variable class.
  b.expected_amount_cents = 5'000;
  auto accepted = rc::find_bill_for_transaction(txn("2026-03-05", 7'000), {b});
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(accepted->amount_varied);
  b.amount_class = rc::AmountClass::variable;
  EXPECT_FALSE(rc::find_bill_for_transaction(txn("2026-03-05", 7'001), {b}));
}

TEST(BillMatcher, DueDates) {
  struct Case {
    RecurrenceCadence cadence;
    std::optional<int64_t> day;
    std::optional<std::string> last;
    const char* date;
    bool matches;
  };
  // A payment may fall up to five days from the due date, on either side of a month's end. Days of
  // the month are clamped to ones that exist: 31 becomes February 28, and 0 and -3 become 1.
  // Without a day, only one period past the last match counts: weekly from 2026-01-01 is due
  // 2026-01-08, so 2026-01-14 misses by six days although a second week would end the day after.
  // An unreadable last date matches nothing.
  const Case cases[] = {
      {RecurrenceCadence::monthly, 31, std::nullopt, "2026-03-01", true},  // 2026-02-28, one day
      {RecurrenceCadence::monthly, 0, std::nullopt, "2026-03-06", true},   // day 1, five days
      {RecurrenceCadence::monthly, -3, std::nullopt, "2026-03-07", false},
      {RecurrenceCadence::monthly, 15, std::nullopt, "2026-03-25", false},
      {RecurrenceCadence::monthly, 28, std::nullopt, "2026-01-02", true},  // December 28 of the year before
      {RecurrenceCadence::weekly, std::nullopt, "2026-01-01", "2026-01-13", true},
      {RecurrenceCadence::weekly, std::nullopt, "2026-01-01", "2026-01-14", false},
      {RecurrenceCadence::monthly, std::nullopt, "2026-01-01", "2026-02-05", true},  // last + 30
      {RecurrenceCadence::monthly, std::nullopt, "bad", "2026-02-05", false},
  };
  for (const auto& c : cases) {
    auto b = bill(c.cadence, c.last);
    b.expected_day_of_month = c.day;
    EXPECT_EQ(rc::find_bill_for_transaction(txn(c.date), {b}).has_value(), c.matches) << c.date;
  }
}

TEST(BillMatcher, NearestBillWinsAndTheFirstOnATie) {
  auto far = bill(RecurrenceCadence::monthly, "2026-01-01");  // due 2026-01-31
  far.id = "far";
  auto near = far;
  near.id = "near";
  near.last_matched_date = "2026-01-03";  // due 2026-02-02
  // Both bills are within five days, at distances 2 and 0, and the nearer one is listed second, so
  // list order cannot explain the result.
  auto m = rc::find_bill_for_transaction(txn("2026-02-02"), {far, near});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->bill.id, "near");
  auto twin = near;
  twin.id = "twin";
  // At equal distance the caller's order decides.
  EXPECT_EQ(rc::find_bill_for_transaction(txn("2026-02-02"), {near, twin})->bill.id, "near");
  // No match still writes both keys.
  EXPECT_EQ(json::dump(rc::bill_match_json(std::nullopt)), R"({"bill":null,"amountVaried":false})");
}
