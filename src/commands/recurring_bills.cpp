// The recurring-bill area: list, read, create, change and delete bills, their status
// and payee keys; matching, linking and unlinking transactions and the scan that
// links recent outflows; bill suggestions; dismissed payees and month skips. Every
// command but recurring_bills_normalize_merchant holds dbHandle for its whole run.
//
// A manual link reads the transaction's figures from the ledger rather than from the
// page, and a month skip is checked against the user's bills and a real month and
// day, since both take their ids and texts from the page.
#include <set>

#include "commands/common.hpp"
#include "commands/registry.hpp"
#include "core/dates/calendar.hpp"
#include "core/dates/ymd.hpp"
#include "core/json/fields.hpp"
#include "core/log.hpp"
#include "services/payee/normalize.hpp"
#include "services/recurrence/bill.hpp"
#include "services/recurrence/detector.hpp"
#include "services/recurrence/linking.hpp"
#include "services/recurrence/matcher.hpp"
#include "services/recurrence/signatures.hpp"
#include "services/recurrence/status.hpp"
#include "core/status.hpp"
#include "services/transactions/display.hpp"

namespace tobrink::commands {

using namespace shell::ipc;
namespace rc = services::recurrence;

namespace {

// Turns the page's JSON arguments into typed structs, runs the stored-data commands inside
// with_user, and leaves the real work to the recurrence services. Matching, scanning and
// suggestions each load the user's bill list afresh, so this layer keeps no state between calls.
// The services that write a link or an unlink take no user id, so the handlers must first check
// ownership or pass rows read for that user. A failed service call ends a command with an error,
// except for seed links during creation, which are best effort. The list at the end binds each
// handler to its wire name and argument keys.
constexpr const char* kTarget = "tobrink_lib::commands::recurring_bills";
constexpr UserLookup kUser{kTarget, "recurring_bills: get_or_create_user failed"};

// Used by the scan when the page sends no args object, or sends one without lookBackDays.
constexpr int64_t kDefaultScanDays = 90;
// The upper bound only; the skip command also accepts 0 as a day, which is why its error text says
// [0, 31].
constexpr int64_t kDayOfMonthMax = 31;
constexpr const char* kBadYearMonth = "yearMonth must be YYYY-MM";
constexpr const char* kBadDayOfMonth = "dayOfMonth must be in [0, 31]";
// Answered when the look-back leads to a date the calendar cannot express, and by the suggestion
// command also when the detector refuses its options.
constexpr const char* kBadLookBack = "lookBackDays out of range";

struct ClassifyStatusArgs {
  std::string bill_id;
};
// Pairs the wire key with the member it fills. The key is part of the contract with the page, so
// renaming the member is free but renaming the key is not.
constexpr auto classify_status_fields = [](auto& a, auto& f) { f.required("billId", a.bill_id); };
json::Status from_json(json::Input in, ClassifyStatusArgs& out) {
  return json::read_fields(in, out, "ClassifyStatusArgs", classify_status_fields);
}

// The transaction comes whole from the page and is matched as sent, so it need not exist in the
// ledger.
struct FindMatchArgs {
  rc::BillMatchTransaction transaction;
};
constexpr auto find_match_fields = [](auto& a, auto& f) { f.required("transaction", a.transaction); };
json::Status from_json(json::Input in, FindMatchArgs& out) {
  return json::read_fields(in, out, "FindMatchArgs", find_match_fields);
}

struct FindMatchesArgs {
  std::vector<rc::BillMatchTransaction> transactions;
};
constexpr auto find_matches_fields = [](auto& a, auto& f) { f.required("transactions", a.transactions); };
json::Status from_json(json::Input in, FindMatchesArgs& out) {
  return json::read_fields(in, out, "FindMatchesArgs", find_matches_fields);
}

// Two levels can be missing here, the whole args object and this one field; the scan treats both
// alike.
struct ScanAndLinkArgs {
  std::optional<int64_t> look_back_days;
};
constexpr auto scan_and_link_fields = [](auto& a, auto& f) { f.optional("lookBackDays", a.look_back_days); };
json::Status from_json(json::Input in, ScanAndLinkArgs& out) {
  return json::read_fields(in, out, "ScanAndLinkArgs", scan_and_link_fields);
}

// The fields stay optional after reading because their defaults are applied in different places:
// the command fills in the look-back for its query and the confidence for its filter, while
// min_occurrences goes to the detector as given.
struct DetectBillSuggestionsArgs {
  std::optional<int64_t> look_back_days;
  std::optional<int64_t> min_occurrences;
  std::optional<double> min_confidence;
};
constexpr auto detect_bill_suggestions_fields = [](auto& a, auto& f) {
  f.optional("lookBackDays", a.look_back_days);
  f.optional("minOccurrences", a.min_occurrences);
  f.optional("minConfidence", a.min_confidence);
};
json::Status from_json(json::Input in, DetectBillSuggestionsArgs& out) {
  return json::read_fields(in, out, "DetectBillSuggestionsArgs", detect_bill_suggestions_fields);
}

// For errors the page cannot act on: the detail goes to the log under the message, and the reply
// is whatever logged returns for it.
CommandResult failed(std::string_view message, const core::Status& e) { return fail(logged(kTarget, message, e.detail)); }

// Used by create, update and delete, where to_error picks the reply from the status itself, rather
// than treating every failure as a database fault as failed does.
CommandResult bill_error(const core::Status& e, std::string_view command) {
  return fail(to_error(e, kTarget, command));
}

// The local date `days` days back, or none outside the calendar.
std::optional<std::string> local_days_back(int64_t days) {
  // Both callers clamp days to at least 1, which also keeps the negation from overflowing at the
  // lowest int64 value. With 90 days and a local today of 2025-06-30, the result is 2025-04-01.
  auto day = core::dates::add_days(core::dates::local_today(), -days);
  if (!day) return std::nullopt;
  return core::dates::format_ymd(*day);
}

// The owner check of the link commands: none unless the transaction is the user's.
bool owns_transaction(db::Connection& conn, int64_t user, std::string_view transaction_id) {
  // An unknown id, a lookup without a result and another user's transaction all come out as false,
  // so the callers answer not_found for each of them alike.
  auto owner = rc::transaction_owner_id(conn, transaction_id);
  return owner && *owner == user;
}

// ---- bills ----

CommandResult recurring_bills_list(db::DbHandle& db) {
  return with_user(db, kUser, [](db::Connection& conn, int64_t user) -> CommandResult {
    auto bills = rc::list_recurring_bills(conn, user);
    if (!bills) return failed("recurring_bills_list: query failed", bills.error());
    return ok(*bills);
  });
}

CommandResult recurring_bills_get(std::string id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The lookup takes the user id as well as the bill id, and an empty result is answered as
    // not_found.
    auto bill = rc::get_recurring_bill(conn, user, id);
    if (!bill) return fail(not_found());
    return ok(*bill);
  });
}

// Links each owned, live seed by hand; seed problems are logged and skipped. Each
// seed is judged against the bill as it stands after the seeds before it.
void link_seeds(db::Connection& conn, int64_t user, rc::RecurringBill bill, const std::vector<std::string>& seeds) {
  // The bill is taken by value because it is replaced on each round. With seeds A, B and C, C is
  // linked against the bill as re-read after A and B; if a re-read gives nothing, the last good
  // copy is used.
  for (const auto& seed : seeds) {
    if (auto fresh = rc::get_recurring_bill(conn, user, bill.id)) bill = std::move(*fresh);
    auto txn = rc::read_bill_transaction(conn, user, seed, true);
    if (!txn) {
      // A failed read of one seed must not stop the others, and the bill already exists by now, so
      // the problem goes to the log and not to the reply.
      log::warn(kTarget, "recurring_bills_create: seed hydrate failed", {{"error", txn.error().detail}, {"seed_id", seed}});
      continue;
    }
    // The outer result tells whether the read worked, the inner one whether a row was found. Both
    // must be tested before the double dereference below.
    if (!*txn) {
      log::debug(kTarget, "recurring_bills_create: seed transaction not found or not owned", {{"seed_id", seed}});
      continue;
    }
    // The first flag is the amount-varied one, which the manual link command works out from the
    // bill; seeds pass false, so their amounts are not reported as varied.
    if (auto l = rc::link_transaction_to_bill(conn, **txn, bill, false, true); !l)
      log::warn(kTarget, "recurring_bills_create: seed link failed",
                {{"error", l.error().detail}, {"seed_id", seed}, {"bill_id", bill.id}});
  }
}

CommandResult recurring_bills_create(rc::CreateBillInput input, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The bill is created before any seed is looked at, so a seed problem never turns a successful
    // creation into an error.
    auto bill = rc::create_recurring_bill(conn, user, input);
    if (!bill) return bill_error(bill.error(), "recurring_bills_create");
    if (input.seed_transaction_ids.empty()) return ok(*bill);
    link_seeds(conn, user, *bill, input.seed_transaction_ids);
    // Read again so that the reply shows what the seed links changed on the bill. If that read
    // gives nothing, the bill as first created is still a valid answer.
    if (auto fresh = rc::get_recurring_bill(conn, user, bill->id)) return ok(*fresh);
    return ok(*bill);
  });
}

CommandResult recurring_bills_update(std::string id, rc::UpdateBillInput input, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto bill = rc::update_recurring_bill(conn, user, id, input);
    if (!bill) return bill_error(bill.error(), "recurring_bills_update");
    return ok(*bill);
  });
}

CommandResult recurring_bills_delete(std::string id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The reply is the value the delete service returns, so a call that succeeds answers with a
    // bare JSON value and not with an empty reply.
    auto n = rc::delete_recurring_bill(conn, user, id);
    if (!n) return bill_error(n.error(), "recurring_bills_delete");
    return json::Value(*n);
  });
}

CommandResult recurring_bills_classify_status(ClassifyStatusArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The status is worked out from the stored bill on each call; this command writes nothing
    // back.
    auto bill = rc::get_recurring_bill(conn, user, args.bill_id);
    if (!bill) return fail(not_found());
    return json::ObjectWriter{}
        .field("billId", args.bill_id)
        .field("status", rc::bill_status_command_text(rc::classify_bill_status(*bill)))
        .done();
  });
}

CommandResult recurring_bills_normalize_merchant(std::string input) {
  // Takes no database handle, so it needs no user. It gives the page the result of the server's
  // own normalizer.
  return json::Value(services::payee::normalize_payee(input));
}

// ---- matching and linking ----

CommandResult recurring_bills_find_match(FindMatchArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto bills = rc::list_recurring_bills(conn, user);
    if (!bills) return failed("recurring_bills_find_match: list bills failed", bills.error());
    // The bill list is passed on unfiltered, unlike in the scan, which removes disabled bills
    // first. Nothing is linked here; the page only learns the match.
    return rc::bill_match_json(rc::find_bill_for_transaction(args.transaction, *bills));
  });
}

CommandResult recurring_bills_find_matches(FindMatchesArgs args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto bills = rc::list_recurring_bills(conn, user);
    if (!bills) return failed("recurring_bills_find_matches: list bills failed", bills.error());
    json::Value results = json::Value::array();
    // One bill list serves the whole batch. Results keep the order of the input with one entry per
    // transaction, so the page can pair them by index: three transactions give three entries, and
    // an empty list gives an empty array.
    for (const auto& t : args.transactions) results.push_back(rc::bill_match_json(rc::find_bill_for_transaction(t, *bills)));
    return json::ObjectWriter{}.field("results", results).done();
  });
}

// The page's transaction names which one to link; its figures come from the ledger.
CommandResult recurring_bills_link_transaction(std::string bill_id, rc::BillMatchTransaction transaction,
                                               db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto bill = rc::get_recurring_bill(conn, user, bill_id);
    if (!bill) return fail(not_found());
    // Must come before the link, because link_transaction_to_bill is given no user id and could
    // not tell whose transaction it is.
    if (!owns_transaction(conn, user, transaction.id)) return fail(not_found());
    // From here on only the stored row is used. Of the page's transaction just the id has counted,
    // so an altered amount or date in the request has no effect on the link.
    auto stored = rc::read_bill_transaction(conn, user, transaction.id, false);
    if (!stored) return failed("recurring_bills_link_transaction: link failed", stored.error());
    if (!*stored) return fail(not_found());
    // Judged on the ledger's cents against the bill as read above, before the link is written.
    const bool varied = rc::bill_amount_varied((*stored)->amount_cents, *bill);
    if (auto l = rc::link_transaction_to_bill(conn, **stored, *bill, varied, true); !l)
      return failed("recurring_bills_link_transaction: link failed", l.error());
    return ok();
  });
}

CommandResult recurring_bills_unlink_transaction(std::string transaction_id, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The unlink service takes only the transaction id, so this check is what keeps one user from
    // unlinking another's transaction.
    if (!owns_transaction(conn, user, transaction_id)) return fail(not_found());
    if (auto u = rc::unlink_transaction(conn, transaction_id); !u)
      return failed("recurring_bills_unlink_transaction: write failed", u.error());
    return ok();
  });
}

// Keeps the reply the same shape on all paths of the scan, including the early ones that link
// nothing.
json::Value linked_reply(int64_t n) { return json::ObjectWriter{}.field("linked", n).done(); }

CommandResult recurring_bills_scan_and_link_unmatched(std::optional<ScanAndLinkArgs> args, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // A look-back of 0 or below becomes 1 day, a missing one 90. The clamp also makes the later
    // negation in local_days_back well defined.
    const int64_t window = std::max<int64_t>(1, args && args->look_back_days ? *args->look_back_days : kDefaultScanDays);
    auto bills = rc::list_recurring_bills(conn, user);
    if (!bills) return failed("recurring_bills_scan_and_link_unmatched: list bills", bills.error());
    // Disabled bills must not attract new links, so they are dropped from this local copy before
    // matching; the stored bills are untouched.
    std::erase_if(*bills, [](const rc::RecurringBill& b) { return !b.enabled; });
    // Comes before the date is worked out, so a user without enabled bills gets a count of 0 even
    // for a look-back that would otherwise be refused.
    if (bills->empty()) return linked_reply(0);
    auto since = local_days_back(window);
    if (!since) return fail(invalid_input(kBadLookBack));
    // Candidates are read for this user and from this date on, which matters because the write
    // step below gets no user id of its own.
    auto candidates = rc::scan_candidates(conn, user, *since);
    if (!candidates)
      return fail(logged_as(candidates.error(), kTarget, "recurring_bills_scan_and_link_unmatched: candidates"));
    if (candidates->empty()) return linked_reply(0);
    auto links = rc::scan_and_link_transactions(conn, std::move(*candidates), *bills);
    if (!links) return failed("recurring_bills_scan_and_link_unmatched: match write", links.error());
    // Counts the links the service returned, not the candidates examined: 40 candidates with 3
    // links answer 3.
    return linked_reply(static_cast<int64_t>(links->size()));
  });
}

// ---- detection ----

CommandResult recurring_bills_detect_suggestions(std::optional<DetectBillSuggestionsArgs> given, db::DbHandle& db) {
  // Missing args become a struct with all fields empty, so the code below has one case to handle
  // instead of two.
  const DetectBillSuggestionsArgs args = given.value_or(DetectBillSuggestionsArgs{});
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // Same clamp as in the scan, so 0 or a negative number queries from yesterday on; a missing
    // value takes the detector's own default to keep query and detection on the same window.
    auto start = local_days_back(std::max<int64_t>(1, args.look_back_days.value_or(rc::kDefaultDetectLookBackDays)));
    if (!start) return fail(invalid_input(kBadLookBack));
    services::transactions::ListTransactionsFilter filter;
    filter.start_date = *start;
    // A single page at the largest allowed size is read, so the detector works on at most that
    // many rows.
    filter.limit = services::transactions::kMaxPageLimit;
    auto rows = services::transactions::query_transaction_display(conn, user, filter);
    if (!rows) return failed("recurring_bills_detect_suggestions: list txns", rows.error());
    std::vector<rc::InflowTransactionLike> outflows;
    for (auto& r : *rows)
      if (r.amount_cents > 0)
        outflows.push_back({std::move(r.id), std::move(r.date), r.amount_cents, std::move(r.merchant_name),
                            std::move(r.raw_description), std::move(r.account_id)});

    auto dismissed = rc::list_dismissed_signatures(conn, user);
    if (!dismissed) return failed("recurring_bills_detect_suggestions: list dismissed", dismissed.error());
    // Keyed by normalized merchant, the same form the dismiss command receives.
    std::set<std::string> dismissed_keys;
    for (auto& d : *dismissed) dismissed_keys.insert(std::move(d.normalized_merchant));
    auto bills = rc::list_recurring_bills(conn, user);
    if (!bills) return failed("recurring_bills_detect_suggestions: list bills", bills.error());
    std::set<std::string> bill_keys;
    // The merchant texts are moved out of the bill list, so only bill_keys may be used from here
    // on. All bills count, disabled ones too, because nothing is filtered out beforehand.
    for (auto& b : *bills) bill_keys.insert(std::move(b.normalized_merchant));

    rc::BillDetectionOptions options;
    // Passed on as the page sent it, possibly empty, and not as the clamped value used for the
    // query.
    options.look_back_days = args.look_back_days;
    options.min_occurrences = args.min_occurrences;
    // The options hold a pointer, not a copy, so dismissed_keys must stay alive and unchanged
    // until detection has returned.
    options.dismissed_payees = &dismissed_keys;
    auto found = rc::detect_recurring_bills(outflows, options);
    if (!found) return fail(invalid_input(kBadLookBack));
    // Taken before the filter and before found is moved away. With 5 detected and 2 filtered out,
    // the reply holds 3 suggestions and a totalDetected of 5.
    const auto total = static_cast<uint64_t>(found->size());
    auto kept = rc::filter_bill_suggestions(std::move(*found), bill_keys,
                                            args.min_confidence.value_or(rc::kDefaultDetectMinConfidence));
    return json::ObjectWriter{}.field("suggestions", kept).field("totalDetected", total).done();
  });
}

// ---- dismissed payees and month skips ----

CommandResult recurring_bills_dismiss_signature(std::string key, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The key is stored as given and not normalized here, so the page must send the already
    // normalized merchant, as the argument's wire name says.
    if (auto r = rc::dismiss_signature(conn, user, key); !r)
      return failed("recurring_bills_dismiss_signature: db error", r.error());
    return ok();
  });
}

CommandResult recurring_bills_undismiss_signature(std::string key, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto r = rc::undismiss_signature(conn, user, key);
    if (!r) return failed("recurring_bills_undismiss_signature: db error", r.error());
    // Replies with the service's result, whereas dismissing replies without a value.
    return json::Value(*r);
  });
}

CommandResult recurring_bills_list_dismissed(db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto r = rc::list_dismissed_signatures(conn, user);
    if (!r) return failed("recurring_bills_list_dismissed: db error", r.error());
    return ok(*r);
  });
}

CommandResult recurring_bills_skip_for_month(std::string bill_id, std::string year_month, int64_t day, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The ownership check runs first, so an unknown bill answers not_found even when the month or
    // the day is wrong as well.
    if (!rc::get_recurring_bill(conn, user, bill_id)) return fail(not_found());
    if (!rc::is_year_month(year_month)) return fail(invalid_input(kBadYearMonth));
    // 0 and 31 pass, -1 and 32 are refused. The check must stay ahead of the write below, which
    // receives the number unchanged.
    if (day < 0 || day > kDayOfMonthMax) return fail(invalid_input(kBadDayOfMonth));
    if (auto r = rc::skip_for_month(conn, user, bill_id, year_month, day); !r)
      return failed("recurring_bills_skip_for_month: write failed", r.error());
    return ok();
  });
}

CommandResult recurring_bills_unskip_for_month(std::string bill_id, std::string year_month, int64_t day,
                                               db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    // The user id goes along with the three values, and the page gets the service's result back.
    auto r = rc::unskip_for_month(conn, user, bill_id, year_month, day);
    if (!r) return failed("recurring_bills_unskip_for_month: write failed", r.error());
    return json::Value(*r);
  });
}

CommandResult recurring_bills_skips_for_month(std::string year_month, db::DbHandle& db) {
  return with_user(db, kUser, [&](db::Connection& conn, int64_t user) -> CommandResult {
    auto r = rc::skips_for_month(conn, user, year_month);
    if (!r) return failed("recurring_bills_skips_for_month: read failed", r.error());
    return ok(*r);
  });
}

}  // namespace

ipc_commands recurring_bills_commands() {
  // These descriptors are reused below, so commands that share an argument also share its key.
  // Each descriptor must stand in the order of the handler's parameters, with the database handle
  // last.
  const State<db::DbHandle> db{"dbHandle"};
  const Arg<std::string> bill_id{"billId"};
  const Arg<std::string> year_month{"yearMonth"};
  const Arg<int64_t> day{"dayOfMonth"};
  ipc_commands c;
  c.push_back(make_command("recurring_bills_list", RunMode::in_place, recurring_bills_list, db));
  // This command and the update and delete ones name the bill "id" on the wire, while the link and
  // skip commands use "billId".
  c.push_back(make_command("recurring_bills_get", RunMode::in_place, recurring_bills_get, Arg<std::string>{"id"}, db));
  c.push_back(make_command("recurring_bills_create", RunMode::in_place, recurring_bills_create,
                           Arg<rc::CreateBillInput>{"input"}, db));
  c.push_back(make_command("recurring_bills_update", RunMode::in_place, recurring_bills_update, Arg<std::string>{"id"},
                           Arg<rc::UpdateBillInput>{"input"}, db));
  c.push_back(make_command("recurring_bills_delete", RunMode::in_place, recurring_bills_delete, Arg<std::string>{"id"}, db));
  c.push_back(make_command("recurring_bills_dismiss_signature", RunMode::in_place, recurring_bills_dismiss_signature,
                           Arg<std::string>{"normalizedMerchant"}, db));
  c.push_back(make_command("recurring_bills_undismiss_signature", RunMode::in_place, recurring_bills_undismiss_signature,
                           Arg<std::string>{"normalizedMerchant"}, db));
  c.push_back(make_command("recurring_bills_list_dismissed", RunMode::in_place, recurring_bills_list_dismissed, db));
  c.push_back(make_command("recurring_bills_classify_status", RunMode::in_place, recurring_bills_classify_status,
                           Arg<ClassifyStatusArgs>{"args"}, db));
  // The only registration here without the database handle.
  c.push_back(make_command("recurring_bills_normalize_merchant", RunMode::in_place, recurring_bills_normalize_merchant,
                           Arg<std::string>{"input"}));
  c.push_back(make_command("recurring_bills_find_match", RunMode::in_place, recurring_bills_find_match,
                           Arg<FindMatchArgs>{"args"}, db));
  c.push_back(make_command("recurring_bills_find_matches", RunMode::in_place, recurring_bills_find_matches,
                           Arg<FindMatchesArgs>{"args"}, db));
  c.push_back(make_command("recurring_bills_link_transaction", RunMode::in_place, recurring_bills_link_transaction,
                           bill_id, Arg<rc::BillMatchTransaction>{"transaction"}, db));
  c.push_back(make_command("recurring_bills_unlink_transaction", RunMode::in_place, recurring_bills_unlink_transaction,
                           Arg<std::string>{"transactionId"}, db));
  // OptArg matches the handler's std::optional parameter, so the page may leave out args
  // altogether; the scan below is registered the same way.
  c.push_back(make_command("recurring_bills_detect_suggestions", RunMode::in_place, recurring_bills_detect_suggestions,
                           OptArg<DetectBillSuggestionsArgs>{"args"}, db));
  c.push_back(make_command("recurring_bills_scan_and_link_unmatched", RunMode::in_place,
                           recurring_bills_scan_and_link_unmatched, OptArg<ScanAndLinkArgs>{"args"}, db));
  c.push_back(make_command("recurring_bills_skip_for_month", RunMode::in_place, recurring_bills_skip_for_month, bill_id,
                           year_month, day, db));
  c.push_back(make_command("recurring_bills_unskip_for_month", RunMode::in_place, recurring_bills_unskip_for_month,
                           bill_id, year_month, day, db));
  c.push_back(make_command("recurring_bills_skips_for_month", RunMode::in_place, recurring_bills_skips_for_month,
                           year_month, db));
  return c;
}

}  // namespace tobrink::commands
