// The extraction half of quillmere: dump-text over a PDFium stand-in, print-prompt,
// extract-brochures against a fake Messages service, import-extraction and
// generate-constant, run through the tool's entry over real database files.
#include <dlfcn.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bin/quillmere/extract.hpp"
#include "bin/quillmere/print_prompt.hpp"
#include "bin/quillmere/run.hpp"
#include "bin/quillmere/tool_db.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "crypto/base64.hpp"
#include "fakes/messages_server.hpp"
#include "platform/pdf/pdfium.hpp"
#include "services/health_plans/brochure_store.hpp"
#include "services/health_plans/extraction_prompt.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace hp = tobrink::services::health_plans;
namespace q = tobrink::quillmere;
namespace pdf = tobrink::platform::pdf;
using tobrink::testing::EnvScope;
using tobrink::testing::FakeMessagesServer;
using tobrink::testing::TempDir;
using namespace tobrink;

namespace {

const std::string kMasterKeyHex = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";
const std::string kApiKey = "sk-ant-api03-TESTKEY0123456789abcdefghijklmnopq";

std::vector<std::uint8_t> key_bytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

struct RunResult {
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

  RunResult run(std::vector<std::string> args, bool with_key = true) {
    std::vector<std::string> full{"--db", db_path.string()};
    if (with_key) full.insert(full.end(), {"--master-key", kMasterKeyHex});
    full.insert(full.end(), args.begin(), args.end());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    RunResult r;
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

std::string fail_line(const std::string& text) { return "[quillmere] FAIL: " + text + "\n"; }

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
  const std::string doc_bytes = make_pdf({"Alpha"});
  auto doc = (*found)->load(bytes_of(doc_bytes));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ((*doc)->page_count(), 1);
  auto text = (*doc)->page_text(0);
  ASSERT_TRUE(text && *text);
  EXPECT_EQ(**text, "Alpha");
}

// ---- dump-text ----

TEST_F(QuillmereStages, DumpTextJoinsPagesAndReportsEveryFault) {
  EnvScope lib(pdf::kPdfiumLibEnv, std::string(TOBRINK_FAKE_PDFIUM));
  EnvScope fail_page("FAKE_PDFIUM_FAIL_PAGE", std::nullopt);
  store("P3:2026", make_pdf({"One", "Two", "Three"}));
  store("P1:2026", make_pdf({"Only"}), false);
  store("L1:2026", make_pdf({"Secret"}, true));
  const fs::path out = dir / "out.txt";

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
  for (const auto& c : cases) {
    std::vector<std::string> args{"dump-text", "--plan-code", c.code, "--out", out.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(out), c.text);
    EXPECT_EQ(r.out, fmt::format("[quillmere] dump-text {}:2026 \xE2\x86\x92 {} ({} bytes, {} pages)\n", c.code, out.string(),
                                 c.text.size(), c.pages));
  }

  // A sealed brochure opens only with the master key.
  auto no_key = run({"dump-text", "--plan-code", "P3", "--out", (dir / "k.txt").string()}, false);
  EXPECT_EQ(no_key.status, 1);
  EXPECT_EQ(no_key.err, fail_line("dump_text failed: system blob lookup failed: master key invalid: expected 32 bytes, got 0"));

  const std::string nowhere = (dir / "no" / "such" / "x.txt").string();
  const std::string spare = (dir / "f.txt").string();
  struct Fault {
    std::vector<std::string> args;
    std::string text;  // the failure line begins so
  };
  const Fault faults[] = {
      {{"--plan-code", "ZZ", "--out", spare}, "dump_text failed: system blob lookup failed: system blob scope=fehb_brochure scope_key=ZZ:2026 not found"},
      {{"--plan-code", "L1", "--out", spare}, "dump_text failed: pdfium load_pdf failed: password required or incorrect password"},
      {{"--plan-code", "P1", "--out", nowhere}, "dump_text failed: writing out_path " + nowhere + ": No such file or directory"},
  };
  for (const auto& f : faults) {
    std::vector<std::string> args{"dump-text"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fail_line(f.text));
  }
  EXPECT_FALSE(fs::exists(dir / "f.txt"));

  // A page that will not load fails the dump instead of shortening it.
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
  {
    EnvScope gone(pdf::kPdfiumLibEnv, (dir / "absent.so").string());
    auto r = run({"dump-text", "--plan-code", "P1", "--out", (dir / "g.txt").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("[quillmere] FAIL: dump_text failed: pdfium unavailable: Pdfium binary not found. Tried: "
                                  "TOBRINK_PDFIUM_LIB=" + (dir / "absent.so").string() + ": "))
        << r.err;
    EXPECT_NE(r.err.find("; system library path: "), std::string::npos);
  }
}
