// Today's net worth follows the accounts the user adds by import and switches in or
// out of totals the same day, as it follows a bank sync.
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "services/csv_import/import_db.hpp"

using namespace tobrink;
using tobrink::testing::csv::ImportIpc;

namespace {

class ImportedNetWorth : public ImportIpc {
 protected:
  double latest_total() {
    auto r = h.call("net_worth_latest");
    EXPECT_TRUE(r.ok) << r.error();
    return r.value.find("total")->as_double();
  }
  std::string imported(const std::string& csv, const std::string& label) {
    auto r = import(csv, label);
    EXPECT_TRUE(r.ok) << r.error();
    return r.ok ? r.value.find("accountId")->as_string() : "";
  }
};

}  // namespace

TEST_F(ImportedNetWorth, TodaysSnapshotFollowsImportsAndInclusion) {
  open();
  imported("Date,Description,Amount,Balance\n2026-03-02,Grocer,-40.00,5000.00\n2026-03-01,Pay,100.00,5040.00\n",
           "Checking");
  ASSERT_TRUE(h.call("net_worth_ensure_todays").ok);
  EXPECT_DOUBLE_EQ(latest_total(), 5000.0);

  const std::string savings =
      imported("Date,Description,Amount,Balance\n2026-03-02,Interest,4.00,10500.00\n2026-03-01,Deposit,96.00,10496.00\n",
               "Savings");
  EXPECT_DOUBLE_EQ(latest_total(), 15500.0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM net_worth_snapshots"), 1);

  ASSERT_TRUE(h.call("accounts_set_included", R"({"accountId":")" + savings + R"(","included":false})").ok);
  EXPECT_DOUBLE_EQ(latest_total(), 5000.0);
  ASSERT_TRUE(h.call("accounts_set_item_included", R"({"plaidItemId":1,"included":true})").ok);
  EXPECT_DOUBLE_EQ(latest_total(), 15500.0);
  // Every account out of totals: today's figure drops to nothing rather than staying.
  ASSERT_TRUE(h.call("accounts_set_item_included", R"({"plaidItemId":1,"included":false})").ok);
  EXPECT_DOUBLE_EQ(latest_total(), 0.0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM net_worth_snapshots"), 1);
}
