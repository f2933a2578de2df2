/*
 * Turns an operator's JSON answer into a stored extraction attempt, and a year's stored attempts
 * into one JSON file. The import parses the text, has out-of-range values dropped, fills in
 * provenance from the plan's stored brochure and lists the gaps; the gaps then decide between
 * refusal and insert, the status, and which JSON shape is stored. The generating path builds its
 * whole document from the database before it touches the disk. Failures come back as text that
 * mostly starts with the step that failed.
 */
#include "bin/quillmere/import_extraction.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "bin/quillmere/extract.hpp"
#include "bin/quillmere/files.hpp"
#include "bin/quillmere/manifest.hpp"
#include "core/clock.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "services/health_plans/extraction_store.hpp"

namespace tobrink::quillmere {

namespace fs = std::filesystem;

namespace {

// A missing brochure gets wording built around the status's detail; other codes keep their own
// message.
std::string fehb_error_text(const core::Status& e) {
  if (e.code == core::Code::brochure_not_found) return "brochure not found for " + e.detail;
  return e.message();
}

}  // namespace

std::expected<void, std::string> cmd_import_extraction(db::Connection& conn, const ImportInput& input, std::FILE* out,
                                                       std::FILE* err) {
  auto text = read_text_file(input.from_file);
  if (!text) return std::unexpected(fmt::format("read {}: {}", input.from_file, text.error()));
  auto read = json::from_text<hp::PartialFehbPlanBenefits>(hp::strip_code_fences(*text));
  if (!read) return std::unexpected("JSON parse failed: " + read.error().message);
  hp::PartialFehbPlanBenefits record = std::move(*read);
  // The findings are kept because the record no longer shows what was dropped; they join the gap
  // list further down.
  const std::vector<std::string> value_gaps = drop_out_of_range(record);

  auto blob = hp::find_brochure_source_blob(conn, input.plan_code, input.year);
  // Two cases are told apart: the outer value fails when the lookup itself failed, the inner one
  // is empty when no brochure was found. Either ends the run, since the row to insert needs the
  // brochure's id.
  if (!blob) return std::unexpected("find source blob: " + blob.error().detail);
  if (!*blob) return std::unexpected(fmt::format("find source blob: brochure not found for {}:{}", input.plan_code, input.year));

  // Only absent fields are filled; what the answer states itself stays. This has to come before
  // the provenance is built below, where these optionals are dereferenced without a check.
  if (!record.plan_code) record.plan_code = input.plan_code;
  if (!record.year) record.year = input.year;
  if (!record.brochure_url) record.brochure_url = (*blob)->source_url;
  if (!record.brochure_content_sha256) record.brochure_content_sha256 = (*blob)->content_sha256;
  if (!record.extraction_prompt_version) record.extraction_prompt_version = std::string(hp::kFehbExtractionPromptVersion);
  if (!record.extracted_at) record.extracted_at = core::now_rfc3339_millis();

  const auto categories = hp::benefit_category_catalog();
  std::vector<std::string> gaps = hp::find_extraction_gaps(record, categories);
  // Adds the out-of-range findings that still stand, skipping a text already listed so that one
  // gap is not counted and printed twice.
  for (auto& g : open_value_gaps(record, value_gaps))
    if (std::find(gaps.begin(), gaps.end(), g) == gaps.end()) gaps.push_back(std::move(g));
  // Without allow_partial the run ends here, before the insert, so a refused answer uses up no
  // attempt number. With it, the same list goes on to set the status, the stored validation errors
  // and the closing report.
  if (!gaps.empty() && !input.allow_partial) {
    fmt::print(err, "[quillmere] validation FAILED \xE2\x80\x94 {} gap(s):\n", gaps.size());
    for (const auto& g : gaps) fmt::print(err, "  - {}\n", g);
    return std::unexpected(std::string("validation_failed; pass --allow-partial to persist anyway"));
  }
  const double confidence = hp::score_extraction_confidence(record, categories.size());
  // The gap list alone decides the status; a low confidence score does not make an attempt
  // partial.
  const hp::ExtractionStatus status = gaps.empty() ? hp::ExtractionStatus::success : hp::ExtractionStatus::partial;
  const std::string plan_name = record.plan_name.value_or("Unknown");
  const std::string area = record.enrollment_area_code.value_or("nationwide");

  std::string benefits_json;
  if (status == hp::ExtractionStatus::success) {
    // Stored whole, so that the year's plan-benefits file can read every success row.
    const hp::PlanProvenance from{*record.plan_code, plan_name, area, *record.year, *record.brochure_url,
                                  *record.brochure_content_sha256, *record.extracted_at};
    // The provenance carries no prompt version, so that is copied over by hand before the text is
    // made.
    hp::FehbPlanBenefits complete = hp::complete_plan_benefits(record, from);
    complete.extraction_prompt_version = *record.extraction_prompt_version;
    benefits_json = json::to_text(complete);
  } else {
    benefits_json = hp::write_partial_benefits_json(record);
  }
  // Stays unset for a success, so validation_errors_json is assigned only when there are gaps to
  // record.
  std::optional<std::string> gaps_json;
  if (!gaps.empty()) gaps_json = json::to_text(gaps);

  hp::NewBrochureExtraction row;
  // Filed under the plan and year of the command, the same pair the brochure was looked up with,
  // so source_blob_id matches the row's key.
  row.plan_code = input.plan_code;
  row.plan_name = plan_name;
  row.enrollment_area_code = area;
  row.source_blob_id = (*blob)->id;
  row.prompt_version = hp::kFehbExtractionPromptVersion;
  row.model = input.model;
  row.benefits_json = benefits_json;
  if (gaps_json) row.validation_errors_json = *gaps_json;
  row.extraction_confidence = confidence;
  row.year = input.year;
  row.extraction_status = status;
  // The number and the insert under one write lock: the desktop program writes the same table.
  auto inserted = hp::insert_brochure_extraction_next_attempt(conn, std::move(row));
  if (!inserted) return std::unexpected("insert: " + inserted.error().detail);

  fmt::print(out, "[quillmere] OK \xE2\x80\x94 {}:{} attempt #{} status={} confidence={:.2f}\n", input.plan_code, input.year,
             inserted->attempt_number, json::enum_text(hp::kExtractionStatusTexts, status), confidence);
  if (!gaps.empty()) {
    fmt::print(out, "  {} unfilled gap(s):\n", gaps.size());
    for (const auto& g : gaps) fmt::print(out, "    - {}\n", g);
  }
  return {};
}

std::expected<void, std::string> cmd_generate_constant(db::Connection& conn, std::int32_t year,
                                                       const std::optional<std::string>& out_path, std::FILE* out) {
  auto doc = hp::generate_plan_benefits_constant(conn, year);
  if (!doc) return std::unexpected("build constant: " + fehb_error_text(doc.error()));
  // Hints count treatments and benefits, not plans: one benefit with both networks unknown and low
  // confidence adds 2 to unknown and 1 to low.
  std::size_t unknown = 0, low = 0;
  for (const auto& plan : doc->plans)
    for (const auto& b : plan.service_benefits) {
      if (hp::is_unknown(b.in_network)) ++unknown;
      if (b.out_of_network && hp::is_unknown(*b.out_of_network)) ++unknown;
      if (b.extraction_confidence == hp::ConfidenceLevel::low) ++low;
    }
  const std::string path = out_path ? *out_path : fmt::format("data/fehb_plan_benefits_{}.json", year);
  const fs::path parent = fs::path(path).parent_path();
  // write_whole_file creates no folders, so they are made first. A bare name such as "out.json"
  // has an empty parent and skips this; folders that already exist are no error.
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(fmt::format("mkdir {}: {}", parent.string(), ec.message()));
  }
  const std::string text = hp::write_indented_json(json::to_value(*doc));
  if (auto w = write_whole_file(path, text); !w) return std::unexpected(fmt::format("write {}: {}", path, w.error()));
  fmt::print(out, "[quillmere] wrote {} ({} plan(s), {} bytes)\n", path, doc->plans.size(), text.size());
  if (unknown != 0 || low != 0)
    fmt::print(out, "  manual-review hints: unknown treatments={} low confidence={}\n", unknown, low);
  return {};
}

}  // namespace tobrink::quillmere
