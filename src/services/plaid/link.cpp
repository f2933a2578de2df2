/*
 * Builds the link-token request, reads the proxy's JSON replies and stores a linked item. Each
 * reply is read into plain structs by a field list paired with a from_json overload, then reduced
 * to what the flow needs. The session reader turns a nested reply into one status and the public
 * tokens that can be exchanged. Storing seals the access token, writes the item, reads back its
 * row id and resets its sync cursor, in that order. Reader messages can quote values from a reply,
 * so redact_json_error strips those before they are logged.
 */
#include "services/plaid/link.hpp"

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/secret.hpp"
#include "crypto/row_wrap.hpp"
#include "services/plaid/items_store.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::services::plaid {

namespace {

using transactions::trim_white_space;

constexpr const char* kClientUserPrefix = "tobrink_";
constexpr const char* kClientName = "Tobrink";

// Absent, empty and all-white-space texts count as the same thing, so a reply holding "  " is
// handled like one without the member.
bool blank(const std::optional<std::string>& s) { return !s || trim_white_space(*s).empty(); }

// ---- /link/token/get ----
struct ItemInstitution {
  std::optional<std::string> name;
  std::optional<std::string> institution_id;
};
struct ItemResult {
  std::optional<std::string> public_token;
  std::optional<ItemInstitution> institution;
};
struct SessionResults {
  std::vector<ItemResult> item_add_results;
};
// The exit and error members stay raw JSON because only their presence is used, which lets their
// shape vary without failing the read.
struct Session {
  std::optional<std::string> finished_at;
  std::optional<std::string> status;
  std::optional<SessionResults> results;
  std::optional<json::Value> on_exit;
  std::optional<json::Value> on_exit_event;
  std::optional<json::Value> error;
};
struct SessionsBody {
  std::vector<Session> link_sessions;
};

constexpr auto item_institution_fields = [](auto& x, auto& f) {
  f.optional("name", x.name);
  f.optional("institution_id", x.institution_id);
};

json::Status from_json(json::Input in, ItemInstitution& out) {
  return json::read_fields(in, out, "LinkTokenGetItemInstitution", item_institution_fields);
}

constexpr auto item_result_fields = [](auto& x, auto& f) {
  f.optional("public_token", x.public_token);
  f.optional("institution", x.institution);
};

json::Status from_json(json::Input in, ItemResult& out) {
  return json::read_fields(in, out, "LinkTokenGetItemResult", item_result_fields);
}

constexpr auto session_results_fields = [](auto& x, auto& f) { f.defaulted("item_add_results", x.item_add_results); };

json::Status from_json(json::Input in, SessionResults& out) {
  return json::read_fields(in, out, "LinkTokenGetSessionResults", session_results_fields);
}
// A member given as null counts as absent.
json::Status read_present(json::Input in, json::Value& out) {
  out = in.value();
  return {};
}
constexpr auto session_fields = [](auto& x, auto& f) {
  f.optional("finished_at", x.finished_at);
  f.optional("status", x.status);
  f.optional("results", x.results);
  f.optional("on_exit", x.on_exit, read_present);
  f.optional("on_exit_event", x.on_exit_event, read_present);
  f.optional("error", x.error, read_present);
};

json::Status from_json(json::Input in, Session& out) {
  return json::read_fields(in, out, "LinkTokenGetSession", session_fields);
}

constexpr auto sessions_body_fields = [](auto& x, auto& f) { f.defaulted("link_sessions", x.link_sessions); };

json::Status from_json(json::Input in, SessionsBody& out) {
  return json::read_fields(in, out, "LinkTokenGetResponseBody", sessions_body_fields);
}

// ---- other replies ----
struct LinkTokenBody {
  std::string link_token;
  std::optional<std::string> expiration;
  std::optional<std::string> hosted_link_url;
};

// Only link_token is required here. Whether a missing hosted_link_url matters depends on the
// request, so create_link_token decides that.
constexpr auto link_token_body_fields = [](auto& x, auto& f) {
  f.required("link_token", x.link_token);
  f.optional("expiration", x.expiration);
  f.optional("hosted_link_url", x.hosted_link_url);
};

json::Status from_json(json::Input in, LinkTokenBody& out) {
  return json::read_fields(in, out, "LinkTokenResponseBody", link_token_body_fields);
}

}  // namespace

constexpr auto exchange_response_fields = [](auto& x, auto& f) {
  f.required("access_token", x.access_token);
  f.required("item_id", x.item_id);
};

// Defined outside the unnamed namespace because the header declares it. Both members are required,
// so a reply lacking either one is a read error.
json::Status from_json(json::Input in, ExchangeResponse& out) {
  return json::read_fields(in, out, "ExchangeResponseBody", exchange_response_fields);
}

json::Value link_token_request_body(const LinkTokenRequest& req) {
  json::Value body = json::Value::object();
  json::Value user = json::Value::object();
  // User 7 is sent as "tobrink_7".
  user.push_member("client_user_id", kClientUserPrefix + std::to_string(req.user_id));
  body.push_member("user", std::move(user));
  body.push_member("client_name", kClientName);
  body.push_member("language", "en");
  json::Value countries = json::Value::array();
  countries.push_back("US");
  body.push_member("country_codes", std::move(countries));
  // A new link names the products it wants; update mode sends the existing item's access token in
  // their place, never both.
  if (!req.access_token) {
    json::Value products = json::Value::array();
    products.push_back("transactions");
    body.push_member("products", std::move(products));
    json::Value optional = json::Value::array();
    optional.push_back("liabilities");
    optional.push_back("investments");
    body.push_member("optional_products", std::move(optional));
  } else {
    body.push_member("access_token", std::string(*req.access_token));
  }
  body.push_member("webhook", req.webhook);
  // Account selection belongs to update mode, so the flag has no effect when there is no access
  // token.
  if (req.access_token && req.account_selection_enabled) {
    json::Value update = json::Value::object();
    update.push_member("account_selection_enabled", true);
    body.push_member("update", std::move(update));
  }
  if (req.redirect_uri) body.push_member("redirect_uri", *req.redirect_uri);
  if (req.hosted) {
    json::Value hosted = json::Value::object();
    hosted.push_member("is_mobile_app", false);
    body.push_member("hosted_link", std::move(hosted));
  }
  return body;
}

core::Result<LinkTokenResponse> parse_link_token_response(std::string_view body) {
  auto parsed = json::from_text<LinkTokenBody>(body);
  if (!parsed) return std::unexpected(core::Status::json(parsed.error().message));
  LinkTokenResponse out;
  out.link_token = std::move(parsed->link_token);
  out.expiration = std::move(parsed->expiration);
  // A blank URL is left unset, so the caller's test for a missing hosted page also catches an
  // empty or all-space one.
  if (!blank(parsed->hosted_link_url)) out.hosted_link_url = trim_white_space(*parsed->hosted_link_url);
  return out;
}

constexpr auto linked_item_fields = [](auto& x, auto& f) {
  f.required("publicToken", x.public_token);
  f.sparse("institutionName", x.institution_name);
  f.sparse("institutionId", x.institution_id);
};

json::Value to_json(const LinkedItem& item) { return json::write_fields(item, linked_item_fields); }

// Status is decided in order: no sessions, then finished_at, then usable tokens, then the
// session's own status text. Exit and error members count only once finished_at is set.
core::Result<LinkSessionSummary> summarize_link_sessions(std::string_view body) {
  auto parsed = json::from_text<SessionsBody>(body);
  if (!parsed) return std::unexpected(core::Status::json(parsed.error().message));
  LinkSessionSummary out;
  out.sessions = parsed->link_sessions.size();
  if (parsed->link_sessions.empty()) {
    out.status = "not_started";
    return out;
  }
  // Only the first session is classified; any others show up in the logged count alone.
  const Session& first = parsed->link_sessions.front();
  out.has_finished_at = first.finished_at.has_value();
  out.has_status = first.status.has_value();
  out.has_results = first.results.has_value();
  out.has_on_exit = first.on_exit.has_value() || first.on_exit_event.has_value();
  out.has_error = first.error.has_value();
  if (first.results) {
    out.item_add_results = first.results->item_add_results.size();
    for (const auto& r : first.results->item_add_results) {
      // Results without a usable token are skipped but remain in item_add_results, so 3 results
      // with one blank token give a count of 3 and 2 linked items.
      if (blank(r.public_token)) continue;
      LinkedItem item;
      item.public_token = trim_white_space(*r.public_token);
      if (r.institution) {
        // Blank institution texts are dropped, while others are kept untrimmed;
        // exchange_public_token trims the institution id it is given before matching on it.
        if (!blank(r.institution->name)) item.institution_name = r.institution->name;
        if (!blank(r.institution->institution_id)) item.institution_id = r.institution->institution_id;
      }
      out.linked_items.push_back(std::move(item));
    }
  }
  const bool exited = out.has_on_exit || out.has_error;
  if (first.finished_at) {
    // Usable public tokens win over an exit or an error: the page must exchange them,
    // or the vendor keeps items the program never stores.
    out.status = exited && out.linked_items.empty() ? "exited" : "completed";
  } else if (!out.linked_items.empty()) {
    // A usable token is enough to complete the session even before finished_at appears, so the
    // page can exchange it at once.
    out.status = "completed";
  } else if (!first.status) {
    out.status = "in_progress";
  } else if (*first.status == "in_progress" || *first.status == "not_started" || *first.status == "exited" ||
             *first.status == "completed") {
    // The session's own word is passed on only when it is one of the four statuses the summary may
    // carry.
    out.status = *first.status;
  } else {
    // An unknown status reads as still running, which keeps the summary within its four values.
    out.status = "in_progress";
  }
  return out;
}

core::Result<ExchangeResponse> parse_exchange_response(std::string_view body) {
  auto parsed = json::from_text<ExchangeResponse>(body);
  // This reply carries the access token, and the reader's message may quote it, so the detail is
  // redacted before it leaves this function.
  if (!parsed) return std::unexpected(core::Status::json(redact_json_error(parsed.error().message)));
  return std::move(*parsed);
}

core::Result<int64_t> upsert_from_link(db::Connection& conn, const LinkedItemInput& in,
                                       std::span<const std::uint8_t> master_key) {
  // Sealing comes before any write: if it fails the database is untouched, and only the sealed
  // text is passed to the store.
  auto sealed = crypto::wrap_enc_v1(master_key, in.access_token);
  if (!sealed) return std::unexpected(core::Status::other(sealed.error().message()));
  auto w = upsert_linked_item(conn, in.user_id, in.item_id, *sealed, in.institution_name, in.institution_id,
                              core::now_rfc3339_millis());
  if (!w) return std::unexpected(w.error());
  // The id is looked up by user and item id, which works alike for a new row and an updated one.
  // Finding none becomes a no-rows error instead of an id of 0.
  auto id = find_item_row_id(conn, in.user_id, in.item_id);
  if (!id) return std::unexpected(id.error());
  if (!*id) return std::unexpected(db::to_status(db::SqlError::no_rows()));
  // Both the insert and the conflict branch leave cursor, sync time and error NULL. A relinked
  // item thus keeps no position or failure from its earlier life, and its next transactions sync
  // starts from the beginning.
  auto c = conn.execute(
      "INSERT INTO plaid_sync_cursors (item_id, cursor, last_synced_at, last_sync_error) VALUES (?1, NULL, NULL, NULL) "
      "ON CONFLICT(item_id) DO UPDATE SET cursor = NULL, last_synced_at = NULL, last_sync_error = NULL",
      {in.item_id});
  if (!c) return std::unexpected(db::to_status(c.error()));
  return **id;
}

// Cuts the quoted value out of the two "invalid" forms and the unknown-variant form; other
// messages come back as they are. For example, invalid type: string "abc", expected i64 becomes
// invalid type: string, expected i64.
std::string redact_json_error(std::string_view message) {
  for (std::string_view lead : {"invalid type: ", "invalid value: "}) {
    if (!message.starts_with(lead)) continue;
    const auto expected = message.find(", expected ");
    if (expected == std::string_view::npos) break;
    std::string_view got = message.substr(lead.size(), expected - lead.size());
    // "string \"…\"", "integer `5`": keep the kind, drop the value.
    got = got.substr(0, std::min(got.size(), got.find_first_of("`\"")));
    while (!got.empty() && got.back() == ' ') got.remove_suffix(1);
    return std::string(lead) + std::string(got) + std::string(message.substr(expected));
  }
  if (message.starts_with("unknown variant `")) {
    // The 17 is the length of the prefix including its backtick, so the search starts at the
    // value. With the value abc the closing backtick is at 20, and the text kept starts at the
    // comma at 21.
    const auto close = message.find("`, ", 17);
    if (close != std::string_view::npos) return "unknown variant" + std::string(message.substr(close + 1));
  }
  return std::string(message);
}

}  // namespace tobrink::services::plaid
