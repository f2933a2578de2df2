// A ledger transaction as the income and bill detectors read it. The amount is the
// ledger's signed amount (positive is money going out). On the wire (the income
// detection's transactions) its keys are snake_case, unlike the other records.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/read.hpp"

namespace tobrink::services::recurrence {

struct InflowTransactionLike {
  std::string id;
  std::string date;  // "YYYY-MM-DD"
  int64_t amount_cents = 0;
  std::optional<std::string> merchant_name;
  std::optional<std::string> raw_description;
  std::string account_id;
};

// id, date, amount_cents, account_id required; merchant_name, raw_description optional.
json::Status from_json(json::Input in, InflowTransactionLike& out);

}  // namespace tobrink::services::recurrence
