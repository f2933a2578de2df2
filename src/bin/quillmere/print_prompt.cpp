/*
 * Builds the extraction prompts for one plan and writes them to a file or to the output stream,
 * with the stored brochure as an optional second file. The brochure bytes are read first but
 * written last, after the prompt has been delivered. A brochure that can't be read only causes a
 * warning, while a failed file write ends the command with an error.
 */
#include "bin/quillmere/print_prompt.hpp"

#include <fmt/format.h>

#include "bin/quillmere/blob_text.hpp"
#include "bin/quillmere/files.hpp"
#include "services/health_plans/brochure_store.hpp"
#include "services/health_plans/extraction_store.hpp"

namespace tobrink::quillmere {

namespace hp = services::health_plans;

std::string prompt_document(const std::string& plan_name, const std::string& plan_code, std::int32_t year,
                            const std::string& area, const std::string& system_prompt, const std::string& user_message) {
  // The two spaces before a line feed are Markdown's hard line break, which keeps plan, year and
  // area on separate lines.
  return fmt::format(
      "# FEHB brochure extraction prompt\n\nPlan: **{}** ({})  \nYear: **{}**  \nEnrollment area: **{}**  \n"
      "Prompt version: `{}`\n\n---\n\n## System prompt\n\n```text\n{}\n```\n\n## User message\n\n```text\n{}\n```\n",
      plan_name, plan_code, year, area, hp::kFehbExtractionPromptVersion, system_prompt, user_message);
}

std::expected<void, std::string> cmd_print_prompt(db::Connection& conn, const PrintPromptInput& input, std::FILE* out,
                                                  std::FILE* err) {
  std::optional<std::vector<std::uint8_t>> pdf;
  if (input.write_brochure_to) {
    const std::string scope_key = fmt::format("{}:{}", input.plan_code, input.year);
    // On failure pdf stays empty, so the prompt is still produced, the write at the end is skipped
    // and the command succeeds.
    auto bytes = hp::read_brochure_blob_bytes(conn, input.master_key, scope_key);
    if (bytes) pdf = std::move(*bytes);
    else
      fmt::print(err, "[quillmere] WARN: brochure for {}:{} not in system_pdf_blobs ({})\n", input.plan_code, input.year,
                 blob_error_text(bytes.error(), scope_key));
  }

  const hp::ExtractionPlanMetadata plan =
      hp::extraction_plan_metadata(conn, input.plan_code, input.year, input.plan_name, input.enrollment_area);
  const auto categories = hp::benefit_category_catalog();
  const std::string system_prompt = hp::build_extraction_system_prompt();
  const std::string user_message = hp::build_extraction_user_message({plan, categories, input.gaps_to_fill});
  // The name and area come from the resolved metadata, not straight from the input, where both are
  // optional.
  const std::string doc = prompt_document(plan.plan_name, input.plan_code, input.year, plan.enrollment_area_code, system_prompt, user_message);

  if (input.out_path) {
    if (auto w = write_whole_file(*input.out_path, doc); !w)
      return std::unexpected(fmt::format("write prompt to {}: {}", *input.out_path, w.error()));
    fmt::print(err, "[quillmere] wrote prompt \xE2\x86\x92 {} (version={})\n", *input.out_path,
               hp::kFehbExtractionPromptVersion);
  } else {
    // The document already ends in a line feed, so the stream gets one more than the file written
    // by the branch above.
    fmt::print(out, "{}\n", doc);
    std::fflush(out);
  }
  if (input.write_brochure_to && pdf) {
    const std::string_view bytes(reinterpret_cast<const char*>(pdf->data()), pdf->size());
    // If this write fails the command returns an error, although the prompt has already been
    // written or printed.
    if (auto w = write_whole_file(*input.write_brochure_to, bytes); !w)
      return std::unexpected(fmt::format("write brochure to {}: {}", *input.write_brochure_to, w.error()));
    fmt::print(err, "[quillmere] wrote brochure \xE2\x86\x92 {} ({} bytes)\n", *input.write_brochure_to, pdf->size());
  }
  return {};
}

}  // namespace tobrink::quillmere
