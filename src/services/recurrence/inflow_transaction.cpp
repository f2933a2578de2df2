#include "services/recurrence/inflow_transaction.hpp"

namespace tobrink::services::recurrence {

json::Status from_json(json::Input in, InflowTransactionLike& out) {
  json::ObjectReader r(in, "InflowTransactionLike");
  r.required("id", out.id);
  r.required("date", out.date);
  r.required("amount_cents", out.amount_cents);
  r.optional("merchant_name", out.merchant_name);
  r.optional("raw_description", out.raw_description);
  r.required("account_id", out.account_id);
  return r.finish();
}

}  // namespace tobrink::services::recurrence
