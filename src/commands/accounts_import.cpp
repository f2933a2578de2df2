// accounts_import_csv: the CSV import of the accounts area. The size and emptiness
// checks run before the database is touched; the import itself holds dbHandle from
// the user lookup to its commit, and on through the categorisation passes a bank
// sync runs after new transactions, so that an imported card payment is no spending
// from the first figure on.
#include <fmt/format.h>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/log.hpp"
#include "services/csv_import/csv_import.hpp"
#include "services/csv_import/csv_parse.hpp"
#include "services/csv_import/csv_reader.hpp"
#include "services/plaid/accounts_changed.hpp"
#include "services/plaid/transactions_sync.hpp"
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

CommandResult accounts_import_csv(std::string csv_text, std::string label, db::DbHandle& db, shell::BootContext&) {
  if (csv::is_blank(csv_text)) return fail(code(kCsvEmpty));
  if (csv_text.size() > csv::kCsvMaxBytes) {
    log::warn(kTarget, kTooLargeLog, {{"bytes", csv_text.size()}, {"cap", csv::kCsvMaxBytes}});
    return fail(code(kCsvTooLarge));
  }
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    csv::ParsedCsv parsed = csv::parse_csv_import(csv_text);
    // The user is told why the file was refused; the log keeps counts, never cells.
    const std::string refusal = csv::refusal_text(parsed);
    const std::size_t records = parsed.records;
    auto result = csv::import_parsed_csv(conn, user, std::move(parsed), label);
    if (result) {
      log::info(kTarget, kSucceededLog,
                {{"imported", result->imported}, {"skipped", result->skipped}, {"account_id", result->account_id}});
      // The rows are committed; a failing pass is logged and the import stands.
      services::plaid::run_categorization_passes(conn, user, kTarget, "accounts_import_csv");
      // Today's net worth was taken without the new account: take it again.
      services::plaid::refresh_todays_snapshot(conn, "accounts_import_csv");
      return ok(*result);
    }
    const core::Status& e = result.error();
    if (e.code == core::Code::invalid_input && e.detail.starts_with(kCsvNoRowsParsed)) {
      log::warn(kTarget, kNoRowsLog, {{"bytes", csv_text.size()}, {"records", records}});
      return fail(code(fmt::format("{}: {}", kCsvNoRowsParsed, refusal)));
    }
    return fail(logged(kTarget, kFailedLog, e.message()));
  });
}

}  // namespace

ipc_commands accounts_import_commands() {
  ipc_commands c;
  c.push_back(make_command("accounts_import_csv", RunMode::in_place, accounts_import_csv, Arg<std::string>{"csvText"},
                           Arg<std::string>{"label"}, State<db::DbHandle>{"dbHandle"},
                           State<shell::BootContext>{"boot"}));
  return c;
}

}  // namespace tobrink::commands
