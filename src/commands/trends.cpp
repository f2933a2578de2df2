// The spending-trends summary of a date window: the breakdowns over the window's
// newest 25,000 listed rows, beside the count and spend the database gives for the
// whole window. Runs as a task; holds dbHandle from the list to the breakdowns.
#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/json/fields.hpp"
#include "core/text_case.hpp"
#include "services/calculations/finance_aggregations/trends.hpp"
#include "services/transactions/display.hpp"
#include "services/transactions/overlay_store.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace fa = services::calculations::finance_aggregations;
namespace tx = services::transactions;

namespace {

using Form = json::ObjectReader::Form;

constexpr const char* kTarget = "tobrink_lib::commands::trends";
constexpr UserLookup kUser{kTarget, "trends_summary: get_or_create_user failed"};
// The two queries have separate messages, so the log shows which of them stopped the summary.
constexpr const char* kListFailed = "trends_summary: list_transactions failed";
constexpr const char* kTotalsFailed = "trends_summary: window_totals failed";
// The category of the standard list that marks money moved between the user's accounts.
constexpr std::string_view kTransferCategory = "Transfer";

// The page's arguments. The dates are required; a count left out stays nullopt and goes to the
// breakdown as such, so no default is set here.
struct TrendsArgs {
  std::string start_date;
  std::string end_date;
  std::optional<uint64_t> top_categories;
  std::optional<uint64_t> top_merchants;
};

// Maps JSON keys to members. read_fields calls it with the struct and a field reader, so a new
// argument needs a member above and a line here.
constexpr auto trends_fields = [](auto& a, auto& f) {
  f.required("startDate", a.start_date);
  f.required("endDate", a.end_date);
  f.optional("topCategories", a.top_categories);
  f.optional("topMerchants", a.top_merchants);
};
json::Status from_json(json::Input in, TrendsArgs& out) {
  // This form also accepts the arguments as an array. An array has no keys, so the order of the
  // lines in trends_fields then decides which value goes where.
  return json::read_fields(in, out, "TrendsArgs", trends_fields, Form::object_or_array);
}

CommandResult trends_summary(TrendsArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    tx::ListTransactionsFilter filter;
    filter.start_date = args.start_date;
    filter.end_date = args.end_date;
    // Asks for the largest page; otherwise the filter's own default limit would cut the breakdowns
    // shorter.
    filter.limit = tx::kMaxPageLimit;
    std::vector<fa::TrendTxn> txns;
    auto listed = tx::for_each_transaction_display(conn, user, filter, [&](tx::TransactionDisplay&& row) {
      // Money moved between two of the user's accounts is no spending, paired or not.
      if (row.user_category && core::equals_ascii_ci(tx::trim_white_space(*row.user_category), kTransferCategory))
        return;
      // Only rows the user did not categorise as a transfer get here. The test trims and ignores
      // ASCII case, so " transfer " is dropped as well. Dropped rows have already used up part of
      // the limit: 25,000 listed rows with 40 transfers leave 24,960 in txns.
      fa::TrendTxn t;
      t.date = std::move(row.date);
      // A row without an effective category keeps an empty list and still counts towards the
      // totals.
      if (row.effective_category) t.categories.push_back(std::move(*row.effective_category));
      t.raw_description = std::move(row.raw_description);
      t.merchant_name = std::move(row.merchant_name);
      // The breakdowns work in dollars: 1234 cents become 12.34.
      t.amount = static_cast<double>(row.amount_cents) / 100.0;
      txns.push_back(std::move(t));
    });
    if (!listed) return fail(logged(kTarget, kListFailed, listed.error().detail));

    // Runs under the same hold of dbHandle as the list, so no other command can change the rows
    // between the two queries.
    auto totals = tx::window_totals(conn, user, args.start_date, args.end_date);
    if (!totals) return fail(logged(kTarget, kTotalsFailed, totals.error().detail));

    // totalSpend, the breakdowns and txnCount come from txns, while windowTotalCount and
    // cumulativeSpendDollars come from the database. The two groups can differ, for instance when
    // the window holds more rows than the limit, so one must not be used to check the other.
    return json::ObjectWriter{}
        .field("totalSpend", fa::total_spend(txns))
        .field("byCategory", fa::spend_by_category(txns, args.top_categories))
        .field("byMerchant", fa::spend_by_merchant(txns, args.top_merchants))
        .field("byMonth", fa::spend_by_month(txns))
        .field("byDay", fa::spend_by_day(txns))
        .field("byDayOfWeek", fa::spend_by_day_of_week(txns))
        .field("txnCount", static_cast<uint64_t>(txns.size()))
        .field("windowTotalCount", static_cast<uint64_t>(totals->count))
        .field("cumulativeSpendDollars", static_cast<double>(totals->positive_spend_cents) / 100.0)
        .field("startDate", args.start_date)
        .field("endDate", args.end_date)
        .done();
  });
}

}  // namespace

ipc_commands trends_commands() {
  const State<db::DbHandle> db{"dbHandle"};
  ipc_commands c;
  // The fields sit inside one "args" object, not at the top level of the call.
  c.push_back(make_command("trends_summary", RunMode::task, trends_summary, Arg<TrendsArgs>{"args"}, db));
  return c;
}

}  // namespace tobrink::commands
