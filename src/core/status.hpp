// Status: the one error a service hands back across its boundary, a code from the one
// list below and a detail. The command layer (commands/common.cpp) alone turns a Status
// into the text a page receives; the pages' error classifier is written from the same
// list (tools/status_codes, ui/src/ipc/status_codes.ts, compared by a test).
//
// A cause the page must not see travels in the detail of a hidden code: `database`,
// `json` and `other` are logged by the command under its own label, `internal` was
// logged where it happened. All four answer "internal_error". A Status is a plain value: copy it, move
// it, compare it; it is not tied to a thread.
#pragma once
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace tobrink::core {

enum class Code : std::uint8_t {
  internal,
  database,
  json,
  other,
  db_not_open,
  not_found,
  invalid_input,
  invalid_rule,
  insufficient_history,
  locked_out,
  rate_limited,
  needs_reauth,
  not_configured,
  needs_unlock,
  must_unlock_first,
  invalid_length,
  wrong_password,
  password_invalid,
  already_configured,
  kdf_failed,
  db_open_failed,
  db_not_encrypted,
  integrity_failed,
  invalid_key,
  unauthorized_caller,
  setup_window_missing,
  snapshot_key_mismatch,
  snapshot_damaged,
  restore_failed_rolled_back,
  restore_failed_rollback_failed,
  csv_empty,
  csv_too_large,
  csv_no_rows_parsed,
  ai_unavailable,
  ai_transport_error,
  ai_api_error,
  ai_temporarily_unavailable,
  model_forbidden,
  brochure_not_found,
  pending_irs_notice,
  missing_rule,
  pending_dod_data,
  ineligible,
  disk_full,
  data_folder_read_only,
  database_damaged,
  text,
};

// How a code's wire text carries the detail.
enum class Form : std::uint8_t {
  hidden,         // "internal_error"; the detail is a cause for the log only
  bare,           // the code alone; the detail is for the log only
  colon,          // "<code>:<detail>"
  colon_space,    // "<code>: <detail>"
  colon_if_given, // "<code>:<detail>", or the code alone when the detail is empty
  verbatim,       // the detail as it stands (a calculator's complete text)
};

struct CodeInfo {
  Code code;
  std::string_view text;
  Form form;
};

// In the enum's order.
inline constexpr CodeInfo kCodes[] = {
    {Code::internal, "internal_error", Form::hidden},
    {Code::database, "internal_error", Form::hidden},
    {Code::json, "internal_error", Form::hidden},
    {Code::other, "internal_error", Form::hidden},
    {Code::db_not_open, "db_not_open", Form::bare},
    {Code::not_found, "not_found", Form::bare},
    {Code::invalid_input, "invalid_input", Form::colon},
    {Code::invalid_rule, "invalid_rule", Form::colon_space},
    {Code::insufficient_history, "insufficient_history", Form::colon},
    {Code::locked_out, "locked_out", Form::colon},
    {Code::rate_limited, "rate_limited", Form::colon},
    {Code::needs_reauth, "needs_reauth", Form::bare},
    {Code::not_configured, "not_configured", Form::bare},
    {Code::needs_unlock, "needs_unlock", Form::bare},
    {Code::must_unlock_first, "must_unlock_first", Form::bare},
    {Code::invalid_length, "invalid_length", Form::bare},
    {Code::wrong_password, "wrong_password", Form::bare},
    {Code::password_invalid, "password_invalid", Form::bare},
    {Code::already_configured, "already_configured", Form::bare},
    {Code::kdf_failed, "kdf_failed", Form::bare},
    {Code::db_open_failed, "db_open_failed", Form::bare},
    {Code::db_not_encrypted, "db_not_encrypted", Form::bare},
    {Code::integrity_failed, "integrity_failed", Form::bare},
    {Code::invalid_key, "invalid_key", Form::bare},
    {Code::unauthorized_caller, "unauthorized_caller", Form::bare},
    {Code::setup_window_missing, "setup_window_missing", Form::bare},
    {Code::snapshot_key_mismatch, "snapshot_key_mismatch", Form::bare},
    {Code::snapshot_damaged, "snapshot_damaged", Form::bare},
    {Code::restore_failed_rolled_back, "restore_failed_rolled_back", Form::bare},
    {Code::restore_failed_rollback_failed, "restore_failed_rollback_failed", Form::bare},
    {Code::csv_empty, "csv_empty", Form::bare},
    {Code::csv_too_large, "csv_too_large", Form::bare},
    {Code::csv_no_rows_parsed, "csv_no_rows_parsed", Form::bare},
    {Code::ai_unavailable, "ai_unavailable", Form::colon},
    {Code::ai_transport_error, "ai_transport_error", Form::bare},
    {Code::ai_api_error, "ai_api_error", Form::colon_if_given},
    {Code::ai_temporarily_unavailable, "ai_temporarily_unavailable", Form::bare},
    {Code::model_forbidden, "model_forbidden", Form::bare},
    {Code::brochure_not_found, "brochure_not_found", Form::colon},
    {Code::pending_irs_notice, "pending_irs_notice", Form::colon},
    {Code::missing_rule, "missing_rule", Form::colon},
    {Code::pending_dod_data, "pending_dod_data", Form::colon},
    {Code::ineligible, "ineligible", Form::colon},
    // Faults of the machine, not of the call: nothing was written.
    {Code::disk_full, "disk_full", Form::bare},
    {Code::data_folder_read_only, "data_folder_read_only", Form::bare},
    // The detail is the file name of the newest backup, when there is one.
    {Code::database_damaged, "database_damaged", Form::colon_if_given},
    {Code::text, "", Form::verbatim},
};

constexpr const CodeInfo& code_info(Code c) { return kCodes[static_cast<std::size_t>(c)]; }

constexpr bool codes_in_order() {
  for (std::size_t i = 0; i < std::size(kCodes); ++i)
    if (static_cast<std::size_t>(kCodes[i].code) != i) return false;
  return kCodes[std::size(kCodes) - 1].code == Code::text;
}
static_assert(codes_in_order(), "kCodes follows the enum");

struct Status {
  Code code = Code::internal;
  std::string detail;

  static Status of(Code c, std::string detail = {}) { return {c, std::move(detail)}; }
  static Status internal(std::string cause = {}) { return {Code::internal, std::move(cause)}; }
  static Status database(std::string cause) { return {Code::database, std::move(cause)}; }
  static Status json(std::string cause) { return {Code::json, std::move(cause)}; }
  static Status other(std::string cause) { return {Code::other, std::move(cause)}; }
  static Status db_not_open() { return {Code::db_not_open, {}}; }
  // The detail says what was missing, for the log.
  static Status not_found(std::string what = {}) { return {Code::not_found, std::move(what)}; }
  // "<entity> <id> not found for user".
  static Status not_found(std::string_view entity, std::string_view id);
  static Status not_found(std::string_view entity, std::int64_t id);
  static Status invalid_input(std::string why) { return {Code::invalid_input, std::move(why)}; }
  // A command's own complete text.
  static Status text(std::string whole) { return {Code::text, std::move(whole)}; }

  // For logs and the texts that quote a failure (never the wire): "invalid input:
  // <detail>"; the detail alone for a cause, a missing thing or a complete text;
  // otherwise the code, then ":<detail>" when there is one.
  std::string message() const;

  friend bool operator==(const Status&, const Status&) = default;
};

std::ostream& operator<<(std::ostream& os, const Status& s);

template <typename T>
using Result = std::expected<T, Status>;

}  // namespace tobrink::core
