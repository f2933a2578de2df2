/*
 * Turns the proxy's accounts reply into stored accounts, and clears the balances of an item's
 * accounts that the reply no longer names. Both functions parse the same body for themselves,
 * through the raw structs and their field lists, and leave the SQL to the accounts service. A body
 * that does not parse is refused before anything is written.
 */
#include "services/plaid/accounts_upsert.hpp"

#include <optional>
#include <unordered_set>
#include <vector>

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "core/json/read.hpp"
#include "services/accounts/accounts.hpp"
#include "services/money/dollars.hpp"

namespace tobrink::services::plaid {

namespace {

constexpr const char* kDefaultType = "other";
constexpr const char* kDefaultCurrency = "USD";

// Each amount is optional, so a balance the bank did not give stays distinct from a balance of 0.
struct PlaidBalancesRaw {
  std::optional<double> available;
  std::optional<double> current;
  std::optional<std::string> iso_currency_code;
};

struct PlaidAccountRaw {
  std::string account_id;
  std::string name;
  std::optional<std::string> official_name;
  std::optional<std::string> type;
  std::optional<std::string> subtype;
  std::optional<std::string> mask;
  std::optional<PlaidBalancesRaw> balances;
};

struct AccountsGetResponse {
  std::vector<PlaidAccountRaw> accounts;
};

constexpr auto plaid_balances_raw_fields = [](auto& x, auto& f) {
  f.optional("available", x.available);
  f.optional("current", x.current);
  f.optional("iso_currency_code", x.iso_currency_code);
};

json::Status from_json(json::Input in, PlaidBalancesRaw& out) {
  return json::read_fields(in, out, "PlaidBalancesRaw", plaid_balances_raw_fields);
}

// Only the id and the name are required; the remaining fields may be missing, and the defaults for
// type and currency are filled in later, when the account is converted.
constexpr auto plaid_account_raw_fields = [](auto& x, auto& f) {
  f.required("account_id", x.account_id);
  f.required("name", x.name);
  f.optional("official_name", x.official_name);
  f.optional("type", x.type);
  f.optional("subtype", x.subtype);
  f.optional("mask", x.mask);
  f.optional("balances", x.balances);
};

json::Status from_json(json::Input in, PlaidAccountRaw& out) {
  return json::read_fields(in, out, "PlaidAccountRaw", plaid_account_raw_fields);
}

// A reply without "accounts" reads as an empty list rather than as an error;
// clear_unlisted_account_balances relies on its own check for that case.
constexpr auto accounts_get_response_fields = [](auto& x, auto& f) { f.defaulted("accounts", x.accounts); };

json::Status from_json(json::Input in, AccountsGetResponse& out) {
  return json::read_fields(in, out, "AccountsGetResponse", accounts_get_response_fields);
}

}  // namespace

// An empty `keep` lets every account through; otherwise those it turns down are left out of the
// upsert. All accounts of one reply get the same time stamp.
core::Result<int64_t> upsert_accounts_from_plaid_body(
    db::Connection& conn, int64_t user_id, int64_t item_pk, std::string_view body,
    const std::function<bool(std::string_view account_id)>& keep) {
  auto parsed = json::from_text<AccountsGetResponse>(body);
  if (!parsed) return std::unexpected(core::Status::json(parsed.error().message));
  const std::string now = core::now_rfc3339_millis();
  std::vector<accounts::LinkedAccount> reported;
  reported.reserve(parsed->accounts.size());
  for (const auto& a : parsed->accounts) {
    if (keep && !keep(a.account_id)) continue;
    // Stands in for a missing balances object, so the conversion below needs no second path. An
    // account with only an id and a name becomes type "other", currency "USD", with no amount
    // given for either balance.
    const PlaidBalancesRaw none;
    const PlaidBalancesRaw& b = a.balances ? *a.balances : none;
    reported.push_back({a.account_id, a.name, a.official_name, a.type.value_or(kDefaultType), a.subtype, a.mask,
                        money::dollars_to_cents(b.current), money::dollars_to_cents(b.available),
                        b.iso_currency_code.value_or(kDefaultCurrency)});
  }
  return accounts::upsert_linked_accounts(conn, user_id, item_pk, reported, now);
}

core::Result<int64_t> clear_unlisted_account_balances(db::Connection& conn, int64_t item_pk, std::string_view body) {
  auto parsed = json::from_text<AccountsGetResponse>(body);
  if (!parsed) return std::unexpected(core::Status::json(parsed.error().message));
  // With an empty list every stored account of the item would count as unlisted and lose its
  // balances, so an empty reply clears nothing.
  if (parsed->accounts.empty()) return 0;
  // The views point into the strings of `parsed`, which must stay alive and unchanged until the
  // call below has returned. An id listed twice counts once.
  std::unordered_set<std::string_view> listed;
  for (const auto& a : parsed->accounts) listed.insert(a.account_id);
  return accounts::clear_balances_of_unlisted(conn, item_pk,
                                              [&](std::string_view id) { return listed.contains(id); });
}

}  // namespace tobrink::services::plaid
