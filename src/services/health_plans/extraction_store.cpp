/*
 * Imports a model's answer for one brochure into brochure_extractions and later gathers the
 * successful records of a year into one document. An import cleans and parses the answer, finds
 * the stored brochure, completes an earlier partial attempt, overwrites identity and provenance,
 * looks for gaps, scores the result and inserts it as a new attempt. Attempts are added, not
 * updated, so the readers here choose by attempt number and status. The gaps decide the status:
 * none means success, some mean partial, which is stored only if the caller allows it.
 */
#include "services/health_plans/extraction_store.hpp"

#include <cmath>
#include <set>

#include "core/clock.hpp"
#include "core/json/fields.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "services/health_plans/brochure_store.hpp"
#include "services/health_plans/extraction_prompt.hpp"
#include "services/transactions/white_space.hpp"
#include "crypto/random.hpp"

namespace tobrink::services::health_plans {

namespace {

// An aggregate without GROUP BY returns one row even when nothing matches, with a null MAX. That
// is why the caller uses query_row and reads an optional number.
constexpr std::string_view kNextAttempt =
    "SELECT MAX(extraction_attempt_number) FROM brochure_extractions\n"
    "WHERE plan_code = ?1 AND year = ?2";
// The sixteen values in insert_brochure_extraction are bound by position and must follow this
// column order.
constexpr std::string_view kInsertExtraction =
    "INSERT INTO brochure_extractions\n"
    "(id, plan_code, plan_name, enrollment_area_code, year,\n"
    "source_blob_id, extraction_attempt_number, extraction_status,\n"
    "extraction_confidence, prompt_version, model,\n"
    "token_input, token_output, benefits_json, validation_errors_json,\n"
    "extracted_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
constexpr std::string_view kFindSourceBlob =
    "SELECT id, source_url, content_sha256 FROM system_pdf_blobs\n"
    "WHERE scope = 'fehb_brochure' AND scope_key = ?1";
// Takes the newest attempt whatever its status. An older partial attempt behind a newer success is
// therefore not picked up for merging.
constexpr std::string_view kNewestAttempt =
    "SELECT extraction_status, benefits_json FROM brochure_extractions\n"
    "WHERE plan_code = ?1 AND year = ?2\n"
    "ORDER BY extraction_attempt_number DESC LIMIT 1";
// The subquery picks the newest successful attempt per plan. With attempts 1 success, 2 success
// and 3 partial, attempt 2 is returned: a later incomplete try does not hide a good record.
constexpr std::string_view kSelectConstantRows =
    "SELECT plan_code, plan_name, enrollment_area_code, year,\n"
    "extraction_confidence, prompt_version, extracted_at,\n"
    "benefits_json\n"
    "FROM brochure_extractions AS be\n"
    "WHERE year = ?1\n"
    "AND extraction_status = 'success'\n"
    "AND extraction_attempt_number = (\n"
    "SELECT MAX(extraction_attempt_number)\n"
    "FROM brochure_extractions\n"
    "WHERE plan_code = be.plan_code\n"
    "AND year = be.year\n"
    "AND extraction_status = 'success'\n"
    ")\n"
    "ORDER BY plan_code";

// These prefixes start the text of an answer failure, in front of the parser's message or the
// comma-separated gaps.
constexpr std::string_view kJsonParsePrefix = "invalid_input:json_parse:";
constexpr std::string_view kValidationFailedPrefix = "validation_failed:";
constexpr std::string_view kUnknownPlanName = "Unknown";
constexpr std::string_view kNationwide = "nationwide";
constexpr std::string_view kStepFindSourceBlob = "fehb_import_extraction:find_source_blob";
constexpr std::string_view kStepPreviousAttempt = "fehb_import_extraction:previous_attempt";
constexpr std::string_view kStepInsert = "fehb_import_extraction:insert";

constexpr std::string_view kNotesFirst =
    "AI-extracted from official OPM brochures. Each plan entry includes brochureContentSha256 for traceability back "
    "to system_pdf_blobs. Annual refresh cadence: extraction re-run each January after OPM publishes new brochures "
    "(see docs/runbooks/refresh-cadences.md). Extraction prompt version: ";
constexpr std::string_view kNotesSecond =
    ". Plans with non-success extraction_status are excluded from this constant; investigate via the "
    "brochure_extractions table.";
constexpr std::string_view kPlanInformationPath = "/healthcare-insurance/healthcare/plan-information/plans/";

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Two kinds of failure leave the import. An answer failure is a plain text about the model's
// output; a command failure carries a status and the step in which it arose, with no step for a
// missing brochure.
ImportFailure answer(std::string text) { return {ImportFailure::Kind::answer, std::move(text), {}, {}}; }
ImportFailure command(core::Status e, std::string_view step = {}) {
  return {ImportFailure::Kind::command, {}, std::move(e), std::string(step)};
}

}  // namespace

// The first attempt is 1, later ones are the highest number plus one: after 1, 2 and 5 comes 6, so
// holes are not filled. The number is merely read, not reserved;
// insert_brochure_extraction_next_attempt holds the write lock from this read to the insert.
core::Result<std::int64_t> next_extraction_attempt_number(db::Connection& conn, std::string_view plan_code, std::int32_t year) {
  auto max = conn.query_row(kNextAttempt, {plan_code, year}, [](const db::Row& r) { return r.get_opt_i64(0); });
  if (!max) return std::unexpected(max.error());
  return *max ? **max + 1 : 1;
}

// An older success still counts after a later partial attempt, because the status is tested on all
// attempts of the plan and year.
core::Result<bool> has_successful_extraction(db::Connection& conn, std::string_view plan_code, std::int32_t year) {
  auto row = conn.query_optional(
      "SELECT 1 FROM brochure_extractions WHERE plan_code = ?1 AND year = ?2 AND extraction_status = 'success' LIMIT 1",
      {plan_code, year}, [](const db::Row&) { return 1; });
  if (!row) return std::unexpected(db::to_status(row.error()));
  return row->has_value();
}

// Stores the attempt number exactly as the row carries it. The id and the extraction time are made
// here, so the extracted_at column is the time of the insert and not a time stated in the record.
core::Result<InsertedExtraction> insert_brochure_extraction(db::Connection& conn, const NewBrochureExtraction& row) {
  const std::string id = crypto::new_uuid_v4();
  const std::string extracted_at = core::now_rfc3339_millis();
  const std::string_view status = json::enum_text(kExtractionStatusTexts, row.extraction_status);
  auto done = conn.execute(kInsertExtraction,
                           {id, row.plan_code, row.plan_name, row.enrollment_area_code, row.year, row.source_blob_id,
                            row.extraction_attempt_number, status, row.extraction_confidence, row.prompt_version, row.model,
                            row.token_input, row.token_output, row.benefits_json, row.validation_errors_json, extracted_at});
  if (!done) return std::unexpected(done.error());
  return InsertedExtraction{id, row.extraction_attempt_number};
}

// BEGIN IMMEDIATE takes SQLite's write lock before the highest number is read, so two connections
// cannot both read 3 and insert 4. SQLite does not nest transactions: the caller must not have one
// open on this connection, or the begin fails and nothing is written.
core::Result<InsertedExtraction> insert_brochure_extraction_next_attempt(db::Connection& conn, NewBrochureExtraction row) {
  if (auto begin = conn.execute_batch("BEGIN IMMEDIATE"); !begin) return std::unexpected(begin.error());
  auto inserted = [&]() -> core::Result<InsertedExtraction> {
    auto attempt = next_extraction_attempt_number(conn, row.plan_code, row.year);
    if (!attempt) return std::unexpected(attempt.error());
    // Replaces whatever number the caller left in the row, which is why the row is taken by value.
    row.extraction_attempt_number = *attempt;
    return insert_brochure_extraction(conn, row);
  }();
  if (inserted) {
    // A commit can fail and leave the transaction open, for example while the database is busy.
    // The rollback ends it so that the connection can begin another one, and the commit's error is
    // the one reported.
    if (auto commit = conn.execute_batch("COMMIT"); !commit) {
      (void)conn.execute_batch("ROLLBACK");
      return std::unexpected(commit.error());
    }
    return inserted;
  }
  (void)conn.execute_batch("ROLLBACK");
  // The insert's own error goes back to the caller; the result of the rollback is dropped so that
  // it cannot mask the cause.
  return inserted;
}

// Removes one Markdown fence around the answer: "```json", a line with {} and "```" become {}. The
// opening and closing marks are tested separately, so an answer with just one of them is also
// cleaned. Prose before the fence is not removed and will fail in the parser.
std::string strip_code_fences(std::string_view text) {
  using transactions::trim_white_space_view;
  std::string_view t = trim_white_space_view(text);
  // The longer mark is tested first; with the plain one first, the word json would stay in front
  // of the object.
  if (t.starts_with("```json")) t = t.substr(7);
  else if (t.starts_with("```")) t = t.substr(3);
  t = trim_white_space_view(t);
  if (t.ends_with("```")) t.remove_suffix(3);
  return std::string(trim_white_space_view(t));
}

// Names what is missing, in a fixed order: deductible, out-of-pocket maximum, then categories in
// catalogue order. The two amount objects are tested for presence only, so a deductible whose
// amounts are null is not a gap, although the gap's name mentions one amount.
std::vector<std::string> find_extraction_gaps(const PartialFehbPlanBenefits& p, std::span<const BenefitCategory> categories) {
  std::vector<std::string> gaps;
  if (!p.deductible) gaps.emplace_back("deductible.inNetworkSelfCents");
  if (!p.out_of_pocket_maximum) gaps.emplace_back("outOfPocketMaximum.inNetworkSelfCents");
  // std::less<> lets the string_view ids be looked up without building a string for each. Repeated
  // entries for a category collapse into one, and ids outside the given categories have no effect.
  std::set<std::string, std::less<>> covered;
  if (p.service_benefits)
    for (const auto& b : *p.service_benefits) covered.insert(b.service_category_id);
  for (const auto& c : categories)
    if (!covered.contains(c.id)) gaps.push_back("serviceBenefits[" + std::string(c.id) + "]");
  return gaps;
}

// Averages the entries' levels, with categories that have no entry pulling the average down. For
// 34 categories, 30 high and 4 low entries sum to 31.6, and 31.6 / 34 = 0.929 is returned as 0.93.
double score_extraction_confidence(const PartialFehbPlanBenefits& p, std::size_t category_count) {
  // No entries score 0. Returning here also avoids dividing zero by zero when the category count
  // is 0 as well.
  if (!p.service_benefits || p.service_benefits->empty()) return 0;
  double sum = 0;
  for (const auto& b : *p.service_benefits) {
    switch (b.extraction_confidence) {
      case ConfidenceLevel::high: sum += 1.0; break;
      case ConfidenceLevel::medium: sum += 0.7; break;
      case ConfidenceLevel::low: sum += 0.4; break;
    }
  }
  // The larger count is the divisor. 17 high entries for 34 categories give 0.5, and 40 high
  // entries give 1 instead of 1.18, so the score stays between 0 and 1.
  const double n = static_cast<double>(std::max(p.service_benefits->size(), category_count));
  return std::round(sum / n * 100.0) / 100.0;
}

constexpr auto import_extraction_args_fields = [](auto& x, auto& f) {
  f.required("planCode", x.plan_code);
  f.required("year", x.year);
  f.required("rawJson", x.raw_json);
  f.defaulted("allowPartial", x.allow_partial);
  f.required("model", x.model);
};

json::Status from_json(json::Input in, ImportExtractionArgs& out) {
  return json::read_fields(in, out, "ImportExtractionArgs", import_extraction_args_fields,
                           json::ObjectReader::Form::object_or_array);
}

constexpr auto import_extraction_result_fields = [](auto& x, auto& f) {
  f.required("id", x.id);
  f.required("attemptNumber", x.attempt_number);
  f.required("status", x.status);
  f.required("confidence", x.confidence);
  f.required("gaps", x.gaps);
};

json::Value to_json(const ImportExtractionResult& r) { return json::write_fields(r, import_extraction_result_fields); }

// Builds the "<code>:<year>" key, such as "104:2025", under which the brochure must have been
// stored. A missing brochure is an empty optional, not an error; the caller decides what it means.
core::Result<std::optional<BrochureSourceBlob>> find_brochure_source_blob(db::Connection& conn, std::string_view plan_code,
                                                                           std::int32_t year) {
  const std::string scope_key = std::string(plan_code) + ":" + std::to_string(year);
  return conn.query_optional(kFindSourceBlob, {scope_key}, [](const db::Row& r) -> db::SqlResult<BrochureSourceBlob> {
    BrochureSourceBlob b;
    // The pointers follow the column order of kFindSourceBlob.
    std::string* texts[] = {&b.id, &b.source_url, &b.content_sha256};
    for (int i = 0; i < 3; ++i) {
      auto t = r.get_text(i);
      if (!t) return std::unexpected(t.error());
      *texts[i] = std::move(*t);
    }
    return b;
  });
}

// The insert is the last step, so a failure before it leaves the table as it was. The lookups run
// ahead of that insert's transaction; just the attempt number is read under the write lock.
std::expected<ImportExtractionResult, ImportFailure> import_brochure_extraction(db::Connection& conn,
                                                                                 const ImportExtractionArgs& args) {
  const std::string cleaned = strip_code_fences(args.raw_json);
  auto read = json::from_text<PartialFehbPlanBenefits>(cleaned);
  if (!read) return std::unexpected(answer(std::string(kJsonParsePrefix) + read.error().message));
  PartialFehbPlanBenefits record = std::move(*read);

  auto blob = find_brochure_source_blob(conn, args.plan_code, args.year);
  if (!blob) return std::unexpected(command(blob.error(), kStepFindSourceBlob));
  // The brochure is required because the new row refers to its blob id, and the record takes its
  // source address and digest from it.
  if (!*blob)
    return std::unexpected(command(
        core::Status::of(core::Code::brochure_not_found, args.plan_code + ":" + std::to_string(args.year))));

  // A gap-fill answer completes the partial attempt before it; the earlier record wins.
  struct Newest {
    std::string status, benefits_json;
  };
  auto newest = conn.query_optional(kNewestAttempt, {args.plan_code, args.year}, [](const db::Row& r) -> db::SqlResult<Newest> {
    auto s = r.get_text(0);
    if (!s) return std::unexpected(s.error());
    auto b = r.get_text(1);
    if (!b) return std::unexpected(b.error());
    return Newest{std::move(*s), std::move(*b)};
  });
  if (!newest) return std::unexpected(command(db::to_status(newest.error()), kStepPreviousAttempt));
  // Only a partial attempt is completed. After a success, or with no attempt yet, the answer
  // stands on its own and must cover everything by itself.
  if (*newest && (*newest)->status == json::enum_text(kExtractionStatusTexts, ExtractionStatus::partial)) {
    auto earlier = json::from_text<PartialFehbPlanBenefits>((*newest)->benefits_json);
    if (!earlier)
      return std::unexpected(command(core::Status::json(earlier.error().message), kStepPreviousAttempt));
    // The argument order matters: the earlier record goes first, the new answer second.
    record = merge_extraction_passes(*earlier, record);
  }

  // Identity and provenance are ours, whatever the answer says.
  record.plan_code = args.plan_code;
  record.year = args.year;
  record.brochure_url = (*blob)->source_url;
  record.brochure_content_sha256 = (*blob)->content_sha256;
  // A version or time already in the record is kept here. The row's prompt_version column is set
  // separately, from the constant. The time must be filled by now, because it is dereferenced
  // below for the provenance.
  if (!record.extraction_prompt_version) record.extraction_prompt_version = std::string(kFehbExtractionPromptVersion);
  if (!record.extracted_at) record.extracted_at = core::now_rfc3339_millis();

  const auto categories = benefit_category_catalog();
  // Runs after the merge, so just what both passes lack is reported. An answer that fills the
  // earlier holes can turn a partial plan into a success.
  std::vector<std::string> gaps = find_extraction_gaps(record, categories);
  // Without allow_partial nothing is stored, and the caller gets the list to ask again with, for
  // example
  // "validation_failed:deductible.inNetworkSelfCents,outOfPocketMaximum.inNetworkSelfCents".
  if (!gaps.empty() && !args.allow_partial) return std::unexpected(answer(std::string(kValidationFailedPrefix) + join(gaps, ",")));
  const ExtractionStatus status = gaps.empty() ? ExtractionStatus::success : ExtractionStatus::partial;
  const double confidence = score_extraction_confidence(record, categories.size());
  // The row gets these stand-by names when neither pass supplied one. In a partial record the
  // fields themselves stay unset.
  const std::string plan_name = record.plan_name.value_or(std::string(kUnknownPlanName));
  const std::string area = record.enrollment_area_code.value_or(std::string(kNationwide));

  std::string benefits_json;
  if (status == ExtractionStatus::success) {
    // Stored complete, so the constant can read every success row as a whole record.
    const PlanProvenance from{args.plan_code, plan_name, area, args.year, (*blob)->source_url, (*blob)->content_sha256,
                              *record.extracted_at};
    benefits_json = json::to_text(complete_plan_benefits(record, from));
  } else {
    // Written from the record as it is, holes included. The next import reads this text back as
    // the earlier pass, so filling in defaults here would hide what is still missing.
    benefits_json = write_partial_benefits_json(record);
  }
  // For a partial attempt the gaps are kept as a JSON array; for a success the value is left
  // unset.
  std::optional<std::string> validation_errors;
  if (status == ExtractionStatus::partial) validation_errors = json::to_text(gaps);


  NewBrochureExtraction row;
  row.plan_code = args.plan_code;
  row.plan_name = plan_name;
  row.enrollment_area_code = area;
  row.source_blob_id = (*blob)->id;
  row.prompt_version = kFehbExtractionPromptVersion;
  row.model = args.model;
  row.benefits_json = benefits_json;
  if (validation_errors) row.validation_errors_json = *validation_errors;
  row.extraction_confidence = confidence;
  row.year = args.year;
  row.extraction_status = status;
  // The row's attempt number is not set above because this call assigns it inside its transaction.
  auto inserted = insert_brochure_extraction_next_attempt(conn, std::move(row));
  if (!inserted) return std::unexpected(command(inserted.error(), kStepInsert));
  return ImportExtractionResult{inserted->id, inserted->attempt_number, status, confidence,
                                status == ExtractionStatus::partial ? std::move(gaps) : std::vector<std::string>{}};
}

constexpr auto plan_benefits_constant_header_fields = [](auto& x, auto& f) {
  f.required("generatedAt", x.generated_at);
  f.required("effectiveYear", x.effective_year);
  f.required("planCount", x.plan_count);
  f.required("promptVersion", x.prompt_version);
  f.required("source", x.source);
  f.required("sourceUrl", x.source_url);
  f.required("notes", x.notes);
};

json::Value to_json(const PlanBenefitsConstantHeader& h) {
  return json::write_fields(h, plan_benefits_constant_header_fields);
}

constexpr auto plan_benefits_constant_fields = [](auto& x, auto& f) {
  f.required("header", x.header);
  f.required("plans", x.plans);
};

json::Value to_json(const PlanBenefitsConstant& c) { return json::write_fields(c, plan_benefits_constant_fields); }

// All or nothing: a single row that cannot be read or parsed fails the whole document, so no
// shortened list is returned. Plans without a success in that year are simply absent. opm_host is
// a bare host name, since the scheme is put before it and a path starting with a slash after it.
core::Result<PlanBenefitsConstant> generate_plan_benefits_constant(db::Connection& conn, std::int32_t year,
                                                                   std::string_view opm_host) {
  auto st = conn.prepare(kSelectConstantRows);
  if (!st) return std::unexpected(db::to_status(st.error()));
  if (auto b = st->bind({year}); !b) return std::unexpected(db::to_status(b.error()));
  PlanBenefitsConstant doc;
  // The row belongs to the statement's current step, so what is needed from it is parsed into the
  // document before the next step.
  while (true) {
    auto more = st->step();
    if (!more) return std::unexpected(db::to_status(more.error()));
    if (!*more) break;
    const db::Row r = st->row();
    // Every column is read with its type; only the record goes into the document.
    for (int i : {0, 1, 2, 5, 6})
      if (auto t = r.get_text(i); !t) return std::unexpected(db::to_status(t.error()));
    auto y = r.get_i64(3);
    if (!y) return std::unexpected(db::to_status(y.error()));
    if (*y < INT32_MIN || *y > INT32_MAX) {
      db::SqlError range{db::SqlError::Kind::ColumnType, 0, 0, "year out of range for i32: " + std::to_string(*y)};
      return std::unexpected(db::to_status(range));
    }
    if (auto c = r.get_f64(4); !c) return std::unexpected(db::to_status(c.error()));
    auto text = r.get_text(7);
    if (!text) return std::unexpected(db::to_status(text.error()));
    // Parsed as the full record type, not the partial one. That works because the import passes
    // success rows through complete_plan_benefits before storing them.
    auto plan = json::from_text<FehbPlanBenefits>(*text);
    if (!plan) return std::unexpected(core::Status::json(plan.error().message));
    doc.plans.push_back(std::move(*plan));
  }
  const std::string version(kFehbExtractionPromptVersion);
  doc.header.generated_at = core::now_rfc3339_millis();
  doc.header.effective_year = year;
  // Set after the loop, so the count equals the number of plans in the document.
  doc.header.plan_count = doc.plans.size();
  doc.header.prompt_version = version;
  doc.header.source = "OPM FEHB Plan Brochures " + std::to_string(year) + " (AI-extracted via " + version + ")";
  doc.header.source_url = "https://" + std::string(opm_host) + std::string(kPlanInformationPath);
  doc.header.notes = std::string(kNotesFirst) + version + std::string(kNotesSecond);
  return doc;
}

// Each of the two names is settled on its own: the override if given, else the newest attempt's
// value whatever its status, else the default. With just the plan name overridden, the area still
// comes from the earlier attempt.
ExtractionPlanMetadata extraction_plan_metadata(db::Connection& conn, const std::string& plan_code, std::int32_t year,
                                                const std::optional<std::string>& plan_name_override,
                                                const std::optional<std::string>& enrollment_area_override) {
  ExtractionPlanMetadata plan{plan_code, "Unknown", "nationwide", year};
  // With both overrides given the table has nothing to add, so the query is skipped.
  if (!(plan_name_override && enrollment_area_override)) {
    auto latest = conn.query_optional(
        "SELECT plan_name, enrollment_area_code FROM brochure_extractions WHERE plan_code = ?1 AND year = ?2 "
        "ORDER BY extraction_attempt_number DESC LIMIT 1",
        {plan_code, year}, [](const db::Row& r) -> db::SqlResult<std::pair<std::string, std::string>> {
          auto name = r.get_text(0);
          if (!name) return std::unexpected(name.error());
          auto code = r.get_text(1);
          if (!code) return std::unexpected(code.error());
          return std::pair{std::move(*name), std::move(*code)};
        });
    // A failed query and a missing row are treated alike: the defaults stay, and the function has
    // no error to return.
    if (latest && *latest) {
      plan.plan_name = std::move((*latest)->first);
      plan.enrollment_area_code = std::move((*latest)->second);
    }
  }
  // Applied after the lookup; the other way round, the stored values would replace the override.
  if (plan_name_override) plan.plan_name = *plan_name_override;
  if (enrollment_area_override) plan.enrollment_area_code = *enrollment_area_override;
  return plan;
}

namespace {

// A brochure leaves the list once a success refers to its blob id; partial attempts keep it there.
// The year is bound twice, as the end of the scope key and as the number in brochure_extractions.
constexpr std::string_view kPendingSql =
    "SELECT scope_key, byte_size, fetched_at\n"
    "FROM system_pdf_blobs\n"
    "WHERE scope = 'fehb_brochure'\n"
    "AND scope_key LIKE ?1\n"
    "AND id NOT IN (\n"
    "SELECT source_blob_id FROM brochure_extractions\n"
    "WHERE year = ?2 AND extraction_status = 'success'\n"
    ")\n"
    "ORDER BY scope_key";

}  // namespace

// Gives the brochures of a year that still need a successful extraction, sorted by scope key. For
// 2025 the bound values are "%:2025" and 2025. The bodies are not read, so no key is needed.
core::Result<std::vector<PendingBrochure>> list_pending_brochures(db::Connection& conn, std::int32_t year) {
  return conn.query_all(kPendingSql, {"%:" + std::to_string(year), year},
                        [](const db::Row& r) -> db::SqlResult<PendingBrochure> {
                          auto key = r.get_text(0);
                          if (!key) return std::unexpected(key.error());
                          auto size = r.get_i64(1);
                          if (!size) return std::unexpected(size.error());
                          auto at = r.get_text(2);
                          if (!at) return std::unexpected(at.error());
                          return PendingBrochure{std::move(*key), *size, std::move(*at)};
                        });
}

}  // namespace tobrink::services::health_plans
