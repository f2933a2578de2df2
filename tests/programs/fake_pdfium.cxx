// A stand-in for PDFium in tests: the entry points the program binds, over poppler-cpp.
// Text comes back as PDFium gives it: UTF-16LE code units with a terminating NUL,
// the count returned including it. FAKE_PDFIUM_FAIL_PAGE=<n> makes loading page n fail,
// FAKE_PDFIUM_FAIL_TEXT=<n> makes reading its text fail.
#include <poppler-document.h>
#include <poppler-page.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

unsigned long g_last_error = 0;

struct Doc {
  std::unique_ptr<poppler::document> doc;
};
struct Page {
  std::unique_ptr<poppler::page> page;
  int index = 0;
};
struct Text {
  poppler::ustring text;
};

bool env_is(const char* name, int index) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) == index;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void FPDF_InitLibrary() {}
__attribute__((visibility("default"))) void FPDF_DestroyLibrary() {}
__attribute__((visibility("default"))) unsigned long FPDF_GetLastError() { return g_last_error; }

__attribute__((visibility("default"))) void* FPDF_LoadMemDocument(const void* data, int size, const char* password) {
  (void)password;
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(static_cast<const char*>(data), size));
  if (!doc) {
    g_last_error = 3;
    return nullptr;
  }
  if (doc->is_locked()) {
    g_last_error = 4;
    return nullptr;
  }
  g_last_error = 0;
  return new Doc{std::move(doc)};
}

__attribute__((visibility("default"))) void FPDF_CloseDocument(void* doc) { delete static_cast<Doc*>(doc); }

__attribute__((visibility("default"))) int FPDF_GetPageCount(void* doc) { return static_cast<Doc*>(doc)->doc->pages(); }

__attribute__((visibility("default"))) void* FPDF_LoadPage(void* doc, int index) {
  if (env_is("FAKE_PDFIUM_FAIL_PAGE", index)) return nullptr;
  std::unique_ptr<poppler::page> page(static_cast<Doc*>(doc)->doc->create_page(index));
  if (!page) return nullptr;
  return new Page{std::move(page), index};
}

__attribute__((visibility("default"))) void FPDF_ClosePage(void* page) { delete static_cast<Page*>(page); }

__attribute__((visibility("default"))) void* FPDFText_LoadPage(void* page) {
  auto* p = static_cast<Page*>(page);
  if (env_is("FAKE_PDFIUM_FAIL_TEXT", p->index)) {
    g_last_error = 6;
    return nullptr;
  }
  // poppler ends a page with "\n\f"; PDFium adds no page-end marks.
  // Content order, as PDFium reads a page: no columns set side by side.
  poppler::ustring text = p->page->text(poppler::rectf(), poppler::page::raw_order_layout);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\f')) text.pop_back();
  return new Text{text};
}

__attribute__((visibility("default"))) void FPDFText_ClosePage(void* text) { delete static_cast<Text*>(text); }

__attribute__((visibility("default"))) int FPDFText_CountChars(void* text) {
  return static_cast<int>(static_cast<Text*>(text)->text.size());
}

__attribute__((visibility("default"))) int FPDFText_GetText(void* text, int start, int count, unsigned short* out) {
  const auto& t = static_cast<Text*>(text)->text;
  if (start < 0 || count < 0 || static_cast<std::size_t>(start) > t.size()) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), t.size() - static_cast<std::size_t>(start));
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned short u = t[static_cast<std::size_t>(start) + i];
    // Little-endian bytes, as the real library writes them.
    unsigned char bytes[2] = {static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8)};
    std::memcpy(out + i, bytes, 2);
  }
  out[n] = 0;
  return static_cast<int>(n + 1);
}

}  // extern "C"
