// Two bank exports imported from files (both under the one import pseudo-item) whose
// rows are the two legs of a transfer between the user's accounts: proposed, marked
// and then left out of the spending figures.
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "services/csv_import/import_db.hpp"

using namespace tobrink;
using tobrink::testing::Reply;
using tobrink::testing::csv::ImportIpc;

namespace {

constexpr const char* kSameItem = "invalid_input:transfer pair: both legs must be from different Plaid items";

class ImportedTransfer : public ImportIpc {
 protected:
  void SetUp() override {
    open();
    ASSERT_TRUE(import("Date,Description,Debit,Credit\n"
                       "2026-03-02,Transfer to SAV,500.00,\n"
                       "2026-03-03,Corner Grocer,42.10,\n"
                       "2026-03-04,Grocer refund,,42.10\n",
                       "Checking")
                    .ok);
    ASSERT_TRUE(import("Date,Description,Debit,Credit\n2026-03-02,Transfer from CHK,,500.00\n", "Savings").ok);
  }

  std::string id_of(const std::string& merchant) {
    return with_db([&](db::Connection& c) {
      auto v = c.query_row("SELECT id FROM transactions_raw WHERE merchant_name = ?1", {merchant},
                           [](const db::Row& r) { return r.get_text(0); });
      if (!v) throw std::runtime_error(merchant + ": " + v.error().message);
      return *v;
    });
  }

  Reply mark(const std::string& out, const std::string& in) {
    return h.call("transactions_mark_transfer_pair", R"({"outflowId":")" + out + R"(","inflowId":")" + in + "\"}");
  }

  double march_spend() {
    auto r = h.call("trends_summary", R"({"args":{"startDate":"2026-03-01","endDate":"2026-03-31"}})");
    EXPECT_TRUE(r.ok) << r.error();
    return r.value.find("totalSpend")->as_double();
  }

  std::size_t march_rows() {
    auto r = h.call("transactions_list", R"({"filter":{"startDate":"2026-03-01","endDate":"2026-03-31"}})");
    EXPECT_TRUE(r.ok) << r.error();
    return r.value.size();
  }
};

}  // namespace

TEST_F(ImportedTransfer, LegsOfTwoImportedAccountsPairAndLeaveTheFigures) {
  ASSERT_EQ(count("SELECT COUNT(DISTINCT plaid_item_id) FROM accounts"), 1);
  const std::string out = id_of("Transfer to SAV");
  const std::string in = id_of("Transfer from CHK");
  EXPECT_DOUBLE_EQ(march_spend(), 542.10);

  auto suggested = h.call("transactions_suggest_cross_institution_transfers",
                          R"({"options":{"startDate":"2026-03-01","endDate":"2026-03-31"}})");
  ASSERT_TRUE(suggested.ok) << suggested.error();
  // The grocer's refund is in the same account as its purchase: no transfer.
  ASSERT_EQ(suggested.value.size(), 1u);
  EXPECT_EQ(suggested.value.as_array()[0].find("outflowId")->as_string(), out);
  EXPECT_EQ(suggested.value.as_array()[0].find("inflowId")->as_string(), in);

  const Reply marked = mark(out, in);
  ASSERT_TRUE(marked.ok) << marked.error();
  EXPECT_DOUBLE_EQ(march_spend(), 42.10);
  EXPECT_EQ(march_rows(), 2u);
}

TEST_F(ImportedTransfer, TwoRowsOfOneImportedAccountAreNoTransfer) {
  EXPECT_EQ(mark(id_of("Corner Grocer"), id_of("Grocer refund")).error(), kSameItem);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_overlays WHERE is_transfer = 1"), 0);
}
