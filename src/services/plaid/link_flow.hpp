// The linking steps that ask the proxy: a link token (new, or update mode for a stored
// item), the state of a link session, and the exchange of a public token for a stored
// item with its accounts. Each reads the local user and the proxy credential under one
// hold of dbHandle, asks the proxy with no lock held, and stores under a new hold.
// Access tokens, public tokens and the credential stay in wiping holders and never
// reach a log.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/secret.hpp"
#include "db/db_handle.hpp"
#include "services/plaid/item_access.hpp"

namespace tobrink::services::plaid {

inline constexpr const char* kLinkTokenEmpty = "link_token is empty";
inline constexpr const char* kPublicTokenEmpty = "public_token is empty";

struct LinkTokenOptions {
  std::optional<int64_t> item_pk;  // update mode for this stored item
  bool account_selection_enabled = false;
  std::optional<std::string> redirect_uri;
  bool hosted = false;
};

// {"linkToken", "expiration", "hostedLinkUrl"?}. A hosted-link address other than the
// vendor's hosted pages is refused: the page opens it outside the program.
PlaidReply create_link_token(db::DbHandle& db, std::span<const std::uint8_t> master_key,
                             const LinkTokenOptions& options);

// {"status", "linkedItems"} of the session's first link attempt.
PlaidReply link_session_status(db::DbHandle& db, std::span<const std::uint8_t> master_key,
                               const core::SecretString& link_token);

struct PublicTokenExchange {
  core::SecretString public_token;
  std::optional<std::string> institution_id;
  std::optional<std::string> institution_name;
};

// {"plaidItemId", "status": "active"}. The item is stored with its token sealed and
// its accounts, and disconnected items of the same institution are removed. An item
// the vendor holds but that could not be stored is asked to be removed there.
PlaidReply exchange_public_token(db::DbHandle& db, std::span<const std::uint8_t> master_key,
                                 const PublicTokenExchange& exchange);

}  // namespace tobrink::services::plaid
