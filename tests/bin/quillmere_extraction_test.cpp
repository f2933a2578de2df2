// The extraction half of quillmere: dump-text over a PDFium stand-in, print-prompt,
// extract-brochures against a fake Messages service, import-extraction and
// generate-constant, run through the tool's entry over real database files.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bin/quillmere/extract.hpp"
#include "bin/quillmere/manifest.hpp"
#include "bin/quillmere/print_prompt.hpp"
#include "bin/quillmere/run.hpp"
#include "bin/quillmere/tool_db.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "crypto/base64.hpp"
#include "fakes/fake_listing_site.hpp"
#include "fakes/messages_server.hpp"
#include "platform/pdf/pdfium.hpp"
#include "services/health_plans/brochure_store.hpp"
#include "services/health_plans/extraction_prompt.hpp"
#include "bin/quillmere_test_support.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace hp = tobrink::services::health_plans;
namespace q = tobrink::quillmere;
namespace pdf = tobrink::platform::pdf;
using tobrink::testing::EnvScope;
using tobrink::testing::FakeMessagesServer;
using tobrink::testing::TempDir;
using tobrink::testing::read_file;
using tobrink::testing::quillmere::fail_line;
using tobrink::testing::quillmere::key_bytes;
using tobrink::testing::quillmere::kMasterKeyHex;
using tobrink::testing::write_file;
using namespace tobrink;

namespace {

const std::string kApiKey = "sk-ant-api03-TESTKEY0123456789abcdefghijklmnopq";

// A PDF of one page per text, written out with a correct cross-reference table;
// `locked` adds a standard security handler whose empty user password does not open it.
std::string make_pdf(const std::vector<std::string>& pages, bool locked = false) {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (const auto& text : pages) {
    const std::string stream = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET";
    const std::size_t page_obj = objects.size() + 1;
    kids += std::to_string(page_obj) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page_obj + 1) +
                      " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  if (locked)
    objects.push_back("<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + std::string(64, 'a') + "> /U <" + std::string(64, 'b') + "> >>");
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto o : offsets) out += fmt::format("{:010} 00000 n \n", o);
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R";
  if (locked) out += " /Encrypt " + std::to_string(objects.size()) + " 0 R /ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]";
  out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The PDF with an incremental update appended, as editors save a changed file: the
// content stream `object` replaced by `stream`, a new cross-reference section and a
// trailer pointing back at the first.
std::string incremental_update(std::string pdf, int object, const std::string& stream) {
  const std::size_t at = pdf.rfind("startxref\n");
  const std::string prev = pdf.substr(at + 10, pdf.find('\n', at + 10) - at - 10);
  const std::size_t size = std::stoul(pdf.substr(pdf.rfind("/Size ") + 6));
  const std::size_t offset = pdf.size();
  pdf += fmt::format("{} 0 obj\n<< /Length {} >>\nstream\n{}\nendstream\nendobj\n", object, stream.size(), stream);
  const std::size_t xref = pdf.size();
  pdf += fmt::format("xref\n{} 1\n{:010} 00000 n \ntrailer\n<< /Size {} /Root 1 0 R /Prev {} >>\nstartxref\n{}\n%%EOF\n",
                     object, offset, size, prev, xref);
  return pdf;
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

struct ExtractionRun {
  int status = -1;
  std::string out, err;
};

std::string read_stream(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

// A complete answer of the model: both amount records and an entry per category.
json::Value full_answer(std::string_view plan_code, std::size_t skip_categories = 0) {
  json::Value::Array benefits;
  const auto cats = hp::benefit_category_catalog();
  for (std::size_t i = skip_categories; i < cats.size(); ++i)
    benefits.push_back(json::ObjectWriter{}
                           .field("serviceCategoryId", cats[i].id)
                           .field("inNetwork", json::ObjectWriter{}.field("kind", "copay").field("copayCents", 2500).field("appliesAfterDeductible", false).done())
                           .field("extractionConfidence", i % 2 ? "high" : "low")
                           .done());
  return json::ObjectWriter{}
      .field("planCode", plan_code)
      .field("planName", "Model Plan")
      .field("deductible", json::ObjectWriter{}.field("inNetworkSelfCents", 50000).done())
      .field("outOfPocketMaximum", json::ObjectWriter{}.field("inNetworkSelfCents", 700000).done())
      .field("serviceBenefits", json::Value(std::move(benefits)))
      .field("planType", "PPO")
      .field("hasHsaCompatibility", false)
      .done();
}

std::string reply_with(const std::string& text, bool usage = true, int in = 1000, int out = 200) {
  json::Value::Array content;
  content.push_back(json::ObjectWriter{}.field("type", "text").field("text", text).done());
  json::ObjectWriter w;
  w.field("id", "msg_1").field("model", "m").field("content", json::Value(std::move(content)));
  if (usage) w.field("usage", json::ObjectWriter{}.field("input_tokens", in).field("output_tokens", out).done());
  return json::dump(w.done());
}

struct ExtractionRow {
  std::string plan_code, plan_name, area, status, benefits;
  std::optional<std::string> gaps;
  std::int64_t attempt = 0, token_in = 0, token_out = 0;
  double confidence = 0;
};

class QuillmereStages : public ::testing::Test {
 protected:
  QuillmereStages() {
    auto conn = q::open_tool_database(db_path, std::nullopt, std::nullopt);
    EXPECT_TRUE(conn) << conn.error().message();
  }

  void store(const std::string& scope_key, std::string_view bytes, bool sealed = true) {
    auto conn = q::open_tool_database(db_path, std::nullopt, std::nullopt);
    ASSERT_TRUE(conn);
    std::optional<hp::KeyBytes> key;
    if (sealed) key = hp::KeyBytes(master);
    hp::StoreBrochureBlobInput in{scope_key, bytes_of(bytes), "b.pdf", "https://www.opm.gov/b/" + scope_key + ".pdf", std::nullopt};
    auto stored = hp::store_brochure_blob(*conn, key, in);
    ASSERT_TRUE(stored);
  }

  ExtractionRun run(std::vector<std::string> args, bool with_key = true) {
    std::vector<std::string> full{"--db", db_path.string()};
    if (with_key) full.insert(full.end(), {"--master-key", kMasterKeyHex});
    full.insert(full.end(), args.begin(), args.end());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ExtractionRun r;
    r.status = q::run_quillmere_main(full, out, err);
    r.out = read_stream(out);
    r.err = read_stream(err);
    return r;
  }

  std::vector<ExtractionRow> rows() {
    auto conn = q::open_tool_database(db_path, std::nullopt, std::nullopt);
    auto all = conn->query_all(
        "SELECT plan_code, plan_name, enrollment_area_code, extraction_status, benefits_json, validation_errors_json, "
        "extraction_attempt_number, token_input, token_output, extraction_confidence FROM brochure_extractions "
        "ORDER BY plan_code, extraction_attempt_number",
        {}, [](const db::Row& r) -> db::SqlResult<ExtractionRow> {
          ExtractionRow x;
          x.plan_code = *r.get_text(0);
          x.plan_name = *r.get_text(1);
          x.area = *r.get_text(2);
          x.status = *r.get_text(3);
          x.benefits = *r.get_text(4);
          x.gaps = *r.get_opt_text(5);
          x.attempt = *r.get_i64(6);
          x.token_in = *r.get_i64(7);
          x.token_out = *r.get_i64(8);
          x.confidence = *r.get_f64(9);
          return x;
        });
    EXPECT_TRUE(all) << all.error().message;
    return all ? *all : std::vector<ExtractionRow>{};
  }

  TempDir dir;
  fs::path db_path = dir / "t.db";
  std::vector<std::uint8_t> master = key_bytes(kMasterKeyHex);
};

// The PDFium stand-in, then the built-in reader with no PDFium library anywhere.
struct PdfReaderCase {
  std::string name;
  std::optional<std::string> library;
};
const PdfReaderCase pdf_readers[] = {{"pdfium", std::string(TOBRINK_FAKE_PDFIUM)}, {"poppler", std::nullopt}};

}  // namespace

// ---- PDFium binding ----

TEST(PdfiumBinding, SearchReportNamesEveryCandidateAndAMissingSymbolFails) {
  TempDir dir;
  {
    std::ofstream(dir / "not-a-library.so") << "text";
  }
  Dl_info zlib{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &zlib), 0);
  const std::string exe_dir = (dir / "bin").string();
  const std::string beside = exe_dir + "/pdfium/libpdfium.so";

  pdf::PdfiumSearch none{std::nullopt, exe_dir, "libpdfium-absent.so"};
  auto missing = pdf::Pdfium::bind(none);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Pdfium binary not found. Tried: ./pdfium/ (" + beside + "): ")) << missing.error();
  EXPECT_NE(missing.error().find("; system library path: "), std::string::npos);
  EXPECT_EQ(missing.error().find("TOBRINK_PDFIUM_LIB"), std::string::npos);

  const std::string not_lib = (dir / "not-a-library.so").string();
  auto wrong = pdf::Pdfium::bind({not_lib, exe_dir, "libpdfium-absent.so"});
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with("Pdfium binary not found. Tried: TOBRINK_PDFIUM_LIB=" + not_lib + ": ")) << wrong.error();

  auto no_symbols = pdf::Pdfium::bind({std::string(zlib.dli_fname), std::nullopt, "libpdfium-absent.so"});
  ASSERT_FALSE(no_symbols);
  EXPECT_NE(no_symbols.error().find("symbol FPDF_InitLibrary not found"), std::string::npos) << no_symbols.error();

  // The folder beside the program comes after the variable and before the system.
  fs::create_directories(exe_dir + "/pdfium");
  fs::copy_file(TOBRINK_FAKE_PDFIUM, beside);
  auto found = pdf::Pdfium::bind({not_lib, exe_dir, "libpdfium-absent.so"});
  ASSERT_TRUE(found) << found.error();
  const std::vector<std::uint8_t> doc_bytes = bytes_of(make_pdf({"Alpha"}));
  auto doc = (*found)->load(doc_bytes);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ((*doc)->page_count(), 1);
  auto text = (*doc)->page_text(0);
  ASSERT_TRUE(text && *text);
  EXPECT_EQ(**text, "Alpha");
}

// ---- dump-text ----

TEST_F(QuillmereStages, DumpTextJoinsPagesAndReportsEveryFault) {
  EnvScope fail_page("FAKE_PDFIUM_FAIL_PAGE", std::nullopt);
  EnvScope fail_text("FAKE_PDFIUM_FAIL_TEXT", std::nullopt);
  store("P3:2026", make_pdf({"One", "Two", "Three"}));
  store("P1:2026", make_pdf({"Only"}), false);
  store("L1:2026", make_pdf({"Secret"}, true));
  store("G1:2026", "not a PDF at all", false);
  const fs::path out = dir / "out.txt";
  const std::string nowhere = (dir / "no" / "such" / "x.txt").string();
  const std::string spare = (dir / "f.txt").string();

  struct Case {
    std::string code;
    std::vector<std::string> extra;
    std::string text;
    int pages;
  };
  const Case cases[] = {
      {"P3", {}, "One\n\nTwo\n\nThree", 3},
      {"P3", {"--page-break", ""}, "OneTwoThree", 3},
      {"P3", {"--page-break=<PB>"}, "One<PB>Two<PB>Three", 3},
      {"P1", {}, "Only", 1},
  };
  struct Fault {
    std::vector<std::string> args;
    std::string text;  // after "dump_text failed: "; "{}" is the reader's name
  };
  const Fault faults[] = {
      {{"--plan-code", "ZZ", "--out", spare}, "system blob lookup failed: system blob scope=fehb_brochure scope_key=ZZ:2026 not found"},
      {{"--plan-code", "L1", "--out", spare}, "{} load_pdf failed: password required or incorrect password"},
      {{"--plan-code", "G1", "--out", spare}, "{} load_pdf failed: file not in PDF format or corrupted"},
      {{"--plan-code", "P1", "--out", nowhere}, "writing out_path " + nowhere + ": No such file or directory"},
  };
  for (const auto& reader : pdf_readers) {
    SCOPED_TRACE(reader.name);
    EnvScope lib(pdf::kPdfiumLibEnv, reader.library);
    for (const auto& c : cases) {
      std::vector<std::string> args{"dump-text", "--plan-code", c.code, "--out", out.string()};
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      auto r = run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_file(out), c.text);
      EXPECT_EQ(r.out, fmt::format("[quillmere] dump-text {}:2026 \xE2\x86\x92 {} ({} bytes, {} pages)\n", c.code,
                                   out.string(), c.text.size(), c.pages));
      EXPECT_TRUE(r.err.empty()) << r.err;
    }

    // A sealed brochure opens only with the master key.
    auto no_key = run({"dump-text", "--plan-code", "P3", "--out", (dir / "k.txt").string()}, false);
    EXPECT_EQ(no_key.status, 1);
    EXPECT_EQ(no_key.err, fail_line("dump_text failed: system blob lookup failed: master key invalid: expected 32 bytes, got 0 "
                                       "(the brochure is sealed: give the --master-key it was fetched with)"));

    for (const auto& f : faults) {
      std::vector<std::string> args{"dump-text"};
      args.insert(args.end(), f.args.begin(), f.args.end());
      auto r = run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, fail_line("dump_text failed: " + fmt::format(fmt::runtime(f.text), reader.name)));
    }
    EXPECT_FALSE(fs::exists(dir / "f.txt"));
  }

  // A page that will not load fails the dump instead of shortening it.
  EnvScope lib(pdf::kPdfiumLibEnv, std::string(TOBRINK_FAKE_PDFIUM));
  {
    EnvScope broken("FAKE_PDFIUM_FAIL_PAGE", "1");
    auto r = run({"dump-text", "--plan-code", "P3", "--out", (dir / "short.txt").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("[quillmere] FAIL: dump_text failed: pdfium page 1 load failed")) << r.err;
    EXPECT_FALSE(fs::exists(dir / "short.txt"));
  }
  {
    EnvScope broken("FAKE_PDFIUM_FAIL_TEXT", "2");
    auto r = run({"dump-text", "--plan-code", "P3", "--out", (dir / "short.txt").string()});
    EXPECT_EQ(r.err, fail_line("dump_text failed: pdfium page 2 text() failed: page not found or content error"));
  }
  // A named library that does not load is said so, and poppler reads the text.
  {
    const std::string absent = (dir / "absent.so").string();
    EnvScope gone(pdf::kPdfiumLibEnv, absent);
    auto r = run({"dump-text", "--plan-code", "P1", "--out", (dir / "g.txt").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "g.txt"), "Only");
    EXPECT_TRUE(r.err.starts_with("[quillmere] WARN: " + absent + " is not a usable PDFium library (Pdfium binary not found. "
                                  "Tried: TOBRINK_PDFIUM_LIB=" + absent + ": "))
        << r.err;
    EXPECT_TRUE(r.err.ends_with("); reading the text with poppler\n")) << r.err;
    EXPECT_NE(r.err.find("; system library path: "), std::string::npos);
  }
}

// Brochures as PDF producers write them (tests/data/quillmere/make_brochures.py):
// three pages of two columns each, ligature letters and non-ASCII text, linearized
// with object streams; the same encrypted with an empty user password; the first
// file cut short, as an interrupted download leaves it; and files editors write.
TEST_F(QuillmereStages, DumpTextReadsBrochuresAsProducersWriteThem) {
  const std::string brochure = read_file(fs::path(TOBRINK_TEST_DATA_DIR) / "quillmere" / "brochure.pdf");
  store("B1:2026", brochure);
  store("E1:2026", read_file(fs::path(TOBRINK_TEST_DATA_DIR) / "quillmere" / "brochure_empty_password.pdf"));
  store("T1:2026", brochure.substr(0, brochure.size() / 2));
  store("T2:2026", brochure.substr(0, brochure.size() - 8));
  store("U1:2026", incremental_update(make_pdf({"Original", "Two"}), 5, "BT /F1 24 Tf 72 700 Td (Updated) Tj ET"));
  store("Z1:2026", make_pdf({}));
  store("H1:2026", "<!DOCTYPE html><html><body>Service unavailable</body></html>");
  // Each column in reading order, its lines unbroken by the other column's, and
  // ligature letters as the document writes them. Poppler sets a blank line
  // between the columns.
  const auto text = [](std::string_view column_break) {
    return fmt::format(
        "Section 1. How this plan works\nThis plan is a \ufb01xed-fee\nhealth maintenance\norganization (HMO).{0}"
        "Section 2. Changes for 2026\nYour share of the\npremium is 25 percent \u2014\nsee \u00a7 4 for details."
        "\n\n"
        "Section 5(a). Medical services\nO\ufb03ce visit: $25 copay\nSpecialist: $40 copay\nCaf\u00e9 plan \ufb02exible "
        "spending{0}"
        "Section 5(f). Prescription drugs\nTier 1 generic: $10\nTier 2 preferred: $45\nNa\u00efve r\u00e9sum\u00e9 "
        "co\u00f6rdination"
        "\n\n"
        "Section 9. Summary of bene\ufb01ts\nDeductible: $350 self only\nOut-of-pocket max: $6,000{0}"
        "Index\nE\ufb00ective January 1, 2026\nPlan\u2019s \u201cquoted\u201d words",
        column_break);
  };
  for (const auto& reader : pdf_readers) {
    SCOPED_TRACE(reader.name);
    EnvScope lib(pdf::kPdfiumLibEnv, reader.library);
    for (const char* code : {"B1", "E1"}) {
      SCOPED_TRACE(code);
      const fs::path out = dir / (std::string(code) + ".txt");
      auto r = run({"dump-text", "--plan-code", code, "--out", out.string()});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string expected = text(reader.name == "poppler" ? "\n\n" : "\n");
      EXPECT_EQ(read_file(out), expected);
      EXPECT_TRUE(r.out.ends_with(fmt::format("({} bytes, 3 pages)\n", expected.size()))) << r.out;
    }
    // A file cut short fails, whether the reader finds none of its pages (cut in
    // half) or all of them (only its last bytes lost): it cannot tell which were lost.
    for (const char* code : {"T1", "T2"}) {
      const fs::path cut = dir / (std::string(code) + ".txt");
      auto r = run({"dump-text", "--plan-code", code, "--out", cut.string()});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, fail_line("dump_text failed: " + reader.name + " load_pdf failed: the file is cut short (its "
                                 "end-of-file mark is missing): fetch the brochure again"));
      EXPECT_FALSE(fs::exists(cut));
    }
    // An update appended to the file is read over what it replaces; a document of no
    // pages is an empty dump.
    const std::pair<const char*, std::string> whole[] = {{"U1", "Updated\n\nTwo"}, {"Z1", ""}};
    for (const auto& [code, expected] : whole) {
      const fs::path out = dir / (std::string(code) + ".txt");
      auto r = run({"dump-text", "--plan-code", code, "--out", out.string()});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_file(out), expected);
    }
    // An error page is no PDF.
    const fs::path page = dir / "H1.txt";
    auto r = run({"dump-text", "--plan-code", "H1", "--out", page.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fail_line("dump_text failed: " + reader.name + " load_pdf failed: file not in PDF format or corrupted"));
    EXPECT_FALSE(fs::exists(page));
  }
}

// ---- the request, the reply and the model's answer ----

TEST(QuillmereExtraction, EmptyPdfBodyIsTheCompactSortedText) {
  EXPECT_EQ(q::pdf_message_body({"m", "s", "u", {}, 8192}),
            R"({"max_tokens":8192,"messages":[{"content":[{"source":{"data":"","media_type":"application/pdf","type":"base64"},"type":"document"},{"text":"u","type":"text"}],"role":"user"}],"model":"m","system":"s"})");
}

TEST(QuillmereExtraction, ModelOutputReadsOnlyAFencedOrBareObject) {
  const std::string non_json = "Model returned non-JSON or non-object output: ";
  const std::string schema = "Model JSON did not match PartialFehbPlanBenefits schema: ";
  struct Case {
    std::string text;
    std::string error_prefix;  // empty: parses
  };
  const Case cases[] = {
      {"```json\n{}\n```", ""},
      {R"({"planCode":"73-828"})", ""},
      {"{\"planCode\":\"x\"}\n```", ""},
      {R"({"year":null,"other":[1,2]})", ""},
      {"```JSON\n{}\n```", non_json},
      {"Here is the JSON:\n{}", non_json},
      {"{\"planCode\": \"x\"", non_json},
      {"[]", "Model returned non-JSON or non-object output."},
      {"null", "Model returned non-JSON or non-object output."},
      {R"({"year":"2026"})", schema},
      {R"({"year":2026.0})", schema},
      {R"({"year":2147483648})", schema},
      {R"({"planName":"a","planName":"b"})", schema},
  };
  for (const auto& c : cases) {
    auto r = q::parse_model_output(c.text);
    if (c.error_prefix.empty()) {
      EXPECT_TRUE(r) << c.text << " → " << r.error();
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_TRUE(r.error().starts_with(c.error_prefix)) << c.text << " → " << r.error();
      if (c.error_prefix.ends_with('.')) {
        EXPECT_EQ(r.error(), c.error_prefix);
      }
    }
  }
  auto empty = q::parse_model_output("```json\n{}\n```");
  EXPECT_EQ(hp::write_partial_benefits_json(*empty), "{}");
}

TEST(QuillmereExtraction, OutOfRangeValuesBecomeGaps) {
  auto record = q::parse_model_output(R"({"planName":")" + std::string(600, 'n') + R"(","enrollmentAreaCode":"md,va",
    "deductible":{"inNetworkSelfCents":-1,"inNetworkFamilyCents":100},
    "serviceBenefits":[
      {"serviceCategoryId":"primary_care_visit","inNetwork":{"kind":"coinsurance","coinsurancePct":150.0,"appliesAfterDeductible":false},"extractionConfidence":"high"},
      {"serviceCategoryId":"specialist_visit","inNetwork":{"kind":"copay","copayCents":-5,"appliesAfterDeductible":false},"extractionConfidence":"high"},
      {"serviceCategoryId":"urgent_care","inNetwork":{"kind":"coinsurance","coinsurancePct":20.0,"appliesAfterDeductible":true},"extractionConfidence":"high"}]})");
  ASSERT_TRUE(record) << record.error();
  auto gaps = q::drop_out_of_range(*record);
  EXPECT_EQ(gaps, (std::vector<std::string>{"planName", "enrollmentAreaCode", "deductible.inNetworkSelfCents"}));
  EXPECT_FALSE(record->plan_name);
  EXPECT_EQ(record->deductible->in_network_family_cents, 100);
  ASSERT_EQ(record->service_benefits->size(), 1u);
  EXPECT_EQ(record->service_benefits->front().service_category_id, "urgent_care");

  auto upper = q::parse_model_output(R"({"enrollmentAreaCode":"MD"})");
  EXPECT_TRUE(q::drop_out_of_range(*upper).empty());
  EXPECT_EQ(upper->enrollment_area_code, "md");

  std::vector<std::string> all56(56, "al");
  EXPECT_EQ(q::manifest_enrollment_area(all56), "nationwide");
  EXPECT_EQ(q::manifest_enrollment_area({"md", "va"}), "md");
  EXPECT_EQ(q::manifest_enrollment_area({}), "nationwide");
  EXPECT_EQ(q::manifest_enrollment_area({"zz", "VA"}), "va");
}

TEST(QuillmereExtraction, ReplyHandlingOfTheClient) {
  FakeMessagesServer fake(kApiKey);
  EnvScope url("TOBRINK_AI_API_URL", fake.origin());
  auto http = ai::build_ai_http_client();
  ASSERT_TRUE(http);
  q::AnthropicPdfClient client(kApiKey, *http);
  const std::string pdf_text = "%PDF-1.4 x";
  const q::PdfMessageRequest request{"m", "s", "u", std::span(reinterpret_cast<const std::uint8_t*>(pdf_text.data()), pdf_text.size()), 8192};

  fake.reply(FakeMessagesServer::json_reply(
      200, R"({"content":[{"type":"text","text":"A"},{"type":"image"},{"type":"text","text":"B"}],"usage":{}})"));
  auto joined = client.send_pdf_message(request);
  ASSERT_TRUE(joined) << ai::client::log_form(joined.error());
  EXPECT_EQ(joined->text, "A\nB");
  ASSERT_TRUE(joined->usage);
  EXPECT_EQ(joined->usage->input_tokens, 0u);
  auto sent = json::parse(fake.requests().at(0).body);
  ASSERT_TRUE(sent);
  EXPECT_EQ(json::dump(*sent), q::pdf_message_body(request));
  EXPECT_TRUE(fake.violations().empty());

  struct Case {
    int status;
    std::string body;
    std::string shown;
  };
  const std::string long_body(2000, 'e');
  const Case cases[] = {
      {503, "", "AI temporarily unavailable (503): "},
      {429, "service temporarily unavailable", "AI temporarily unavailable (429): service temporarily unavailable"},
      {429, "slow down", "Anthropic API error 429: slow down"},
      {401, "bad key " + kApiKey, "Anthropic API error 401: bad key sk-ant-<redacted>"},
      {400, long_body, "Anthropic API error 400: " + long_body.substr(0, 1024) + "\xE2\x80\xA6 (truncated)"},
      {302, "", "Anthropic API error 302: "},
  };
  for (const auto& c : cases) {
    fake.reply(FakeMessagesServer::json_reply(c.status, c.body));
    auto r = client.send_pdf_message(request);
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(ai::client::log_form(r.error()), c.shown);
  }
}

// ---- extract-brochures ----

TEST_F(QuillmereStages, ExtractionRunGivesOneRowPerBrochureAndSkipsSuccesses) {
  FakeMessagesServer fake(kApiKey);
  EnvScope url("TOBRINK_AI_API_URL", fake.origin());
  EnvScope env_key("ANTHROPIC_API_KEY", std::nullopt);
  for (const char* code : {"A1", "B1", "C1", "D1"}) store(std::string(code) + ":2026", make_pdf({code}));
  store("A1:2025", make_pdf({"old"}));
  const std::string manifest = (dir / "m.json").string();
  {
    std::ofstream(manifest) << R"({"brochures":[{"brochureCode":"A1","planName":"Alpha Plan","availableInStates":["md","va"]}]})";
  }
  const std::string fenced_a = "```json\n" + json::dump(full_answer("A1")) + "\n```";
  fake.reply(FakeMessagesServer::json_reply(200, reply_with(fenced_a, true, 1000, 200)));
  // B: the first answer lacks two categories; the second gives them.
  fake.reply(FakeMessagesServer::json_reply(200, reply_with(json::dump(full_answer("B1", 2)), false)));
  fake.reply(FakeMessagesServer::json_reply(200, reply_with(json::dump(full_answer("B1")), true, 10, 5)));
  // C: the gap-fill request fails.
  fake.reply(FakeMessagesServer::json_reply(200, reply_with(json::dump(full_answer("C1", 1)), true, 7, 3)));
  fake.reply(FakeMessagesServer::json_reply(503, ""));
  // D: prose before the JSON.
  fake.reply(FakeMessagesServer::json_reply(200, reply_with("Sure! {}", true, 4, 1)));

  auto r = run({"extract-brochures", "--model", "m1", "--anthropic-api-key", kApiKey, "--manifest-path", manifest});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[quillmere] extract 2026: total=4 success=2 partial=1 manual_review=0 skipped=0 failed=1\n"
            "  est tokens: input=1021 output=209\n");
  EXPECT_TRUE(r.err.starts_with("  [warn] D1: Model returned non-JSON or non-object output: ")) << r.err;
  EXPECT_EQ(fake.requests().size(), 6u);
  EXPECT_TRUE(fake.violations().empty());

  auto all = rows();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].status, "success");
  EXPECT_EQ(all[0].plan_name, "Alpha Plan");
  EXPECT_EQ(all[0].area, "md");
  EXPECT_EQ(all[0].token_in, 1000);
  EXPECT_FALSE(all[0].gaps);
  auto a = json::from_text<hp::FehbPlanBenefits>(all[0].benefits);
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->plan_name, "Alpha Plan");
  EXPECT_EQ(a->enrollment_area_code, "md");
  EXPECT_EQ(all[1].status, "success");
  EXPECT_EQ(all[1].plan_name, "Unknown");
  EXPECT_EQ(all[1].token_in, 10);
  EXPECT_EQ(all[2].status, "partial");
  EXPECT_DOUBLE_EQ(all[2].confidence, 0.4);
  EXPECT_EQ(all[2].gaps, json::to_text(std::vector<std::string>{"serviceBenefits[" + std::string(hp::benefit_category_catalog()[0].id) + "]"}));
  EXPECT_EQ(all[3].status, "failed");
  EXPECT_EQ(all[3].benefits, "{}");
  EXPECT_EQ(all[3].token_in, 4);

  // A rerun leaves the successes alone and sends nothing for them.
  auto again = run({"extract-brochures", "--model", "m1", "--anthropic-api-key", kApiKey, "--only", "A1,B1"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(again.out.starts_with("[quillmere] extract 2026: total=2 success=0 partial=0 manual_review=0 skipped=2 failed=0\n"));
  EXPECT_NE(again.err.find("[quillmere] WARN: manifest not found at data/fehb-brochure-urls-2026.json \xE2\x80\x94 falling back"),
            std::string::npos);
  EXPECT_EQ(fake.requests().size(), 6u);
}

// Each model request can take a minute: a person at a terminal sees which plan is out.
TEST_F(QuillmereStages, ExtractionShowsEachRequestOnATerminal) {
  FakeMessagesServer fake(kApiKey);
  EnvScope url("TOBRINK_AI_API_URL", fake.origin());
  for (const char* code : {"A1", "B1"}) {
    store(std::string(code) + ":2026", make_pdf({code}));
    fake.reply(FakeMessagesServer::json_reply(200, reply_with(json::dump(full_answer(code)))));
  }
  const std::string manifest = (dir / "m.json").string();
  std::ofstream(manifest) << R"({"brochures":[]})";

  const int pty = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(pty, 0);
  ASSERT_EQ(::grantpt(pty), 0);
  ASSERT_EQ(::unlockpt(pty), 0);
  std::FILE* terminal = std::fopen(::ptsname(pty), "w");
  ASSERT_NE(terminal, nullptr);
  std::FILE* out = std::tmpfile();
  std::vector<std::string> args{"--db", db_path.string(), "--master-key", kMasterKeyHex, "extract-brochures",
                                "--model", "m", "--anthropic-api-key", kApiKey, "--manifest-path", manifest};
  const int status = q::run_quillmere_main(args, out, terminal);
  std::fclose(terminal);
  std::string shown;
  char buf[4096];
  for (ssize_t n; (n = ::read(pty, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<std::size_t>(n));
  ::close(pty);
  std::erase(shown, '\r');
  EXPECT_EQ(status, 0) << shown;
  EXPECT_EQ(shown, "[quillmere] extract 1/2: A1\n[quillmere] extract 2/2: B1\n");
  EXPECT_TRUE(read_stream(out).starts_with("[quillmere] extract 2026: total=2 success=2 "));
}

TEST_F(QuillmereStages, ExtractionRunRefusesNoKeyAndAnEmptyKeyAndCatchesBadValues) {
  FakeMessagesServer fake(kApiKey);
  EnvScope url("TOBRINK_AI_API_URL", fake.origin());
  store("E1:2026", make_pdf({"E"}));
  {
    EnvScope env_key("ANTHROPIC_API_KEY", std::nullopt);
    auto none = run({"extract-brochures", "--model", "m"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, fail_line("anthropic API key required (pass --anthropic-api-key or set ANTHROPIC_API_KEY)"));
    auto empty = run({"extract-brochures", "--model", "m", "--anthropic-api-key="});
    EXPECT_EQ(empty.status, 1);
    EXPECT_TRUE(empty.err.starts_with("[quillmere] FAIL: anthropic API key is empty")) << empty.err;
  }
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_TRUE(rows().empty());

  // A negative deductible is no success: asked again, still wrong, stored for review.
  json::Value bad = full_answer("E1");
  std::string text = json::dump(bad);
  text.replace(text.find("50000"), 5, "-50000");
  EnvScope env_key("ANTHROPIC_API_KEY", kApiKey);
  fake.reply(FakeMessagesServer::json_reply(200, reply_with(text)));
  fake.reply(FakeMessagesServer::json_reply(200, reply_with(text)));
  auto r = run({"extract-brochures", "--model", "m"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("[quillmere] extract 2026: total=1 success=0 partial=0 manual_review=1 skipped=0 failed=0\n"));
  auto all = rows();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].status, "manual_review_required");
  EXPECT_EQ(all[0].gaps, R"(["deductible.inNetworkSelfCents"])");
  EXPECT_NE(fake.requests().at(1).body.find("deductible.inNetworkSelfCents"), std::string::npos);
}

// ---- print-prompt ----

TEST_F(QuillmereStages, PrintPromptRendersTheDocumentAndWritesTheSealedBrochure) {
  const std::string pdf_bytes = make_pdf({"Brochure"});
  store("73-828:2026", pdf_bytes);
  const auto cats = hp::benefit_category_catalog();
  auto expected = [&](const std::string& name, const std::string& area, std::span<const std::string> gaps) {
    const hp::ExtractionPlanMetadata plan{"73-828", name, area, 2026};
    return q::prompt_document(name, "73-828", 2026, area, hp::build_extraction_system_prompt(),
                              hp::build_extraction_user_message({plan, cats, gaps}));
  };
  auto plain = run({"print-prompt", "--plan-code", "73-828"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, expected("Unknown", "nationwide", {}) + "\n");
  EXPECT_TRUE(plain.err.empty());
  EXPECT_TRUE(plain.out.starts_with("# FEHB brochure extraction prompt\n\nPlan: **Unknown** (73-828)  \nYear: **2026**  \n"
                                    "Enrollment area: **nationwide**  \nPrompt version: `fehb-brochure-extraction@1.0`\n\n---\n"));

  const std::string md = (dir / "p.md").string(), out_pdf = (dir / "b.pdf").string();
  const std::vector<std::string> gaps{"deductible.inNetworkSelfCents", "serviceBenefits[x]"};
  auto written = run({"print-prompt", "--plan-code", "73-828", "--plan-name", "Named", "--gaps-to-fill",
                      "deductible.inNetworkSelfCents,serviceBenefits[x]", "--out", md, "--write-brochure-to", out_pdf});
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(read_file(md), expected("Named", "nationwide", gaps));
  EXPECT_EQ(read_file(out_pdf), pdf_bytes);
  EXPECT_EQ(written.err, "[quillmere] wrote prompt \xE2\x86\x92 " + md + " (version=fehb-brochure-extraction@1.0)\n" +
                             "[quillmere] wrote brochure \xE2\x86\x92 " + out_pdf + " (" + std::to_string(pdf_bytes.size()) +
                             " bytes)\n");

  auto missing = run({"print-prompt", "--plan-code", "99-999", "--write-brochure-to", (dir / "none.pdf").string()});
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.err,
            "[quillmere] WARN: brochure for 99-999:2026 not in system_pdf_blobs (system blob scope=fehb_brochure "
            "scope_key=99-999:2026 not found)\n");
  EXPECT_FALSE(fs::exists(dir / "none.pdf"));

  const std::string bad_md = (dir / "no" / "p.md").string();
  auto bad = run({"print-prompt", "--plan-code", "73-828", "--out", bad_md, "--write-brochure-to", (dir / "x.pdf").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, fail_line("write prompt to " + bad_md + ": No such file or directory"));
  EXPECT_FALSE(fs::exists(dir / "x.pdf"));
}

// ---- the whole pipeline ----

// Discovery to the constant file against the fake listing site and the fake model; the
// brochure is a PDF made here, and its text is read with no PDFium library anywhere.
TEST_F(QuillmereStages, ThePipelineRunsFromDiscoveryToTheConstantFile) {
  EnvScope no_pdfium(pdf::kPdfiumLibEnv, std::nullopt);
  EnvScope env_key("ANTHROPIC_API_KEY", std::nullopt);
  EnvScope env_origin("QUILLMERE_LISTING_ORIGIN", std::nullopt);
  tobrink::testing::FakeListingSite site;
  const std::string listing =
      "<html><body><table>\n<tr><th>Plan</th><th>Option</th><th>Codes</th></tr>\n<tr>\n  <th scope=\"row\">Pipeline "
      "Plan</th>\n  <td>Standard</td>\n  <td>101, 102</td>\n  <td><a class=\"brochureDownload\" "
      "href=\"/brochures/PP1.pdf\">Brochure</a></td>\n</tr>\n</table></body></html>";
  for (const auto& state : q::kListingStates) site.set_page(std::string(state.code), {200, "text/html; charset=utf-8", listing});
  const std::string brochure = make_pdf({"Pipeline Plan brochure", "Deductible 500"});
  site.set_file("/brochures/PP1.pdf", {200, "application/pdf", brochure});
  FakeMessagesServer model(kApiKey);
  EnvScope url("TOBRINK_AI_API_URL", model.origin());
  model.reply(FakeMessagesServer::json_reply(200, reply_with(json::dump(full_answer("PP1")))));

  const std::string manifest = (dir / "m.json").string();
  auto discovered = run({"discover-urls", "--listing-origin", site.origin(), "--request-delay-ms", "0", "--brochures-out",
                         manifest, "--enrollment-areas-out", (dir / "areas.json").string()});
  ASSERT_EQ(discovered.status, 0) << discovered.err;
  EXPECT_TRUE(discovered.out.starts_with("[quillmere] discover 2026: states_scanned=56 unique_brochures=1 failed=0\n"))
      << discovered.out;
  // The manifest keeps the site's address: fetching needs no --listing-origin again.
  auto fetched = run({"fetch-brochures", "--manifest-path", manifest, "--request-delay-ms", "0"});
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(fetched.out, "[quillmere] fetch 2026: total=1 downloaded=1 skipped_existing=0 failed=0\n");
  EXPECT_TRUE(fetched.err.empty()) << fetched.err;

  const fs::path text = dir / "pp1.txt";
  auto dumped = run({"dump-text", "--plan-code", "PP1", "--out", text.string()});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_EQ(read_file(text), "Pipeline Plan brochure\n\nDeductible 500");
  EXPECT_TRUE(dumped.err.empty()) << dumped.err;

  auto extracted = run({"extract-brochures", "--model", "m1", "--anthropic-api-key", kApiKey, "--manifest-path", manifest});
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_TRUE(extracted.out.starts_with(
      "[quillmere] extract 2026: total=1 success=1 partial=0 manual_review=0 skipped=0 failed=0\n"))
      << extracted.out;
  ASSERT_EQ(model.requests().size(), 1u);
  // The model is sent the brochure as the site served it.
  EXPECT_NE(model.requests()[0].body.find(crypto::base64_encode(bytes_of(brochure))), std::string::npos);
  EXPECT_TRUE(model.violations().empty());

  const fs::path constant = dir / "fehb_plan_benefits_2026.json";
  auto built = run({"generate-constant", "--out", constant.string()});
  ASSERT_EQ(built.status, 0) << built.err;
  auto doc = json::parse(read_file(constant));
  ASSERT_TRUE(doc);
  const auto& plans = doc->find("plans")->as_array();
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].find("planCode")->as_string(), "PP1");
  EXPECT_EQ(plans[0].find("planName")->as_string(), "Pipeline Plan");
}

// ---- import-extraction and generate-constant ----

TEST_F(QuillmereStages, ImportRefusesGapsStoresPartialAndTheConstantListsTheLatestSuccess) {
  store("73-828:2026", make_pdf({"B"}));
  store("10:2026", make_pdf({"C"}));
  const std::string file = (dir / "answer.json").string();
  auto import = [&](const std::string& text, std::vector<std::string> more = {}, const std::string& code = "73-828") {
    { std::ofstream(file, std::ios::binary) << text; }
    std::vector<std::string> args{"import-extraction", "--plan-code", code, "--from-file", file, "--model", "hand"};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  };

  auto refused = import("{}");
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("[quillmere] validation FAILED \xE2\x80\x94 36 gap(s):\n  - deductible.inNetworkSelfCents\n"))
      << refused.err;
  EXPECT_TRUE(refused.err.ends_with(fail_line("validation_failed; pass --allow-partial to persist anyway")));
  EXPECT_TRUE(rows().empty());

  auto partial = import("```json\n{}\n```", {"--allow-partial"});
  ASSERT_EQ(partial.status, 0) << partial.err;
  EXPECT_TRUE(partial.out.starts_with("[quillmere] OK \xE2\x80\x94 73-828:2026 attempt #1 status=partial confidence=0.00\n"
                                      "  36 unfilled gap(s):\n    - deductible.inNetworkSelfCents\n"))
      << partial.out;

  // Without a plan name the record is completed, so the year's file still builds.
  json::Value whole = full_answer("73-828");
  auto success = import(json::dump(whole));
  ASSERT_EQ(success.status, 0) << success.err;
  EXPECT_EQ(success.out, "[quillmere] OK \xE2\x80\x94 73-828:2026 attempt #2 status=success confidence=0.70\n");
  std::string nameless = json::dump(full_answer("10"));
  nameless.replace(nameless.find(R"("planName":"Model Plan",)"), std::string(R"("planName":"Model Plan",)").size(), "");
  auto second_plan = import(nameless, {}, "10");
  ASSERT_EQ(second_plan.status, 0) << second_plan.err;
  auto later_partial = import("{}", {"--allow-partial"});
  ASSERT_EQ(later_partial.status, 0);

  auto all = rows();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].plan_code, "10");
  EXPECT_EQ(all[0].plan_name, "Unknown");
  EXPECT_EQ(all[1].status, "partial");
  EXPECT_EQ(all[1].token_in, 0);

  auto negative = import(R"({"deductible":{"inNetworkSelfCents":-100}})", {"--allow-partial"});
  ASSERT_EQ(negative.status, 0);
  EXPECT_NE(negative.out.find("    - deductible.inNetworkSelfCents\n"), std::string::npos);

  auto no_blob = import("{}", {}, "55-555");
  EXPECT_EQ(no_blob.err, fail_line("find source blob: brochure not found for 55-555:2026"));

  const std::string out = (dir / "sub" / "plans.json").string();
  auto built = run({"generate-constant", "--out", out});
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string text = read_file(out);
  EXPECT_EQ(built.out, "[quillmere] wrote " + out + " (2 plan(s), " + std::to_string(text.size()) +
                           " bytes)\n  manual-review hints: unknown treatments=0 low confidence=34\n");
  auto doc = json::parse(text);
  ASSERT_TRUE(doc);
  const auto& plans = doc->find("plans")->as_array();
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].find("planCode")->as_string(), "10");
  EXPECT_EQ(plans[0].find("planName")->as_string(), "Unknown");
  EXPECT_EQ(plans[1].find("planName")->as_string(), "Model Plan");
  EXPECT_EQ(text.back(), '}');

  const std::string empty_out = (dir / "empty.json").string();
  auto empty = run({"generate-constant", "--year", "2031", "--out", empty_out});
  ASSERT_EQ(empty.status, 0) << empty.err;
  const std::string empty_text = read_file(empty_out);
  EXPECT_EQ(empty.out, "[quillmere] wrote " + empty_out + " (0 plan(s), " + std::to_string(empty_text.size()) + " bytes)\n");
  EXPECT_NE(empty_text.find("\"planCount\": 0,"), std::string::npos);
  EXPECT_TRUE(empty_text.ends_with("\"plans\": []\n}"));
}
