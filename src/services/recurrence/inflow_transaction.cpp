/*
 * Reads one transaction from JSON through a single field list, which pairs each key with the
 * member it fills and says whether it must be present.
 */
#include "services/recurrence/inflow_transaction.hpp"

#include "core/json/fields.hpp"

namespace tobrink::services::recurrence {

// The keys are the wire names; changing one changes the accepted input.
constexpr auto inflow_transaction_like_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("date", x.date);
  f.required("amount_cents", x.amount_cents);
  f.optional("merchant_name", x.merchant_name);
  f.optional("raw_description", x.raw_description);
  f.required("account_id", x.account_id);
};

json::Status from_json(json::Input in, InflowTransactionLike& out) {
  return json::read_fields(in, out, "InflowTransactionLike", inflow_transaction_like_fields);
}

}  // namespace tobrink::services::recurrence
