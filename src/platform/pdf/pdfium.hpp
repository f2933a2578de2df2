// PDFium, found and bound at run time: the library is never linked. The search tries,
// in order, the file named by TOBRINK_PDFIUM_LIB, "pdfium/libpdfium.so" in the running
// program's folder, then the system's library search; a library that loads but lacks
// one of the entry points below counts as a failed candidate. The binding is one
// object: open documents through it, one at a time, on one thread.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tobrink::platform::pdf {

inline constexpr const char* kPdfiumLibEnv = "TOBRINK_PDFIUM_LIB";
inline constexpr const char* kPdfiumFileName = "libpdfium.so";

// Where the search looks; the default reads the environment and /proc/self/exe.
struct PdfiumSearch {
  std::optional<std::string> env_value;       // TOBRINK_PDFIUM_LIB, when set and valid UTF-8
  std::optional<std::string> executable_dir;  // the running program's folder
  std::string system_name = kPdfiumFileName;
  static PdfiumSearch from_environment();
};

class Pdfium;

// One open document; released with its pages when destroyed.
class PdfDocument {
 public:
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  int page_count() const;
  // The page's whole text as UTF-8; none when the page cannot be loaded, an error
  // text when its text cannot be read.
  std::optional<std::expected<std::string, std::string>> page_text(int index) const;

 private:
  friend class Pdfium;
  PdfDocument(const Pdfium& lib, void* doc) : lib_(lib), doc_(doc) {}
  const Pdfium& lib_;
  void* doc_;
};

class Pdfium {
 public:
  // The bound library, or "Pdfium binary not found. Tried: " with every failed candidate.
  static std::expected<std::unique_ptr<Pdfium>, std::string> bind(const PdfiumSearch& search);
  ~Pdfium();
  Pdfium(const Pdfium&) = delete;
  Pdfium& operator=(const Pdfium&) = delete;

  // The bytes must outlive the document; no password.
  std::expected<std::unique_ptr<PdfDocument>, std::string> load(std::span<const std::uint8_t> bytes) const;

  struct Api;

 private:
  friend class PdfDocument;
  Pdfium() = default;
  void* handle_ = nullptr;
  std::unique_ptr<Api> api_;
};

}  // namespace tobrink::platform::pdf
