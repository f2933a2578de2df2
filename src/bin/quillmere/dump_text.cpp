/*
 * Turns the stored PDF of one plan and year into a plain text file. The blob is read from the
 * database, a PDF reader is chosen and loads it, the page texts are joined in order, and the
 * output file is written only after every page has been read. A failure before that write
 * therefore leaves the output path untouched, and each failure text starts with the same prefix.
 */
#include "bin/quillmere/dump_text.hpp"

#include <fmt/format.h>

#include "bin/quillmere/blob_text.hpp"
#include "bin/quillmere/files.hpp"
#include "platform/pdf/poppler_reader.hpp"
#include "services/health_plans/brochure_store.hpp"

namespace tobrink::quillmere {

namespace hp = services::health_plans;

namespace {

constexpr std::string_view kFailed = "dump_text failed: ";
constexpr std::string_view kCutShort = "the file is cut short (its end-of-file mark is missing): fetch the brochure again";

std::expected<void, std::string> fail(const std::string& text) { return std::unexpected(std::string(kFailed) + text); }

}  // namespace

std::expected<void, std::string> cmd_dump_text(db::Connection& conn, const DumpTextInput& input, std::FILE* out,
                                               std::FILE* err) {
  const std::string scope_key = fmt::format("{}:{}", input.plan_code, input.year);
  auto bytes = hp::read_brochure_blob_bytes(conn, input.master_key, scope_key);
  if (!bytes) return fail("system blob lookup failed: " + blob_error_text(bytes.error(), scope_key));

  // PDFium goes first where an operator installed it; poppler is always there.
  auto chosen = platform::pdf::choose_text_reader(input.search);
  // Both conditions are needed: when the environment named no library, the report is dropped and
  // the run goes on quietly with the chosen reader.
  if (chosen.pdfium_report && input.search.env_value)
    fmt::print(err, "[quillmere] WARN: {} is not a usable PDFium library ({}); reading the text with poppler\n",
               *input.search.env_value, *chosen.pdfium_report);
  const auto& reader = *chosen.reader;
  const std::string separator = input.page_break.value_or("\n\n");
  std::string text;
  int pages = 0;
  {
    // The enclosing block ends the document's life before the output file is written.
    auto doc = reader.load(*bytes);
    if (!doc) return fail(fmt::format("{} load_pdf failed: {}", reader.name(), doc.error()));
    // A brochure whose download broke off still opens, with fewer pages or none.
    if (!platform::pdf::has_end_mark(*bytes)) return fail(fmt::format("{} load_pdf failed: {}", reader.name(), kCutShort));
    const int count = (*doc)->page_count();
    for (int i = 0; i < count; ++i) {
      // The result has two layers: an empty outer value means the page could not be loaded, an
      // inner error means its text could not be taken. Page numbers in both messages count from 0,
      // so a fault at i = 2 of 5 says page 2, with 2 of 5 pages read.
      auto page = (*doc)->page_text(i);
      // A silently shortened dump would pass for the whole brochure.
      if (!page)
        return fail(fmt::format("{} page {} load failed: the page cannot be loaded ({} of {} pages read)", reader.name(), i,
                                i, count));
      if (!*page) return fail(fmt::format("{} page {} text() failed: {}", reader.name(), i, page->error()));
      // The separator stands between pages, not after the last: three pages get two, one page gets
      // none. A page without text still gets its separator, so positions can be counted.
      if (i > 0) text += separator;
      text += **page;
      ++pages;
    }
  }
  if (auto written = write_whole_file(input.out_path, text); !written)
    return fail(fmt::format("writing out_path {}: {}", input.out_path, written.error()));
  fmt::print(out, "[quillmere] dump-text {}:{} \xE2\x86\x92 {} ({} bytes, {} pages)\n", input.plan_code, input.year,
             input.out_path, text.size(), pages);
  return {};
}

}  // namespace tobrink::quillmere
