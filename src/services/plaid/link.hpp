// The account-linking flow's pieces that do not touch the network: the link-token
// request body, the readers of the proxy's link replies, the reduction of a link
// session to its status and public tokens, and the storing of a linked item. Pure,
// except upsert_from_link (caller holds dbHandle).
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/status.hpp"
#include "db/connection.hpp"

namespace tobrink::services::plaid {

struct LinkTokenRequest {
  int64_t user_id = 0;
  std::string webhook;
  // Update mode when set: the item's unsealed access token.
  std::optional<std::string_view> access_token;
  bool account_selection_enabled = false;
  std::optional<std::string> redirect_uri;  // trimmed, not empty
  bool hosted = false;
};

// The body of "/link/token/create". It holds the access token in update mode: wipe it.
json::Value link_token_request_body(const LinkTokenRequest& req);

struct LinkTokenResponse {
  std::string link_token;
  std::optional<std::string> expiration;
  std::optional<std::string> hosted_link_url;
};
core::Result<LinkTokenResponse> parse_link_token_response(std::string_view body);

struct LinkedItem {
  std::string public_token;
  std::optional<std::string> institution_name;
  std::optional<std::string> institution_id;
};
json::Value to_json(const LinkedItem& item);

struct LinkSessionSummary {
  std::string status;  // "not_started", "in_progress", "exited" or "completed"
  std::vector<LinkedItem> linked_items;
  // For the log line.
  std::size_t sessions = 0;
  bool has_finished_at = false, has_status = false, has_results = false, has_on_exit = false, has_error = false;
  std::size_t item_add_results = 0;
};
// Reads "/link/token/get" and classifies its first session; the error is the reader's.
core::Result<LinkSessionSummary> summarize_link_sessions(std::string_view body);

struct ExchangeResponse {
  std::string access_token;
  std::string item_id;
};
json::Status from_json(json::Input in, ExchangeResponse& out);
core::Result<ExchangeResponse> parse_exchange_response(std::string_view body);

struct LinkedItemInput {
  int64_t user_id = 0;
  std::string_view item_id;
  std::string_view access_token;
  std::optional<std::string> institution_name;
  std::optional<std::string> institution_id;
};
// Stores the item active with its token sealed, resets its cursor; the local id, or
// a status whose detail never holds the token.
core::Result<int64_t> upsert_from_link(db::Connection& conn, const LinkedItemInput& in,
                                       std::span<const std::uint8_t> master_key);

// The JSON reader's message without the value it quotes, for the log.
std::string redact_json_error(std::string_view message);

}  // namespace tobrink::services::plaid
