/*
 * Finds a PDFium library at run time, binds its C functions and reads page text through them.
 * Pdfium::bind() tries the candidates in turn and returns an object that owns both the library
 * handle and the function table. load() opens documents from memory, and each PdfDocument calls
 * back through the Pdfium it came from. That object must therefore outlive its documents, and the
 * bytes must stay in place as long as the document is open.
 */
#include "platform/pdf/pdfium.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "core/utf8.hpp"
#include "platform/pdf/text_reader.hpp"

namespace tobrink::platform::pdf {

namespace {

using Document = void*;
using Page = void*;
using TextPage = void*;

// dlerror() returns null when no error is pending, and a std::string cannot be built from null.
std::string last_dl_error() {
  const char* e = dlerror();
  return e ? e : "unknown error";
}

// Texts for the codes FPDF_GetLastError returns. A code outside the table keeps its number: 9
// gives "error 9".
std::string library_error(unsigned long code) {
  switch (code) {
    case 0: return "success";
    case 1: return "unknown error";
    case 2: return "file not found or could not be opened";
    case 3: return "file not in PDF format or corrupted";
    case 4: return "password required or incorrect password";
    case 5: return "unsupported security scheme";
    case 6: return "page not found or content error";
    default: return "error " + std::to_string(code);
  }
}

}  // namespace

// The signatures are written by hand and must match the library's C functions exactly: dlsym
// returns untyped addresses, so the compiler cannot notice a mismatch.
struct Pdfium::Api {
  void (*init)() = nullptr;
  void (*destroy)() = nullptr;
  unsigned long (*last_error)() = nullptr;
  Document (*load_mem)(const void*, int, const char*) = nullptr;
  void (*close_doc)(Document) = nullptr;
  int (*page_count)(Document) = nullptr;
  Page (*load_page)(Document, int) = nullptr;
  void (*close_page)(Page) = nullptr;
  TextPage (*text_load)(Page) = nullptr;
  void (*text_close)(TextPage) = nullptr;
  int (*count_chars)(TextPage) = nullptr;
  int (*get_text)(TextPage, int, int, unsigned short*) = nullptr;
};

namespace {

// Every entry point bound, or the name of the first one missing.
std::expected<void, std::string> bind_api(void* handle, Pdfium::Api& api) {
  // Takes the function pointer type from the slot itself, so one lambda serves every signature.
  auto sym = [&](auto& slot, const char* name) -> bool {
    dlerror();
    void* p = dlsym(handle, name);
    if (!p) return false;
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
    return true;
  };
  struct Entry {
    const char* name;
    bool ok;
  };
  // The initialisers run in order, so all lookups are done before the loop below picks the first
  // one that failed.
  const Entry entries[] = {
      {"FPDF_InitLibrary", sym(api.init, "FPDF_InitLibrary")},
      {"FPDF_DestroyLibrary", sym(api.destroy, "FPDF_DestroyLibrary")},
      {"FPDF_GetLastError", sym(api.last_error, "FPDF_GetLastError")},
      {"FPDF_LoadMemDocument", sym(api.load_mem, "FPDF_LoadMemDocument")},
      {"FPDF_CloseDocument", sym(api.close_doc, "FPDF_CloseDocument")},
      {"FPDF_GetPageCount", sym(api.page_count, "FPDF_GetPageCount")},
      {"FPDF_LoadPage", sym(api.load_page, "FPDF_LoadPage")},
      {"FPDF_ClosePage", sym(api.close_page, "FPDF_ClosePage")},
      {"FPDFText_LoadPage", sym(api.text_load, "FPDFText_LoadPage")},
      {"FPDFText_ClosePage", sym(api.text_close, "FPDFText_ClosePage")},
      {"FPDFText_CountChars", sym(api.count_chars, "FPDFText_CountChars")},
      {"FPDFText_GetText", sym(api.get_text, "FPDFText_GetText")},
  };
  for (const auto& e : entries)
    if (!e.ok) return std::unexpected(std::string("symbol ") + e.name + " not found");
  return {};
}

// An unreadable link gives nullopt, and bind() then leaves out the candidate beside the program.
std::optional<std::string> running_program_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path().string();
}

}  // namespace

PdfiumSearch PdfiumSearch::from_environment() {
  PdfiumSearch s;
  // A value that is not valid UTF-8 is treated as if the variable were unset.
  if (const char* v = std::getenv(kPdfiumLibEnv); v && core::is_valid_utf8(v)) s.env_value = v;
  s.executable_dir = running_program_dir();
  return s;
}

// The first candidate that loads and binds completely wins. Each failure is only noted in tried,
// so the caller sees the reasons together if none works.
std::expected<std::unique_ptr<Pdfium>, std::string> Pdfium::bind(const PdfiumSearch& search) {
  std::vector<std::string> tried;
  auto attempt = [&](const std::string& file) -> std::expected<std::unique_ptr<Pdfium>, std::string> {
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here, while another candidate can still be tried, and
    // not at a later call. RTLD_LOCAL keeps the library's symbols from resolving references in
    // libraries loaded later.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::unexpected(last_dl_error());
    auto api = std::make_unique<Api>();
    // A library with a missing entry point is unloaded again before the next candidate is tried.
    if (auto bound = bind_api(handle, *api); !bound) {
      dlclose(handle);
      return std::unexpected(bound.error());
    }
    // The constructor is private, so make_unique cannot be used. init() runs only once every
    // pointer is bound, and the destructor pairs it with destroy().
    std::unique_ptr<Pdfium> lib(new Pdfium());
    lib->handle_ = handle;
    lib->api_ = std::move(api);
    lib->api_->init();
    return lib;
  };
  if (search.env_value) {
    // Exactly that file: a bare name is not handed to the system search.
    std::string path = *search.env_value;
    // dlopen searches the system's library path for a name without a slash. "libx.so" becomes
    // "./libx.so", which is looked up in the working directory.
    if (path.find('/') == std::string::npos) path = "./" + path;
    auto lib = attempt(path);
    if (lib) return lib;
    tried.push_back(std::string(kPdfiumLibEnv) + "=" + *search.env_value + ": " + lib.error());
  }
  if (search.executable_dir) {
    const std::string path = (std::filesystem::path(*search.executable_dir) / "pdfium" / kPdfiumFileName).string();
    auto lib = attempt(path);
    if (lib) return lib;
    tried.push_back("./pdfium/ (" + path + "): " + lib.error());
  }
  // The default system_name has no slash, so here dlopen does run its own search.
  auto lib = attempt(search.system_name);
  if (lib) return lib;
  tried.push_back("system library path: " + lib.error());
  std::string report = "Pdfium binary not found. Tried: ";
  for (std::size_t i = 0; i < tried.size(); ++i) report += (i ? "; " : "") + tried[i];
  return std::unexpected(report);
}

// destroy() is code inside the library, so it must run before dlclose unmaps it.
Pdfium::~Pdfium() {
  if (api_) api_->destroy();
  if (handle_) dlclose(handle_);
}

std::expected<std::unique_ptr<PdfDocument>, std::string> Pdfium::load(std::span<const std::uint8_t> bytes) const {
  // The library takes the length as an int. A larger buffer is refused before the cast could
  // change its size, with the text for code 3.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected(library_error(3));
  Document doc = api_->load_mem(bytes.data(), static_cast<int>(bytes.size()), nullptr);
  // The error code is the library's own state, so it is read straight after the failed call.
  if (!doc) return std::unexpected(library_error(api_->last_error()));
  return std::unique_ptr<PdfDocument>(new PdfDocument(*this, doc));
}

PdfDocument::~PdfDocument() { lib_.api_->close_doc(doc_); }

int PdfDocument::page_count() const { return lib_.api_->page_count(doc_); }

// The outer optional is empty when the page does not load; the inner expected holds the text or
// the reason it could not be read. Past the first check every path reaches close_page, which is
// why errors are stored in out and not returned early.
std::optional<std::expected<std::string, std::string>> PdfDocument::page_text(int index) const {
  const auto& api = *lib_.api_;
  Page page = api.load_page(doc_, index);
  if (!page) return std::nullopt;
  std::expected<std::string, std::string> out;
  TextPage text = api.text_load(page);
  if (!text) {
    out = std::unexpected(library_error(api.last_error()));
  } else {
    const int count = api.count_chars(text);
    if (count < 0) {
      out = std::unexpected(std::string("character count failed"));
    } else {
      // Room for the terminating NUL the library writes.
      std::vector<unsigned short> units(static_cast<std::size_t>(count) + 1, 0);
      // A page without characters skips the call and gives an empty string.
      const int written = count == 0 ? 0 : api.get_text(text, 0, count, units.data());
      std::size_t n = written > 0 ? static_cast<std::size_t>(written) : 0;
      // The returned number can include the terminating NUL. With count 5 the buffer holds 6
      // units, and a return of 6 is cut to 5. The loop below then drops any zeros left at the end.
      if (n > static_cast<std::size_t>(count)) n = static_cast<std::size_t>(count);
      while (n > 0 && units[n - 1] == 0) --n;
      out = utf16_to_utf8(std::span<const unsigned short>(units.data(), n));
    }
    // The text page was made from the page, so it is closed first.
    api.text_close(text);
  }
  api.close_page(page);
  return out;
}

}  // namespace tobrink::platform::pdf
