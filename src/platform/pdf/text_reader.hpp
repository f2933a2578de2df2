// A PDF's page texts, read by whichever reader the machine has: PDFium bound at run
// time when a library is found, otherwise the built-in poppler reader
// (platform/pdf/poppler_reader.hpp). Open documents one at a time, on one thread.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/pdf/pdfium.hpp"

namespace tobrink::platform::pdf {

class TextDocument {
 public:
  virtual ~TextDocument() = default;
  virtual int page_count() const = 0;
  // The page's whole text as UTF-8; none when the page cannot be loaded, an error
  // text when its text cannot be read.
  virtual std::optional<std::expected<std::string, std::string>> page_text(int index) const = 0;
};

class TextReader {
 public:
  virtual ~TextReader() = default;
  // "pdfium" or "poppler", as the failure texts name the reader.
  virtual std::string_view name() const = 0;
  // The bytes must outlive the document; no password.
  virtual std::expected<std::unique_ptr<TextDocument>, std::string> load(std::span<const std::uint8_t> bytes) const = 0;
};

// PDFium as a reader, or the search report of Pdfium::bind.
std::expected<std::unique_ptr<TextReader>, std::string> bind_pdfium_reader(const PdfiumSearch& search);

// True when the bytes end with the "%%EOF" mark, within the last 1024 bytes as readers
// allow. A file without it was cut short: the readers rebuild what they can of it
// and may show fewer pages, or none, without a word.
bool has_end_mark(std::span<const std::uint8_t> bytes);

// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::span<const unsigned short> units);

}  // namespace tobrink::platform::pdf
