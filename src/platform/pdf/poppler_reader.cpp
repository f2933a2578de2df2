#include "platform/pdf/poppler_reader.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>

namespace tobrink::platform::pdf {

namespace {

// poppler reports syntax trouble on standard error by default; the caller reports
// what matters through the results instead.
void ignore_message(const std::string&, void*) {}

class PopplerDocument final : public TextDocument {
 public:
  explicit PopplerDocument(std::unique_ptr<poppler::document> doc) : doc_(std::move(doc)) {}
  int page_count() const override { return doc_->pages(); }
  std::optional<std::expected<std::string, std::string>> page_text(int index) const override {
    std::unique_ptr<poppler::page> page(doc_->create_page(index));
    if (!page) return std::nullopt;
    // Reading order: the default physical layout sets a brochure's columns side by
    // side, so every line of text would run on into the next column's line.
    poppler::ustring text = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout);
    // poppler closes each page with "\n\f"; PDFium adds no page-end marks, and the
    // dump's own separator goes between pages.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\f')) text.pop_back();
    return utf16_to_utf8(std::span<const unsigned short>(text.data(), text.size()));
  }

 private:
  std::unique_ptr<poppler::document> doc_;
};

class PopplerReader final : public TextReader {
 public:
  PopplerReader() { poppler::set_debug_error_function(ignore_message, nullptr); }
  std::string_view name() const override { return "poppler"; }
  std::expected<std::unique_ptr<TextDocument>, std::string> load(std::span<const std::uint8_t> bytes) const override {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected(std::string(kNotPdf));
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    if (!doc) return std::unexpected(std::string(kNotPdf));
    if (doc->is_locked()) return std::unexpected(std::string("password required or incorrect password"));
    return std::make_unique<PopplerDocument>(std::move(doc));
  }

 private:
  static constexpr std::string_view kNotPdf = "file not in PDF format or corrupted";
};

}  // namespace

std::unique_ptr<TextReader> make_poppler_reader() { return std::make_unique<PopplerReader>(); }

ChosenReader choose_text_reader(const PdfiumSearch& search) {
  auto pdfium = bind_pdfium_reader(search);
  if (pdfium) return {std::move(*pdfium), std::nullopt};
  return {make_poppler_reader(), pdfium.error()};
}

}  // namespace tobrink::platform::pdf
