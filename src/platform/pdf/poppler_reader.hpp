// The built-in PDF text reader over poppler-cpp, and the choice between it and PDFium.
// Its own library (tobrink_pdf_text): only the programs that read brochure text link
// poppler.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/pdf/text_reader.hpp"

namespace tobrink::platform::pdf {

std::unique_ptr<TextReader> make_poppler_reader();

struct ChosenReader {
  std::unique_ptr<TextReader> reader;
  // Why PDFium was passed over: its search report, when the poppler reader stands in.
  std::optional<std::string> pdfium_report;
};

// PDFium when the search finds a usable library, otherwise poppler.
ChosenReader choose_text_reader(const PdfiumSearch& search);

}  // namespace tobrink::platform::pdf
