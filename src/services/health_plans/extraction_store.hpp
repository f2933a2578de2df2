// Brochure extractions: the rows of brochure_extractions (one per attempt of a plan code
// and year, only ever inserted), the import of one model answer, and the per-year
// plan-benefits constant built from the newest successful attempts. The desktop
// commands and the brochure pipeline tool share these routines. Functions take the
// caller's open connection; the caller serialises them (the commands hold dbHandle).
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "db/connection.hpp"
#include "services/health_plans/benefit_catalog.hpp"
#include "services/health_plans/extraction_prompt.hpp"
#include "services/health_plans/plan_benefits.hpp"

namespace tobrink::services::health_plans {

enum class ExtractionStatus { success, partial, failed, manual_review_required };
inline constexpr json::EnumText<ExtractionStatus> kExtractionStatusTexts[] = {
    {ExtractionStatus::success, "success"},
    {ExtractionStatus::partial, "partial"},
    {ExtractionStatus::failed, "failed"},
    {ExtractionStatus::manual_review_required, "manual_review_required"}};
constexpr std::span<const json::EnumText<ExtractionStatus>> json_enum_texts(ExtractionStatus) { return kExtractionStatusTexts; }

struct NewBrochureExtraction {
  std::string_view plan_code, plan_name, enrollment_area_code, source_blob_id, prompt_version, model, benefits_json;
  std::optional<std::string_view> validation_errors_json;
  std::int64_t extraction_attempt_number = 1;
  std::int64_t token_input = 0;
  std::int64_t token_output = 0;
  double extraction_confidence = 0;
  std::int32_t year = 0;
  ExtractionStatus extraction_status = ExtractionStatus::failed;
};

// The stored brochure an extraction is read from.
struct BrochureSourceBlob {
  std::string id, source_url, content_sha256;
};
// None when no brochure of that plan code and year is stored.
core::Result<std::optional<BrochureSourceBlob>> find_brochure_source_blob(db::Connection& conn, std::string_view plan_code,
                                                                           std::int32_t year);

struct InsertedExtraction {
  std::string id;
  std::int64_t attempt_number = 0;
};

core::Result<std::int64_t> next_extraction_attempt_number(db::Connection& conn, std::string_view plan_code, std::int32_t year);
core::Result<InsertedExtraction> insert_brochure_extraction(db::Connection& conn, const NewBrochureExtraction& row);
// Whether the plan's brochure of the year has been extracted with success once.
core::Result<bool> has_successful_extraction(db::Connection& conn, std::string_view plan_code, std::int32_t year);
// The next attempt number of the row's plan and year, and the insert with it, in one
// BEGIN IMMEDIATE transaction: the desktop program and the pipeline tool write the same
// file, and a number read outside the write lock could be taken by the other first.
// `row.extraction_attempt_number` is ignored. Needs a connection outside a transaction.
core::Result<InsertedExtraction> insert_brochure_extraction_next_attempt(db::Connection& conn, NewBrochureExtraction row);

// A stored brochure of a year that has no successful extraction yet.
struct PendingBrochure {
  std::string scope_key;  // "<plan code>:<year>"
  std::int64_t byte_size = 0;
  std::string fetched_at;
};
// Ordered by scope key.
core::Result<std::vector<PendingBrochure>> list_pending_brochures(db::Connection& conn, std::int32_t year);

// The model's answer without the Markdown fences around it.
std::string strip_code_fences(std::string_view text);
// Missing amount records, then catalogue categories without an entry, in catalogue order.
std::vector<std::string> find_extraction_gaps(const PartialFehbPlanBenefits& p, std::span<const BenefitCategory> categories);
// Weighted mean of the entries' confidence over max(entries, categories), two decimals.
double score_extraction_confidence(const PartialFehbPlanBenefits& p, std::size_t category_count);

struct ImportExtractionArgs {
  std::string plan_code;
  std::int32_t year = 0;
  std::string raw_json;
  bool allow_partial = false;
  std::string model;
};
json::Status from_json(json::Input in, ImportExtractionArgs& out);

struct ImportExtractionResult {
  std::string id;
  std::int64_t attempt_number = 0;
  ExtractionStatus status = ExtractionStatus::success;
  double confidence = 0;
  std::vector<std::string> gaps;
};
json::Value to_json(const ImportExtractionResult& r);

// Why an import stored nothing: an answer given as it stands (no log); a status for the
// command's mapping (brochure_not_found "<plan code>:<year>", or database or json with
// the cause, logged under the step named in `message`); or a writing failure to log
// under `message`.
struct ImportFailure {
  enum class Kind { answer, command, serialize };
  Kind kind;
  std::string answer;
  core::Status error;
  std::string message;
};

// Reads, checks and stores one answer as the next attempt of the plan and year. The
// identity and provenance come from the arguments and the stored brochure, never from
// the answer; an answer after a "partial" attempt fills that attempt's gaps.
std::expected<ImportExtractionResult, ImportFailure> import_brochure_extraction(db::Connection& conn,
                                                                                 const ImportExtractionArgs& args);

// ---- the plan-benefits constant ----
inline constexpr std::string_view kOpmHost = "www.opm.gov";

struct PlanBenefitsConstantHeader {
  std::string generated_at;
  std::int32_t effective_year = 0;
  std::uint64_t plan_count = 0;
  std::string prompt_version;
  std::string source;
  std::string source_url;
  std::string notes;
};

struct PlanBenefitsConstant {
  PlanBenefitsConstantHeader header;
  std::vector<FehbPlanBenefits> plans;
};
json::Value to_json(const PlanBenefitsConstantHeader& h);
json::Value to_json(const PlanBenefitsConstant& c);

// The newest successful attempt of every plan of the year, by plan code; a whole
// document or the first error (database for a statement or column, json for a record).
core::Result<PlanBenefitsConstant> generate_plan_benefits_constant(
    db::Connection& conn, std::int32_t year, std::string_view opm_host = kOpmHost);

// The plan line of an extraction prompt: name and enrollment area of the plan's newest
// attempt ("Unknown" and "nationwide" without one, or when it cannot be read), each
// replaced by its override when given.
ExtractionPlanMetadata extraction_plan_metadata(db::Connection& conn, const std::string& plan_code, std::int32_t year,
                                                const std::optional<std::string>& plan_name_override,
                                                const std::optional<std::string>& enrollment_area_override);

}  // namespace tobrink::services::health_plans
