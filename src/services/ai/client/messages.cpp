/*
 * Builds the JSON of a Messages call, posts it once and turns the outcome into a MessagesResponse
 * or an AiClientError. The three calls share one path: endpoint() settles the URL and the
 * credential, send() posts, and a status outside 2xx goes to read_error_reply. They part at the
 * reply: two read the whole body through read_single_shot_reply, the third feeds chunks to an
 * SseReader. The request's body and headers, and reply bodies read whole, are wiped once used.
 */
#include "services/ai/client/messages.hpp"

#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "core/log.hpp"
#include "core/secret.hpp"
#include "platform/net/capped_body.hpp"
#include "services/ai/client/reply_fields.hpp"
#include "services/ai/client/sse_reader.hpp"

namespace tobrink::ai::client {

namespace {

constexpr const char* kTarget = "tobrink_lib::ai::client";
// Looked for in the redacted body with exact case, so an error whose status is not 502, 503 or 504
// still counts as transient when its text says so.
constexpr std::string_view kTransientPhrase = "temporarily unavailable";

// Both body forms come from here, so a new request field reaches the two calls together. `stream`
// is added only for a streamed call; the single-shot body has no such key.
json::Value body_value(const MessagesRequest& r, bool stream) {
  json::Value::Array messages;
  messages.reserve(r.messages.size());
  for (const auto& m : r.messages)
    messages.push_back(json::ObjectWriter{}.field("role", m.role).field("content", m.content).done());
  json::ObjectWriter w;
  w.field("model", r.model).field("max_tokens", r.max_tokens).field_if_present("system", r.system);
  w.field("messages", json::Value(std::move(messages))).field_if_present("temperature", r.temperature);
  if (stream) w.field("stream", true);
  return w.done();
}

struct Labels {
  const char* transient;
  const char* error;
};
constexpr Labels kSingleShot{"Anthropic /v1/messages transient upstream error", "Anthropic /v1/messages error"};
constexpr Labels kStreamed{"Anthropic /v1/messages (stream) transient upstream error",
                           "Anthropic /v1/messages (stream) error"};

// Where one call goes, with what, and how its error bodies are cleaned.
struct Endpoint {
  std::string url;
  core::SecretString credential;
  // Borrowed, not owned: the client given to a call must live until that call returns.
  const AiHttpClient* client = nullptr;
};

std::string redact(const Endpoint& ep, std::string_view text) { return redact_error_body(text, ep.credential.view()); }

// `labels` null: the caller reports the error itself and nothing is logged.
AiClientError read_error_reply(const Endpoint& ep, platform::net::Response&& response, const Labels* labels) {
  // Taken first, because reading the body moves the response away.
  const auto status = static_cast<std::uint16_t>(response.status());
  auto body = platform::net::read_capped_text(std::move(response), kReplyBodyCap);
  // A body that cannot be read, or that passes the cap, becomes empty text and the status alone
  // decides: a 503 is still temporarily unavailable, a 401 still an API error.
  std::string text = body ? std::move(*body) : std::string();
  std::string redacted = redact(ep, text);
  // A peer may echo the request: the log gets the body's size and kind, never its text.
  const std::size_t bytes = text.size();
  // Size and kind come from the raw text, before the wipe below; redaction and the cut could
  // change both.
  const std::string kind = error_body_kind(text);
  core::secure_wipe(text);
  // A 500 whose body holds the phrase is transient, a 500 without it is not. The search runs on
  // the redacted and cut text, so the phrase counts only within the part that is kept.
  const bool transient = status == 502 || status == 503 || status == 504 ||
                         redacted.find(kTransientPhrase) != std::string::npos;
  if (transient) {
    if (labels) log::warn(kTarget, labels->transient, {{"status", status}, {"bytes", bytes}, {"kind", kind}});
    return AiClientError::temporarily_unavailable(status, std::move(redacted));
  }
  if (labels) log::error(kTarget, labels->error, {{"status", status}, {"bytes", bytes}, {"kind", kind}});
  return AiClientError::api(status, std::move(redacted));
}

// Takes the body by value so that it can wipe the string itself. An error from here means that no
// response came; a reply with any HTTP status is returned as it is, for the caller to judge.
std::expected<platform::net::Response, AiClientError> send(const Endpoint& ep, std::string body, bool stream) {
  platform::net::Request req;
  req.method = "POST";
  req.url = ep.url;
  req.timeouts = ep.client->timeouts;
  // The credential is copied into a plain string here, which is why the header values are wiped
  // after the send.
  req.headers = {{"x-api-key", std::string(ep.credential.view())},
                 {"anthropic-version", std::string(kApiVersion)},
                 {"content-type", "application/json"}};
  if (stream) req.headers.emplace_back("accept", "text/event-stream");
  if (!ep.client->user_agent.empty()) req.headers.emplace_back("User-Agent", ep.client->user_agent);
  req.body.assign(body.begin(), body.end());
  // The request has its own copy by now; that one must stay whole until the send has returned.
  core::secure_wipe(body);
  auto sent = platform::net::send(req);
  // The prompts and the credential leave no copy in this request.
  if (!req.body.empty()) core::secure_wipe(req.body.data(), req.body.size());
  for (auto& [name, value] : req.headers) core::secure_wipe(value);
  // The transport's own error text goes through the same redaction as a peer's body, since it too
  // is returned to the caller.
  if (!sent) return std::unexpected(AiClientError::transport(redact(ep, sent.error())));
  return std::move(*sent);
}

// A 3xx status is a failure here as well.
bool success(int status) { return status >= 200 && status <= 299; }

// Runs before anything is sent: when the mode yields no URL or no credential, the call ends with
// that error and no request is made.
std::expected<Endpoint, AiClientError> endpoint(const AiHttpClient& client, const AiAuthMode& auth) {
  auto url = messages_endpoint_url(auth);
  if (!url) return std::unexpected(std::move(url.error()));
  auto credential = request_credential(auth);
  if (!credential) return std::unexpected(std::move(credential.error()));
  return Endpoint{std::move(*url), std::move(*credential), &client};
}

}  // namespace

std::string single_shot_body(const MessagesRequest& request) { return json::dump(body_value(request, false)); }

// Sorted, the top level reads max_tokens, messages, model, stream, system, temperature, and each
// message has content before role.
std::string streamed_body(const MessagesRequest& request) {
  return json::dump(body_value(request, true), {.sort_keys = true});
}

// A missing or mistyped id or model stays empty, and a reply without text blocks gives an empty
// text, not an error. When a key is repeated its last value counts.
std::expected<MessagesResponse, AiClientError> read_single_shot_reply(std::string_view body) {
  auto parsed = json::parse(body, {.duplicates = json::Duplicates::last_wins});
  if (!parsed) return std::unexpected(AiClientError::parse(parsed.error().message));
  const json::Value& v = *parsed;
  MessagesResponse out;
  if (auto s = string_member(v, "id")) out.id = *s;
  if (auto s = string_member(v, "model")) out.model = *s;
  out.stop_reason = string_member(v, "stop_reason");
  // A usage member with missing or negative counts still sets usage, with 0 in their place;
  // without the member usage stays unset, so "not reported" can be told from zero.
  if (const json::Value* u = v.find("usage")) {
    Usage usage;
    usage.input_tokens = token_count(u->find("input_tokens")).value_or(0);
    usage.output_tokens = token_count(u->find("output_tokens")).value_or(0);
    out.usage = usage;
  }
  if (const json::Value* content = v.find("content"); content && content->is_array()) {
    bool first = true;
    for (const auto& block : content->as_array()) {
      if (string_member(block, "type") != std::optional<std::string>("text")) continue;
      auto text = string_member(block, "text");
      if (!text) continue;
      // The flag decides on the newline, not whether out.text is empty, so an empty first block
      // still counts: "" and "a" give "\na". Skipped blocks add nothing: text "a", a block of
      // another type, text "b" give "a\nb".
      if (!first) out.text += '\n';
      out.text += *text;
      first = false;
    }
  }
  return out;
}

std::expected<MessagesResponse, AiClientError> send_messages_request(const AiHttpClient& client, const AiAuthMode& auth,
                                                                     const MessagesRequest& request) {
  auto target = endpoint(client, auth);
  if (!target) return std::unexpected(std::move(target.error()));
  // Refers into `target`, which has to stay in scope until the reply has been read.
  const Endpoint& ep = *target;
  auto response = send(ep, single_shot_body(request), false);
  if (!response) return std::unexpected(std::move(response.error()));
  if (!success(response->status())) return std::unexpected(read_error_reply(ep, std::move(*response), &kSingleShot));
  auto body = platform::net::read_capped_body(std::move(*response), kReplyBodyCap);
  // A 2xx reply whose body cannot be read in full is a Parse error here; stream_messages reports a
  // failed read as Transport.
  if (!body) return std::unexpected(AiClientError::parse(std::move(body.error())));
  auto out = read_single_shot_reply(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
  // Only after the parse: the view given to the reader points into this buffer, while `out` holds
  // its own strings.
  core::secure_wipe(body->data(), body->size());
  return out;
}

std::expected<MessagesResponse, AiClientError> send_messages_json(const AiHttpClient& client, const AiAuthMode& auth,
                                                                  std::string body) {
  auto target = endpoint(client, auth);
  if (!target) {
    // send() wipes the body it is given; this exit never reaches it and has to do so itself.
    core::secure_wipe(body);
    return std::unexpected(std::move(target.error()));
  }
  const Endpoint& ep = *target;
  auto response = send(ep, std::move(body), false);
  if (!response) return std::unexpected(std::move(response.error()));
  if (!success(response->status())) return std::unexpected(read_error_reply(ep, std::move(*response), nullptr));
  auto reply = platform::net::read_capped_body(std::move(*response), kReplyBodyCap);
  if (!reply) return std::unexpected(AiClientError::parse(std::move(reply.error())));
  auto out = read_single_shot_reply(std::string_view(reinterpret_cast<const char*>(reply->data()), reply->size()));
  core::secure_wipe(reply->data(), reply->size());
  return out;
}

std::expected<MessagesResponse, AiClientError> stream_messages(const AiHttpClient& client, const AiAuthMode& auth,
                                                               const MessagesRequest& request, const DeltaHook& on_delta) {
  auto target = endpoint(client, auth);
  if (!target) return std::unexpected(std::move(target.error()));
  const Endpoint& ep = *target;
  auto response = send(ep, streamed_body(request), true);
  if (!response) return std::unexpected(std::move(response.error()));
  if (!success(response->status())) return std::unexpected(read_error_reply(ep, std::move(*response), &kStreamed));
  platform::net::Response stream = std::move(*response);
  SseReader reader(on_delta);
  for (;;) {
    auto chunk = stream.next_chunk();
    // Text already handed to on_delta cannot be taken back. On a failure in this loop the caller
    // gets the error alone and must treat the pieces it received as incomplete.
    if (!chunk) return std::unexpected(AiClientError::transport(redact(ep, chunk.error())));
    if (!chunk->has_value()) break;
    if (auto failed = reader.feed(**chunk))
      return std::unexpected(AiClientError::parse(std::move(failed->message)));
  }
  MessagesResponse out;
  out.id = reader.id();
  out.model = reader.model();
  out.text = reader.text();
  out.stop_reason = reader.stop_reason();
  // A count that no event gave is 0.
  out.usage = Usage{reader.input_tokens(), reader.output_tokens()};
  return out;
}

std::string log_form(const AiClientError& e) {
  using K = AiClientError::Kind;
  switch (e.kind) {
    case K::Unavailable: return "AI is unavailable: " + e.message;
    case K::Transport: return "transport error: " + e.message;
    case K::Api: return "Anthropic API error " + std::to_string(e.status) + ": " + e.body;
    case K::TemporarilyUnavailable: return "AI temporarily unavailable (" + std::to_string(e.status) + "): " + e.body;
    case K::Parse: return "response parse error: " + e.message;
    // There is no default label, so a compiler can warn of a new kind without a case; Internal
    // leaves the switch for the return below.
    case K::Internal: break;
  }
  return "internal error: " + e.message;
}

std::string log_summary(const AiClientError& e) {
  using K = AiClientError::Kind;
  if (e.kind != K::Api && e.kind != K::TemporarilyUnavailable) return log_form(e);
  // The size of the redacted and cut text, which can differ from the raw size that
  // read_error_reply logs.
  const std::string body = std::to_string(e.body.size()) + " bytes, " + error_body_kind(e.body);
  if (e.kind == K::Api) return "Anthropic API error " + std::to_string(e.status) + ": " + body;
  return "AI temporarily unavailable (" + std::to_string(e.status) + "): " + body;
}

}  // namespace tobrink::ai::client
