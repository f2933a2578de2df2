/*
 * Turns the services' failures into the text a command answers. to_error and logged_as decide
 * whether a status may pass as it stands or goes to logged, which records the cause and replaces
 * the status. Before settling on internal, logged asks fault_of whether the cause names something
 * the user can act on. to_ipc then writes the code, with or without detail, by the form listed for
 * it.
 */
#include "commands/common.hpp"

#include <fmt/format.h>

#include "core/log.hpp"
#include "db/integrity.hpp"

namespace tobrink::commands {

namespace {

bool names(std::string_view cause, std::initializer_list<std::string_view> texts) {
  for (auto t : texts)
    if (cause.find(t) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::optional<Error> fault_of(std::string_view cause) {
  if (names(cause, {"database or disk is full", "No space left on device", "Disk quota exceeded"}))
    return code(ErrorKind::disk_full);
  // Once database_damaged() is true, causes of other kinds are answered as damage too; only a full
  // disk, tested above, still comes first.
  if (db::database_damaged() || names(cause, {db::kDamagedText}))
    return Error{ErrorKind::database_damaged, db::newest_backup_name().value_or("")};
  if (names(cause, {"attempt to write a readonly database", "Read-only file system"}))
    return code(ErrorKind::data_folder_read_only);
  return std::nullopt;
}

std::string to_ipc(const Error& e) {
  const core::CodeInfo& info = core::code_info(e.code);
  // A cause kept from the page may still be a fault the user can act on.
  if (info.form == core::Form::hidden)
    if (auto fault = fault_of(e.detail)) return to_ipc(*fault);
  const std::string code(info.text);
  switch (info.form) {
    case core::Form::hidden: return code;
    case core::Form::bare: return code;
    // With code "x" and detail "y" this gives "x:y", and the next form "x: y".
    case core::Form::colon: return code + ":" + e.detail;
    case core::Form::colon_space: return code + ": " + e.detail;
    case core::Form::colon_if_given: return e.detail.empty() ? code : code + ":" + e.detail;
    case core::Form::verbatim: return e.detail;
  }
  return std::string(core::code_info(core::Code::internal).text);
}

Error logged(std::string_view target, std::string_view message, std::string_view cause) {
  log::error(target, message, {{"error", cause}});
  return fault_of(cause).value_or(internal());
}

std::expected<int64_t, Error> local_user(db::Connection& conn, const UserLookup& lookup) {
  auto id = db::resolve_local_user(conn, lookup.target, lookup.failure);
  if (!id) return std::unexpected(id.error());
  return *id;
}

shell::ipc::CommandResult reply(core::Result<json::Value> r) {
  if (!r) return fail(r.error());
  return std::move(*r);
}

Error to_error(const core::Status& e, std::string_view target, std::string_view label) {
  switch (e.code) {
    case core::Code::database: return logged(target, fmt::format("{}: db error", label), e.detail);
    case core::Code::json: return logged(target, fmt::format("{}: json error", label), e.detail);
    case core::Code::other: return logged(target, fmt::format("{}: error", label), e.detail);
    default: return e;
  }
}

Error logged_as(const core::Status& e, std::string_view target, std::string_view message) {
  // internal is left out because it is already the hidden answer; logging it here would add a
  // second entry for a failure logged earlier.
  if (core::code_info(e.code).form == core::Form::hidden && e.code != core::Code::internal)
    return logged(target, message, e.detail);
  return e;
}

}  // namespace tobrink::commands
