// Credit-card bill payments. is_card_payment recognises one from its category texts
// and fixed description patterns (pure, any thread; the budget matcher calls it
// too). flag_credit_card_payment marks recognised transactions in the overlay layer
// as "Credit Card Payment", excluded and a transfer; the backfill first takes such
// flags off transactions no longer recognised, then flags all of them again. No
// pass changes an overlay the user categorised by hand ("user"), and none opens a
// database transaction. Callers hold dbHandle.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"

namespace tobrink::services::categorization {

inline constexpr const char* kCreditCardPayment = "Credit Card Payment";

// The texts are borrowed for the call.
struct CardPaymentInput {
  std::optional<std::string_view> first;   // the raw description
  std::optional<std::string_view> second;  // the merchant name
  std::optional<std::vector<std::string>> categories;
};

bool is_card_payment(const CardPaymentInput& input);

struct CardPaymentRow {
  std::string id;
  std::optional<std::string> plaid_category;
  std::optional<std::string> plaid_subcategory;
  std::optional<std::string> merchant_name;
  std::optional<std::string> raw_description;
};

// The row's texts as is_card_payment takes them.
bool row_is_card_payment(const CardPaymentRow& row);

// Flags each recognised row of the user that is not flagged already; gives the
// number flagged. A failed write ends the pass (earlier writes stay).
core::Result<int64_t> flag_credit_card_payment(db::Connection& conn, int64_t user_id,
                                                const std::vector<CardPaymentRow>& rows);

// Takes one transaction's "Credit Card Payment" flag off (category, exclusion,
// transfer mark, who categorised it) when a pass wrote it; gives the rows changed.
core::Result<int64_t> clear_card_payment_flag(db::Connection& conn, std::string_view transaction_id,
                                               std::string_view now);

// Clears the "Credit Card Payment" flags (written by a pass) of live rows that are
// no longer recognised; gives the number cleared. `rows` are the user's live rows.
core::Result<int64_t> clear_stale_card_payment_flags(db::Connection& conn, int64_t user_id,
                                                      const std::vector<CardPaymentRow>& rows);

// Clears stale flags, then flags all live rows; gives cleared plus flagged.
core::Result<int64_t> backfill_credit_card_payment_flags(db::Connection& conn, int64_t user_id);

}  // namespace tobrink::services::categorization
