// accounts_import_csv: the CSV import of the accounts area. The size and emptiness
// checks run before the database is touched; the import itself holds dbHandle from
// the user lookup to its commit, which also holds the categorisation passes a bank
// sync runs after new transactions, so that an imported card payment is no spending
// from the first figure on.
#include <fmt/format.h>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/log.hpp"
#include "services/accounts/accounts.hpp"
#include "services/csv_import/csv_import.hpp"
#include "services/csv_import/csv_parse.hpp"
#include "services/csv_import/csv_reader.hpp"
#include "services/plaid/accounts_changed.hpp"
#include "services/plaid/transactions_sync.hpp"
#include "shell/environment.hpp"
#include "shell/state.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace csv = services::csv_import;

namespace {

constexpr const char* kTarget = "tobrink_lib::commands::accounts";
constexpr UserLookup kUser{kTarget, "accounts: get_or_create_user failed"};
constexpr const char* kCsvEmpty = "csv_empty";
constexpr const char* kCsvTooLarge = "csv_too_large";
constexpr const char* kCsvNoRowsParsed = "csv_no_rows_parsed";
constexpr const char* kTooLargeLog = "accounts_import_csv: payload exceeds size cap";
constexpr const char* kSucceededLog = "accounts_import_csv: import succeeded";
constexpr const char* kNoRowsLog = "accounts_import_csv: no rows parsed";
constexpr const char* kFailedLog = "accounts_import_csv: failed";

constexpr const char* kDuplicatesImport = "import";

// The checks every import command makes before the database is touched.
std::optional<CommandResult> refuse_text(const std::string& csv_text) {
  if (csv::is_blank(csv_text)) return fail(code(kCsvEmpty));
  if (csv_text.size() > csv::kCsvMaxBytes) {
    log::warn(kTarget, kTooLargeLog, {{"bytes", csv_text.size()}, {"cap", csv::kCsvMaxBytes}});
    return fail(code(kCsvTooLarge));
  }
  return std::nullopt;
}

CommandResult refused_or_failed(const core::Status& e, const csv::ParsedCsv& scan, std::size_t bytes) {
  if (e.code == core::Code::invalid_input && e.detail.starts_with(kCsvNoRowsParsed)) {
    // The user is told why the file was refused; the log keeps counts, never cells.
    log::warn(kTarget, kNoRowsLog, {{"bytes", bytes}, {"records", scan.records}});
    return fail(code(fmt::format("{}: {}", kCsvNoRowsParsed, csv::refusal_text(scan))));
  }
  return fail(logged(kTarget, kFailedLog, e.message()));
}

CommandResult accounts_import_csv(std::string csv_text, std::string label, std::optional<std::string> account_kind,
                                  std::optional<std::string> duplicates, db::DbHandle& db, shell::BootContext&,
                                  const shell::Environment& env) {
  if (auto refused = refuse_text(csv_text)) return std::move(*refused);
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    const csv::ParsedCsv scan = csv::scan_csv_import(csv_text);
    const csv::ImportChoices choices{.account_kind = account_kind,
                                     .skip_duplicates = duplicates != kDuplicatesImport,
                                     .categorize = true,
                                     .before_commit = env.import_commit_pause};
    auto result = csv::import_scanned_csv(conn, user, csv_text, scan, label, choices);
    if (result) {
      log::info(kTarget, kSucceededLog,
                {{"imported", result->imported}, {"skipped", result->skipped}, {"account_id", result->account_id}});
      // The passes ran with the rows, in the same commit; a failing pass is logged and
      // the import stands.
      if (result->passes) services::plaid::log_categorization_passes(*result->passes, kTarget, "accounts_import_csv");
      // Today's net worth was taken without the new account: take it again.
      services::plaid::refresh_todays_snapshot(conn, "accounts_import_csv");
      return ok(*result);
    }
    return refused_or_failed(result.error(), scan, csv_text.size());
  });
}

// What the import would do, before the user says how: the kind of account the file
// says it is from, and how many of its lines an imported account already holds.
CommandResult accounts_import_csv_check(std::string csv_text, db::DbHandle& db) {
  if (auto refused = refuse_text(csv_text)) return std::move(*refused);
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto check = csv::check_csv_import(conn, user, csv_text);
    if (check) return ok(*check);
    return refused_or_failed(check.error(), csv::scan_csv_import(csv_text), csv_text.size());
  });
}

CommandResult accounts_correct_imported(std::string account_id, std::string name, std::string type, db::DbHandle& db) {
  const std::string trimmed(csv::trim_text(name));
  if (trimmed.empty()) return fail(code("account_name_empty"));
  if (type != csv::kKindCredit && type != csv::kKindDepository) return fail(code("account_type_invalid"));
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto changed = services::accounts::correct_imported_account(conn, user, account_id, trimmed, type);
    if (!changed) return fail(logged(kTarget, "accounts_correct_imported: failed", changed.error().message()));
    if (!*changed) return fail(not_found());
    // Net worth counts a card's balance against the total: take today's again.
    services::plaid::refresh_todays_snapshot(conn, "accounts_correct_imported");
    auto row = services::accounts::get_user_account(conn, user, account_id);
    if (!row) return fail(logged(kTarget, "accounts_correct_imported: failed", row.error().message()));
    if (!*row) return fail(not_found());
    return ok(services::accounts::to_dto(**row));
  });
}

}  // namespace

ipc_commands accounts_import_commands() {
  ipc_commands c;
  c.push_back(make_command("accounts_import_csv", RunMode::in_place, accounts_import_csv, Arg<std::string>{"csvText"},
                           Arg<std::string>{"label"}, OptArg<std::string>{"accountKind"},
                           OptArg<std::string>{"duplicates"}, State<db::DbHandle>{"dbHandle"},
                           State<shell::BootContext>{"boot"}, State<shell::Environment>{"environment"}));
  c.push_back(make_command("accounts_import_csv_check", RunMode::in_place, accounts_import_csv_check,
                           Arg<std::string>{"csvText"}, State<db::DbHandle>{"dbHandle"}));
  c.push_back(make_command("accounts_correct_imported", RunMode::in_place, accounts_correct_imported,
                           Arg<std::string>{"accountId"}, Arg<std::string>{"name"}, Arg<std::string>{"type"},
                           State<db::DbHandle>{"dbHandle"}));
  return c;
}

}  // namespace tobrink::commands
