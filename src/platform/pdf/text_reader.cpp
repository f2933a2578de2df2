/*
 * Wraps PDFium behind the TextReader and TextDocument interfaces and holds two helpers for text
 * and file checks. bind_pdfium_reader passes on the search's error or builds a reader that owns
 * the library; its load in turn gives a document that owns the PDFium document and forwards each
 * call to it. The helpers keep no state: one looks for the end mark in a file's tail, the other
 * turns UTF-16 into UTF-8 through append_utf8.
 */
#include "platform/pdf/text_reader.hpp"

#include <string_view>

namespace tobrink::platform::pdf {

namespace {

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) out.push_back(char(cp));
  else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: 0x20AC gives 0xE2, 0x82, 0xAC.
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

class PdfiumTextDocument final : public TextDocument {
 public:
  explicit PdfiumTextDocument(std::unique_ptr<PdfDocument> doc) : doc_(std::move(doc)) {}
  int page_count() const override { return doc_->page_count(); }
  std::optional<std::expected<std::string, std::string>> page_text(int index) const override {
    return doc_->page_text(index);
  }

 private:
  std::unique_ptr<PdfDocument> doc_;
};

class PdfiumTextReader final : public TextReader {
 public:
  explicit PdfiumTextReader(std::unique_ptr<Pdfium> lib) : lib_(std::move(lib)) {}
  std::string_view name() const override { return "pdfium"; }
  std::expected<std::unique_ptr<TextDocument>, std::string> load(std::span<const std::uint8_t> bytes) const override {
    auto doc = lib_->load(bytes);
    if (!doc) return std::unexpected(doc.error());
    return std::make_unique<PdfiumTextDocument>(std::move(*doc));
  }

 private:
  std::unique_ptr<Pdfium> lib_;
};

}  // namespace

std::expected<std::unique_ptr<TextReader>, std::string> bind_pdfium_reader(const PdfiumSearch& search) {
  auto lib = Pdfium::bind(search);
  if (!lib) return std::unexpected(lib.error());
  return std::make_unique<PdfiumTextReader>(std::move(*lib));
}

bool has_end_mark(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kMark = "%%EOF";
  // A 5000-byte file is searched from offset 3976; one of 1024 bytes or fewer is searched whole,
  // which also keeps the subtraction from wrapping.
  const std::size_t from = bytes.size() > 1024 ? bytes.size() - 1024 : 0;
  const std::string_view tail(reinterpret_cast<const char*>(bytes.data()) + from, bytes.size() - from);
  return tail.find(kMark) != std::string_view::npos;
}

std::string utf16_to_utf8(std::span<const unsigned short> units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits above 0x10000: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The extra step of i skips the low half just used.
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Only this unit is replaced; the one after it is still converted by itself.
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace tobrink::platform::pdf
