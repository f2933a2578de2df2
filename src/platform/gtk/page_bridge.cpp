#include "platform/gtk/page_bridge.hpp"

#include "core/json/text.hpp"
#include "crypto/base64.hpp"

namespace tobrink::platform::gtk {

namespace {

constexpr const char* kNotAnObject = "call message is not an object";
constexpr const char* kBadId = "call message has no positive integer id";
constexpr const char* kBadCommand = "call message has no command name";
constexpr const char* kBadBinary = "call message's binary payload is not base64";
// Ids come from JavaScript numbers: beyond this they are no longer exact.
constexpr __int128 kMaxId = (__int128{1} << 53) - 1;

// JSON passes U+2028 and U+2029 through raw; older script grammars end a line there.
std::string script_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string script_json(const json::Value& value) { return script_text(json::dump(value)); }

}  // namespace

std::expected<PageCall, PageCallError> read_page_call(std::string_view message_json) {
  auto parsed = json::parse(message_json);
  if (!parsed || !parsed->is_object()) return std::unexpected(PageCallError{0, kNotAnObject});
  const json::Value* id = parsed->find("id");
  if (!id || !id->is_integer() || id->as_integer() < 1 || id->as_integer() > kMaxId)
    return std::unexpected(PageCallError{0, kBadId});
  PageCall call;
  call.id = static_cast<std::uint64_t>(id->as_integer());
  const json::Value* cmd = parsed->find("cmd");
  if (!cmd || !cmd->is_string() || cmd->as_string().empty())
    return std::unexpected(PageCallError{call.id, kBadCommand});
  call.command = cmd->as_string();
  if (const json::Value* binary = parsed->find("binary")) {
    if (!binary->is_string()) return std::unexpected(PageCallError{call.id, kBadBinary});
    auto bytes = crypto::base64_decode(binary->as_string());
    if (!bytes) return std::unexpected(PageCallError{call.id, kBadBinary});
    call.bytes.emplace(bytes->begin(), bytes->end());
  }
  json::Value* payload = parsed->find("payload");
  call.payload = payload ? std::move(*payload) : json::Value::object();
  return call;
}

std::string resolve_script(std::uint64_t id, bool ok, const json::Value& value) {
  return "window.__tobrink_resolve&&window.__tobrink_resolve(" + std::to_string(id) + "," + (ok ? "true" : "false") +
         "," + script_json(value) + ");";
}

std::string resolve_script_text(std::uint64_t id, std::string_view json_text) {
  return "window.__tobrink_resolve&&window.__tobrink_resolve(" + std::to_string(id) + ",true," + script_text(json_text) +
         ");";
}

std::string event_script(std::string_view event, const json::Value& payload, std::uint64_t seq) {
  return "window.__tobrink_event&&window.__tobrink_event(" + script_json(json::Value(event)) + "," +
         script_json(payload) + "," + std::to_string(seq) + ");";
}

}  // namespace tobrink::platform::gtk
