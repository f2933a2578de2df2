// Income streams as stored in income_recurrences: the record with its source type,
// cadence and federal pay data, its JSON form (also the incomes of the forecast
// inputs), the create and update inputs, the row mapping and the row services of the
// income commands. Scenario promotion updates streams through
// update_income_recurrence; the income suggestions, the briefing and the assistant
// read them through list_income_recurrences.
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
#include "services/forecast/patch.hpp"
#include "core/status.hpp"

namespace tobrink::services::forecast {

enum class IncomeSourceType { federal_salary, other_salary, recurring_other, one_time };
enum class IncomeCadence { biweekly, monthly, semi_monthly, quarterly, annual, custom };

inline constexpr json::EnumText<IncomeSourceType> kIncomeSourceTypeTexts[] = {
    {IncomeSourceType::federal_salary, "federal_salary"},
    {IncomeSourceType::other_salary, "other_salary"},
    {IncomeSourceType::recurring_other, "recurring_other"},
    {IncomeSourceType::one_time, "one_time"},
};
inline constexpr json::EnumText<IncomeCadence> kIncomeCadenceTexts[] = {
    {IncomeCadence::biweekly, "biweekly"},   {IncomeCadence::monthly, "monthly"},
    {IncomeCadence::semi_monthly, "semi_monthly"}, {IncomeCadence::quarterly, "quarterly"},
    {IncomeCadence::annual, "annual"},       {IncomeCadence::custom, "custom"},
};
constexpr std::span<const json::EnumText<IncomeSourceType>> json_enum_texts(IncomeSourceType) {
  return kIncomeSourceTypeTexts;
}
constexpr std::span<const json::EnumText<IncomeCadence>> json_enum_texts(IncomeCadence) { return kIncomeCadenceTexts; }

// The federal pay data of a stream, every member optional. Written with the absent
// members left out ("{}" when nothing is set); read from an object or an array of the
// seven values.
struct FederalMetadata {
  std::optional<std::string> pay_plan;
  std::optional<int64_t> grade;
  std::optional<int64_t> step;
  std::optional<std::string> locality;
  std::optional<std::string> next_step_increase_date;
  std::optional<int64_t> next_step_increase_delta_cents;
  std::optional<bool> cola_expected_january;
  friend bool operator==(const FederalMetadata&, const FederalMetadata&) = default;
};

json::Value to_json(const FederalMetadata& m);
json::Status from_json(json::Input in, FederalMetadata& out);

// The compact text stored in federal_metadata_json.
std::string federal_metadata_to_json(const FederalMetadata& m);
// A stored text read back; none when it does not read for any reason.
std::optional<FederalMetadata> federal_metadata_from_text(std::string_view text);

// How a retirement annuity rises each January from the forecast's yearly rise: the
// whole rise (CSRS, 5 U.S.C. § 8340; the Foreign Service's older system), or the FERS
// rule of § 8462(b) (the rise up to 2 %, 2 % for a rise up to 3 %, else the rise less
// one point; the Foreign Service Pension System too). The first rise is prorated by
// the months the annuity was paid before its December 1; none takes effect on a
// December 1 before `from` (a FERS retiree's 62nd birthday), when given.
enum class AnnuityColaLaw { full, fers };
inline constexpr json::EnumText<AnnuityColaLaw> kAnnuityColaLawTexts[] = {
    {AnnuityColaLaw::full, "full"},
    {AnnuityColaLaw::fers, "fers"},
};
constexpr std::span<const json::EnumText<AnnuityColaLaw>> json_enum_texts(AnnuityColaLaw) { return kAnnuityColaLawTexts; }

struct AnnuityCola {
  AnnuityColaLaw law = AnnuityColaLaw::full;
  std::optional<std::string> from;  // "YYYY-MM-DD"
  friend bool operator==(const AnnuityCola&, const AnnuityCola&) = default;
};
json::Value to_json(const AnnuityCola& c);
json::Status from_json(json::Input in, AnnuityCola& out);

// What a stream and the input creating it share.
struct IncomeTerms {
  std::string name;
  IncomeSourceType source_type = IncomeSourceType::other_salary;
  IncomeCadence cadence = IncomeCadence::biweekly;
  std::optional<int64_t> cadence_custom_days;
  int64_t expected_net_cents = 0;
  std::optional<int64_t> expected_gross_cents;
  std::string next_expected_date;
  std::optional<std::string> account_id;
  std::optional<FederalMetadata> federal_metadata;
  friend bool operator==(const IncomeTerms&, const IncomeTerms&) = default;
};

struct IncomeRecurrence : IncomeTerms {
  std::string id;
  int64_t user_id = 0;
  bool enabled = true;
  std::string created_at;
  std::string updated_at;
  // The last day the stream pays ("YYYY-MM-DD"); none: it goes on. Not stored: the
  // listing sets it on a federal salary from the planned separation date.
  std::optional<std::string> paid_through;
  // What made a stream that is not stored ("planned_annuity"); none for a stored one.
  std::optional<std::string> origin;
  // The law's yearly raise of the planned annuity; none on every other stream.
  std::optional<AnnuityCola> annuity_cola;
  friend bool operator==(const IncomeRecurrence&, const IncomeRecurrence&) = default;
};

// All fourteen keys, always written; paidThrough, origin and annuityCola only when set.
json::Value to_json(const IncomeRecurrence& r);
json::Status from_json(json::Input in, IncomeRecurrence& out);

struct CreateIncomeInput : IncomeTerms {
  std::optional<bool> enabled;  // none: true
};
json::Status from_json(json::Input in, CreateIncomeInput& out);

// Null keeps for the plain members; the Clearable ones clear on null.
struct UpdateIncomeInput {
  std::optional<std::string> name;
  std::optional<IncomeSourceType> source_type;
  std::optional<IncomeCadence> cadence;
  Clearable<int64_t> cadence_custom_days;
  std::optional<int64_t> expected_net_cents;
  Clearable<int64_t> expected_gross_cents;
  std::optional<std::string> next_expected_date;
  Clearable<std::string> account_id;
  Clearable<FederalMetadata> federal_metadata;
  std::optional<bool> enabled;
};
json::Status from_json(json::Input in, UpdateIncomeInput& out);

// One row holding the fourteen columns, by name. An unknown source type or cadence
// fails the row; an unreadable metadata text reads as none.
db::SqlResult<IncomeRecurrence> map_income_row(const db::Row& row);

// Enabled first, then by name (byte order). The first bad row fails the list.
core::Result<std::vector<IncomeRecurrence>> list_income_recurrences(db::Connection& conn, int64_t user_id);

// The user's stream, none when there is no such row; a failing statement or row is a
// database error.
core::Result<std::optional<IncomeRecurrence>> get_income_recurrence(db::Connection& conn, int64_t user_id,
                                                                    std::string_view id);

// Validates (name, net amount, date shape, custom days), inserts and reads back.
core::Result<IncomeRecurrence> create_income_recurrence(db::Connection& conn, int64_t user_id,
                                                        const CreateIncomeInput& in);

// Reads, validates, merges, writes every editable column and reads back.
core::Result<IncomeRecurrence> update_income_recurrence(db::Connection& conn, int64_t user_id, std::string_view id,
                                                        const UpdateIncomeInput& in);

// true when a row went.
core::Result<bool> delete_income_recurrence(db::Connection& conn, int64_t user_id, std::string_view id);

// Clears the link of the user's streams to any of these accounts (gone with their bank
// link), in one statement; the caller keeps the list within the bound-parameter limit.
core::Result<void> unlink_accounts(db::Connection& conn, int64_t user_id, std::span<const std::string> account_ids);

}  // namespace tobrink::services::forecast
