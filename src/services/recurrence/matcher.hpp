// Which recurring bill, if any, one outgoing transaction pays: the payee key must
// agree with the bill's, the account when the bill names one, the date within five
// days of when the bill was due and the amount within 2,000 cents of the expected
// one. Pure computations over values; safe on any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "services/recurrence/bill.hpp"

namespace tobrink::services::recurrence {

inline constexpr int64_t kMatchDateWindowDays = 5;
inline constexpr int64_t kMatchAmountWindowCents = 2'000;

// A transaction as the matcher sees it; amount_cents positive is money going out.
struct BillMatchTransaction {
  std::string id;
  std::string account_id;
  int64_t amount_cents = 0;
  std::string date;
  std::optional<std::string> merchant_name;
  std::optional<std::string> raw_description;
};

json::Status from_json(json::Input in, BillMatchTransaction& out);

struct BillMatch {
  RecurringBill bill;
  bool amount_varied = false;
};

// {"bill": <bill or null>, "amountVaried": <flag>}.
json::Value bill_match_json(const std::optional<BillMatch>& match);

// Equal keys, or one is the other followed by a space and more; never for an empty key.
bool payee_keys_match(std::string_view a, std::string_view b);

// |amount − expected| / expected above the amount class's tolerance (expected > 0).
bool bill_amount_varied(int64_t amount_cents, const RecurringBill& bill);

// The nearest enabled bill that accepts the transaction (the first on equal
// distance), or none.
std::optional<BillMatch> find_bill_for_transaction(const BillMatchTransaction& txn,
                                                   const std::vector<RecurringBill>& bills);

}  // namespace tobrink::services::recurrence
