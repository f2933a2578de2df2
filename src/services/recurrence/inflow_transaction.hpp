// A ledger transaction as the income and bill detectors read it. The amount is the
// ledger's signed amount (positive is money going out).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tobrink::services::recurrence {

struct InflowTransactionLike {
  std::string id;
  std::string date;  // "YYYY-MM-DD"
  int64_t amount_cents = 0;
  std::optional<std::string> merchant_name;
  std::optional<std::string> raw_description;
  std::string account_id;
};

}  // namespace tobrink::services::recurrence
