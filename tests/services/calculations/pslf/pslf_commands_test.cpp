#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/json/json.hpp"
#include "db/db_handle.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "support/ipc.hpp"

using tobrink::testing::PayHarness;

namespace {

constexpr const char* kEmptyInfo =
    R"({"qualifyingPayments":null,"monthlyPayment":null,"loanBalance":null,"servicer":null,"idrPlan":null,)"
    R"("employmentStart":null,"certifications":null,"slrpYears":[],"notes":null,"fersStartDate":null})";

class PslfCommands : public ::testing::Test {
 protected:
  PayHarness p;
  template <typename T>
  T column(const char* sql) {
    return p.with_conn([&](tobrink::db::Connection& c) {
      auto v = c.query_row(sql, {p.user_id}, [](const tobrink::db::Row& r) { return r.get<T>(0); });
      EXPECT_TRUE(v) << sql;
      return v ? *v : T{};
    });
  }
};

TEST_F(PslfCommands, GetBeforeAnySave) {
  auto r = p.call("pslf_info_get");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(), kEmptyInfo);
}

TEST_F(PslfCommands, SaveThenGet) {
  auto saved = p.call("pslf_info_save",
                      R"({"args":{"info":{"qualifyingPayments":84,"monthlyPayment":99.995,"loanBalance":40000,)"
                      R"("servicer":"MOHELA","idrPlan":"SAVE","employmentStart":"2018-06-01","certifications":3,)"
                      R"("slrpYears":[2024,2022,2024],"notes":"n"}}})");
  ASSERT_TRUE(saved.ok) << saved.error();
  EXPECT_TRUE(saved.value.is_null());
  EXPECT_EQ(column<int64_t>("SELECT monthly_payment_cents FROM pslf_info WHERE user_id = ?1"), 10000);
  EXPECT_DOUBLE_EQ(column<double>("SELECT monthly_payment FROM pslf_info WHERE user_id = ?1"), 99.995);
  EXPECT_EQ(column<std::string>("SELECT slrp_years FROM pslf_info WHERE user_id = ?1"), "[2022,2024]");
  auto got = p.call("pslf_info_get");
  EXPECT_EQ(got.text(),
            R"({"qualifyingPayments":84,"monthlyPayment":100.0,"loanBalance":40000.0,"servicer":"MOHELA",)"
            R"("idrPlan":"SAVE","employmentStart":"2018-06-01","certifications":3,"slrpYears":[2022,2024],"notes":"n",)"
            R"("fersStartDate":null})");
  // A save replaces every column: keys left out clear theirs.
  ASSERT_TRUE(p.call("pslf_info_save", R"({"args":{"info":{"slrpYears":[]}}})").ok);
  EXPECT_EQ(p.call("pslf_info_get").text(), kEmptyInfo);
  EXPECT_EQ(column<std::optional<std::string>>("SELECT slrp_years FROM pslf_info WHERE user_id = ?1"), std::nullopt);
}

TEST_F(PslfCommands, GetAddsTheFersStartDateTheUserGave) {
  ASSERT_TRUE(p.call("pslf_info_save", R"({"args":{"info":{"employmentStart":"2018-09-01"}}})").ok);
  const struct {
    const char* stored;
    const char* reply;
  } cases[] = {{"'2011-04-04'", R"("2011-04-04")"}, {"NULL", "null"}, {"'2011-02-30'", "null"}, {"'soon'", "null"}};
  for (const auto& c : cases) {
    p.exec(std::string("INSERT INTO user_settings (user_id, fers_start_date) VALUES (?1, ") + c.stored +
               ") ON CONFLICT(user_id) DO UPDATE SET fers_start_date = excluded.fers_start_date",
           {p.user_id});
    auto r = p.call("pslf_info_get");
    ASSERT_TRUE(r.ok) << r.error();
    EXPECT_EQ(tobrink::json::dump(*r.value.find("fersStartDate")), c.reply) << c.stored;
    EXPECT_EQ(r.value.find("employmentStart")->as_string(), "2018-09-01") << "the stored column is left as it is";
  }
  // The read-only member is not saved back.
  ASSERT_TRUE(p.call("pslf_info_save", R"({"args":{"info":{"fersStartDate":"2001-01-01"}}})").ok);
  EXPECT_EQ(column<std::optional<std::string>>("SELECT employment_start FROM pslf_info WHERE user_id = ?1"), std::nullopt);
}

TEST_F(PslfCommands, GetFallsBackToDollarsAndIgnoresBadYears) {
  p.exec("INSERT INTO pslf_info (user_id, monthly_payment, slrp_years, qualifying_payments, certifications) "
         "VALUES (?1, 123.456, 'not json', NULL, NULL)",
         {p.user_id});
  auto r = p.call("pslf_info_get");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_DOUBLE_EQ(r.value.find("monthlyPayment")->as_number(), 123.46);
  EXPECT_EQ(r.value.find("slrpYears")->size(), 0u);
  EXPECT_TRUE(r.value.find("loanBalance")->is_null());
}

TEST_F(PslfCommands, Compute) {
  auto r = p.call("pslf_compute",
                  R"({"args":{"qualifyingPayments":100,"monthlyPayment":250.5,"loanBalance":40000,"asOf":"2024-01-31T12:00:00Z"}})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(), R"({"paymentsRemaining":20,"forgivenessDate":"2025-09-30","totalPaidThroughPslf":5010.0,)"
                      R"("savingsVsPayoff":34990.0,"alreadyEligible":false})");
  tobrink::core::set_fixed_now(std::chrono::sys_days(std::chrono::year{2026} / 5 / 10));
  auto bare = p.call("pslf_compute", R"({"args":{"qualifyingPayments":120,"monthlyPayment":1,"loanBalance":1,"asOf":"2025-03-01"}})");
  tobrink::core::set_fixed_now(std::nullopt);
  EXPECT_EQ(bare.value.find("forgivenessDate")->as_string(), "2026-05-10");
  for (const char* bad : {"-1", "12.5"}) {
    auto refused = p.call("pslf_compute", std::string(R"({"args":{"qualifyingPayments":)") + bad +
                                              R"(,"monthlyPayment":1,"loanBalance":1}})");
    EXPECT_FALSE(refused.ok) << bad;
    EXPECT_EQ(refused.error().rfind("invalid args `args` for command `pslf_compute`", 0), 0u) << refused.error();
  }
}

TEST_F(PslfCommands, PrefillListsStudentLoansByName) {
  p.exec("INSERT INTO plaid_items (id, user_id, item_id, access_token) VALUES (1, ?1, 'i', 't')",
         {p.user_id});
  p.exec("INSERT INTO accounts (id, user_id, plaid_item_id, name, type, current_balance_cents) VALUES "
         "('b', ?1, 1, 'Zed loan', 'loan', 1234567), ('a', ?1, 1, 'Alpha loan', 'loan', NULL), "
         "('c', ?1, 1, 'Card', 'credit', 500)",
         {p.user_id});
  p.exec("INSERT INTO account_liabilities (account_id, type, details_json, last_synced_at) VALUES "
         "('b', 'student', '{\"loan_name\":\"Direct\",\"minimum_payment_amount\":210,"
         "\"pslf_status\":{\"payments_made\":40,\"payments_remaining\":80.5}}', '2026-01-01T00:00:00Z'), "
         "('a', 'student', 'not json', '2026-01-02T00:00:00Z'), "
         "('c', 'credit', '{}', '2026-01-03T00:00:00Z')");
  auto r = p.call("pslf_load_plaid_prefill");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(),
            R"({"loans":[{"accountId":"a","accountName":"Alpha loan","loanName":null,"loanBalanceDollars":null,)"
            R"("minimumPaymentDollars":null,"qualifyingPayments":null,"pslfPaymentsRemaining":null,)"
            R"("lastSyncedAt":"2026-01-02T00:00:00Z"},{"accountId":"b","accountName":"Zed loan","loanName":"Direct",)"
            R"("loanBalanceDollars":12345.67,"minimumPaymentDollars":210.0,"qualifyingPayments":40,)"
            R"("pslfPaymentsRemaining":null,"lastSyncedAt":"2026-01-01T00:00:00Z"}]})");
}

TEST(PslfCommandsClosed, DbNotOpen) {
  tobrink::testing::IpcHarness h;
  h.app.manage(std::make_shared<tobrink::db::DbHandle>());
  for (const char* c : {"pslf_info_get", "pslf_load_plaid_prefill"}) EXPECT_EQ(h.call(c).error(), "db_not_open") << c;
  EXPECT_EQ(h.call("pslf_info_save", R"({"args":{"info":{}}})").error(), "db_not_open");
}

}  // namespace
