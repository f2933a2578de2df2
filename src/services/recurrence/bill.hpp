// Recurring bills as stored in recurring_bills: the record with its cadence, amount
// class and source, its JSON form, the row mapping, the list read (whose NULL
// category is filled from the bill's linked transactions), and the writes of the
// bill commands (create, update, delete). The bank sync lists bills through
// list_recurring_bills before it matches new outflows.
//
// Every function runs on the caller's connection while the caller holds dbHandle;
// nothing here locks or keeps state.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "core/status.hpp"

namespace tobrink::services::recurrence {

enum class RecurrenceCadence { weekly, biweekly, semi_monthly, monthly, quarterly, semi_annual, annual, custom, irregular };
enum class AmountClass { fixed, tight, loose, variable };
enum class BillSource { detected, manual, liability };

inline constexpr json::EnumText<RecurrenceCadence> kCadenceTexts[] = {
    {RecurrenceCadence::weekly, "weekly"},       {RecurrenceCadence::biweekly, "biweekly"},
    {RecurrenceCadence::semi_monthly, "semi_monthly"}, {RecurrenceCadence::monthly, "monthly"},
    {RecurrenceCadence::quarterly, "quarterly"}, {RecurrenceCadence::semi_annual, "semi_annual"},
    {RecurrenceCadence::annual, "annual"},       {RecurrenceCadence::custom, "custom"},
    {RecurrenceCadence::irregular, "irregular"},
};
inline constexpr json::EnumText<AmountClass> kAmountClassTexts[] = {
    {AmountClass::fixed, "fixed"}, {AmountClass::tight, "tight"},
    {AmountClass::loose, "loose"}, {AmountClass::variable, "variable"},
};
inline constexpr json::EnumText<BillSource> kBillSourceTexts[] = {
    {BillSource::detected, "detected"}, {BillSource::manual, "manual"}, {BillSource::liability, "liability"},
};
constexpr std::span<const json::EnumText<RecurrenceCadence>> json_enum_texts(RecurrenceCadence) { return kCadenceTexts; }
constexpr std::span<const json::EnumText<AmountClass>> json_enum_texts(AmountClass) { return kAmountClassTexts; }
constexpr std::span<const json::EnumText<BillSource>> json_enum_texts(BillSource) { return kBillSourceTexts; }

// Relative deviation of a charge from the expected amount beyond which it counts as
// varied: fixed 0.02, tight 0.10, loose 0.30, variable 1.00.
double amount_tolerance(AmountClass c);

// What a bill and the input creating it share.
struct BillTerms {
  std::string name;
  std::string normalized_merchant;
  RecurrenceCadence cadence = RecurrenceCadence::monthly;
  std::optional<int64_t> cadence_custom_days;
  std::optional<int64_t> expected_amount_cents;
  AmountClass amount_class = AmountClass::tight;
  std::optional<int64_t> expected_day_of_month;
  std::optional<std::string> account_id;
  std::optional<std::string> category;
};

struct RecurringBill : BillTerms {
  std::string id;
  int64_t user_id = 0;
  bool enabled = true;
  BillSource source = BillSource::detected;
  std::optional<std::string> last_matched_date;
  std::optional<int64_t> last_matched_amount_cents;
  std::string created_at;
  std::string updated_at;
};

json::Value to_json(const RecurringBill& b);

// Length of one cycle: 7, 14, 15, 30, 91, 183, 365; custom its days when within
// 1..3650, else 30; irregular 30.
int64_t cadence_period_days(const RecurringBill& b);

// One row holding the seventeen bill columns, by name. An unknown cadence fails the
// row ("unknown cadence: <text>"); unknown amount classes read as tight, unknown
// sources as detected.
db::SqlResult<RecurringBill> map_recurring_bill_row(const db::Row& row);

// The user's bills, enabled first, then by name (byte order); a NULL category takes
// the most frequent effective category of the bill's live linked transactions.
core::Result<std::vector<RecurringBill>> list_recurring_bills(db::Connection& conn, int64_t user_id);

// The user's bill with its stored category, or none (also when it cannot be read).
std::optional<RecurringBill> get_recurring_bill(db::Connection& conn, int64_t user_id, std::string_view bill_id);

struct CreateBillInput : BillTerms {
  std::optional<bool> enabled;
  std::optional<BillSource> source;
  std::optional<std::string> last_matched_date;
  std::optional<int64_t> last_matched_amount_cents;
  std::vector<std::string> seed_transaction_ids;  // linked after the insert
};

json::Status from_json(json::Input in, CreateBillInput& out);

// A nullable column of a change: not given (keep), null (clear), a value.
template <typename T>
struct BillPatch {
  bool given = false;
  std::optional<T> value;
  std::optional<T> merged(const std::optional<T>& stored) const { return given ? value : stored; }
};

// name, cadence, amount class and enabled keep the stored value on null.
struct UpdateBillInput {
  std::optional<std::string> name;
  std::optional<RecurrenceCadence> cadence;
  BillPatch<int64_t> cadence_custom_days;
  BillPatch<int64_t> expected_amount_cents;
  std::optional<AmountClass> amount_class;
  BillPatch<int64_t> expected_day_of_month;
  BillPatch<std::string> account_id;
  BillPatch<std::string> category;
  std::optional<bool> enabled;
  BillPatch<std::string> last_matched_date;
  BillPatch<int64_t> last_matched_amount_cents;
};

json::Status from_json(json::Input in, UpdateBillInput& out);

// Validates (name, then payee key, both trimmed and non-empty), inserts and reads
// back. Seeds are not linked here.
core::Result<RecurringBill> create_recurring_bill(db::Connection& conn, int64_t user_id, const CreateBillInput& in);
// Merges, validates the name, writes every editable column and reads back.
core::Result<RecurringBill> update_recurring_bill(db::Connection& conn, int64_t user_id, std::string_view bill_id,
                                                  const UpdateBillInput& in);
// Unlinks the bill's transactions and deletes it (its month skips go by cascade), in
// one database transaction; gives the number of overlays unlinked, 0 for no bill.
core::Result<int64_t> delete_recurring_bill(db::Connection& conn, int64_t user_id, std::string_view bill_id);

// Clears the link of the user's bills to any of these accounts (gone with their bank
// link), in one statement; the caller keeps the list within the bound-parameter limit.
core::Result<void> unlink_accounts(db::Connection& conn, int64_t user_id, std::span<const std::string> account_ids);

}  // namespace tobrink::services::recurrence
