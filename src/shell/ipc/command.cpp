/*
 * Holds the parts of command handling that need no templates: the rejection texts, the payload
 * lookup, the wiping and the answers. The parameter readers and make_command call them around each
 * handler.
 */
#include "shell/ipc/command.hpp"

#include <fmt/format.h>

#include "core/log.hpp"

namespace tobrink::shell::ipc {

// The text puts the key before the command, the reverse of the parameters: "invalid args
// `accountId` for command `accounts_get`: ...".
std::string invalid_args(std::string_view name, std::string_view key, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, name, detail);
}

std::string missing_key_text(std::string_view name, std::string_view key) {
  return invalid_args(name, key, fmt::format("command {} missing required key {}", name, key));
}

std::string bytes_payload_text(std::string_view name, std::string_view key) {
  return invalid_args(name, key,
                      fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", name, key));
}

std::string empty_key_text(std::string_view name, std::string_view key) {
  return invalid_args(name, key, fmt::format("command {} has an argument with no name with a non-optional value", name));
}

std::string state_not_managed_text(std::string_view name, std::string_view key) {
  return fmt::format("state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
                     key, name);
}

namespace detail {

// An empty key is refused before the payload is looked at, and a bytes payload is refused even for
// an optional parameter. The returned pointer refers into the call's payload, so it must not be
// used after the payload is wiped or moved.
std::expected<const json::Value*, std::string> payload_member(const framework_call& call, std::string_view name,
                                                              std::string_view key, bool required) {
  if (key.empty()) return std::unexpected(empty_key_text(name, key));
  const auto* value = std::get_if<json::Value>(&call.payload);
  if (!value) return std::unexpected(bytes_payload_text(name, key));
  const json::Value* member = value->find(key);
  if (!member) {
    if (required) return std::unexpected(missing_key_text(name, key));
    return nullptr;
  }
  // A null for a required parameter is passed on, leaving the JSON reader to accept or reject it.
  if (member->is_null() && !required) return nullptr;
  return member;
}

void wipe_payload(framework_call& call) noexcept {
  if (auto* value = std::get_if<json::Value>(&call.payload)) value->wipe();
  else if (auto* bytes = std::get_if<platform::framework::Bytes>(&call.payload))
    core::secure_wipe(bytes->data(), bytes->size());
}

void answer(framework_call& call, CommandResult result) {
  if (result) call.responder->resolve(std::move(*result));
  else call.responder->reject(std::move(result.error()));
}

// The text goes out without being parsed, so the handler answers for its being valid JSON.
void answer(framework_call& call, TextCommandResult result) {
  if (result) call.responder->resolve_json_text(std::move(result->text));
  else call.responder->reject(std::move(result.error()));
}

// The exception's text goes to the log only; the page sees just "internal_error".
void answer_panic(framework_call& call, std::string_view name, const char* what) {
  log::error("tobrink_lib::ipc", fmt::format("{}: handler stopped", name), {{"error", what}});
  call.responder->reject("internal_error");
}

}  // namespace detail

}  // namespace tobrink::shell::ipc
