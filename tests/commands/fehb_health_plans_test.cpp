// The premium, brochure-store and extraction commands over a real database.
#include <gtest/gtest.h>

#include <poppler-document.h>
#include <poppler-page.h>

#include <memory>

#include "core/log.hpp"
#include "crypto/base64.hpp"
#include "crypto/row_wrap.hpp"
#include "services/health_plans/benefit_catalog.hpp"
#include "services/tsp_profile/pay_test_db.hpp"
#include "shell/state.hpp"

using namespace tobrink;
namespace hp = services::health_plans;

namespace {

// A one-page PDF written as text, with a correct cross-reference table.
std::string make_pdf(std::string_view words) {
  // The words go into the PDF string literal unescaped, so a backslash or an unbalanced
  // parenthesis in them would break the content stream.
  const std::string stream = "BT /F1 24 Tf 72 700 Td (" + std::string(words) + ") Tj ET";
  // Position sets the object number: entry i is written as object i + 1, and references such as "4
  // 0 R" rely on that. Reordering or inserting an entry means renumbering the references, the
  // object count in the xref header and /Size.
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < std::size(objects); ++i) {
    // Taken before the object is appended, so the offset points at the first digit of its "N 0
    // obj" line, which is where a cross-reference entry must point.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // Six entries: the five objects plus the free entry 0 that heads the table. Each entry must be
  // exactly 20 bytes, which is why a space stands before the newline.
  pdf += "xref\n0 6\n0000000000 65535 f \n";
  for (auto o : offsets) pdf += fmt::format("{:010} 00000 n \n", o);
  pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Returns an empty string when the bytes don't load or don't hold exactly one page, so a caller's
// search for expected text then fails instead of crashing. The document reads from the caller's
// buffer, which has to outlive it; here the pdf argument does.
std::string page_text(const std::string& pdf) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  if (!doc || doc->pages() != 1) return {};
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  auto bytes = page->text().to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

std::string b64(std::string_view s) { return crypto::base64_encode(s); }

// Runs the commands against one harness per test, with the boot context registered so that they
// can reach the master key. Tests either go through the commands with call, store and import, or
// write rows directly to set up states that the commands would not produce themselves.
class FehbCommands : public ::testing::Test {
 protected:
  // The first key byte is 7, so this key differs from the one starting with 9 that
  // StoredBodiesOfOtherForms uses to seal a body the command cannot open.
  FehbCommands() {
    boot->master_key.data()[0] = 7;
    p.h.app.manage(boot);
  }

  // Pastes args in as raw JSON, so a test can pass an object with named arguments or an array with
  // positional ones.
  tobrink::testing::Reply call(const char* command, const std::string& args) { return p.call(command, R"({"args":)" + args + "}"); }

  std::string store(const std::string& key, std::string_view bytes) {
    auto r = call("calendar_fehb_store_brochure_blob",
                  R"({"input":{"scope":"fehb_brochure","scopeKey":")" + key + R"(","bytes":")" + b64(bytes) +
                      R"(","originalFilename":"b.pdf","sourceUrl":"https://example.test/)" + key + R"(.pdf"}})");
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
    // After a failure the caller gets an empty id and carries on.
    EXPECT_TRUE(r.ok) << r.error();
    return r.ok ? r.value.find("blobId")->as_string() : "";
  }

  // The year is fixed at 2026 and the plan defaults to "10", so the matching brochure is the one
  // stored under "10:2026". The arguments go through the JSON writer because raw answers contain
  // quotes and newlines that need escaping. The reply is left unchecked, since many callers expect
  // an error.
  tobrink::testing::Reply import(const std::string& raw, bool allow_partial = false, const char* plan = "10") {
    json::Value args = json::ObjectWriter{}
                           .field("planCode", plan)
                           .field("year", 2026)
                           .field("rawJson", raw)
                           .field("allowPartial", allow_partial)
                           .field("model", "m")
                           .done();
    return call("fehb_import_extraction", json::dump(args));
  }

  // Inserts an extraction row directly, skipping the import checks, so a test can choose any
  // status and even a body that is not JSON. Plan "10", area "va" and year 2026 are fixed. The id
  // and plan name both derive from the attempt number, so use each number once per test.
  void add_attempt(const std::string& blob, int attempt, const char* status, const std::string& benefits = "{}") {
    p.exec("INSERT INTO brochure_extractions (id, plan_code, plan_name, enrollment_area_code, year, source_blob_id, "
           "extraction_attempt_number, extraction_status, extraction_confidence, prompt_version, model, token_input, "
           "token_output, benefits_json, extracted_at) VALUES (?1, '10', ?2, 'va', 2026, ?3, ?4, ?5, 1, 'p', 'm', 0, 0, ?6, 't')",
           {"row" + std::to_string(attempt), std::string("name") + std::to_string(attempt), blob, attempt, status, benefits});
  }

  std::shared_ptr<shell::BootContext> boot = std::make_shared<shell::BootContext>();
  tobrink::testing::PayHarness p;
};

// A complete answer: both amount records and one entry per category.
std::string complete_answer(const char* extra = "") {
  std::string list;
  for (const auto& c : hp::benefit_category_catalog()) {
    if (!list.empty()) list += ",";
    // Each category contributes two unknown treatments and one low confidence, which is where the
    // counts of 68 and 34 in ImportChecksAndStores come from.
    list += R"({"serviceCategoryId":")" + std::string(c.id) +
            R"(","inNetwork":{"kind":"unknown","rawText":""},"outOfNetwork":{"kind":"unknown","rawText":""},"extractionConfidence":"low"})";
  }
  return std::string(R"({"planName":"P","deductible":{},"outOfPocketMaximum":{"inNetworkSelfCents":5},)") + extra +
         R"("serviceBenefits":[)" + list + "]}";
}

}  // namespace

TEST_F(FehbCommands, PremiumCommands) {
  auto r = call("calendar_fehb_premium_lookup", R"({"planCode":"10","enrollment":"self"})");
  ASSERT_TRUE(r.ok) << r.error();
  EXPECT_EQ(r.text(), R"({"planCode":"10","planName":"Blue Cross and Blue Shield Service Benefit Plan Standard Option",)"
                      R"("enrollment":"self","biweeklyEmployeeCents":18832,"biweeklyGovernmentCents":null})");
  // Arguments by position are accepted too, and a lookup that finds no premium reads as null.
  EXPECT_EQ(call("calendar_fehb_premium_lookup", R"(["2g","self_and_family"])").text(), "null");
  // Enrollment names must match exactly: one value has a trailing underscore, the other differs
  // only in case.
  for (const char* bad : {"self_", "Self"}) {
    auto e = call("calendar_fehb_premium_lookup", std::string(R"({"planCode":"10","enrollment":")") + bad + "\"}");
    EXPECT_NE(e.error().find("unknown variant"), std::string::npos) << bad << e.error();
  }
  auto all = p.call("calendar_fehb_premiums_2026");
  ASSERT_TRUE(all.ok);
  EXPECT_EQ(all.value.size(), 288u);

  // A separate harness holding a default-constructed database handle. It lacks the fixture's call
  // helper, so the "args" wrapper is written out by hand. The lookup arguments are valid, which
  // leaves the closed database as the only cause of the error.
  tobrink::testing::IpcHarness closed;
  closed.app.manage(std::make_shared<db::DbHandle>());
  EXPECT_EQ(closed.call("calendar_fehb_premiums_2026").error(), "db_not_open");
  EXPECT_EQ(closed.call("calendar_fehb_premium_lookup", R"({"args":{"planCode":"10","enrollment":"self"}})").error(), "db_not_open");
}

TEST_F(FehbCommands, BrochureRoundTripAndStoreRules) {
  const std::string pdf = make_pdf("Plan brochure 2026");
  const std::string id = store("10:2026", pdf);
  auto read = call("calendar_fehb_read_brochure_blob", R"({"scope":"fehb_brochure","scopeKey":"10:2026"})");
  ASSERT_TRUE(read.ok) << read.error();
  auto bytes = crypto::base64_decode(read.value.find("bytesBase64")->as_string());
  ASSERT_TRUE(bytes);
  const std::string back(bytes->begin(), bytes->end());
  EXPECT_EQ(back, pdf);
  EXPECT_NE(page_text(back).find("Plan brochure 2026"), std::string::npos);
  // The size counts the decoded PDF bytes, not the longer base64 text.
  EXPECT_EQ(read.value.find("byteSize")->as_integer(), static_cast<__int128>(pdf.size()));
  EXPECT_TRUE(call("calendar_fehb_read_brochure_blob_by_id", R"({"blobId":")" + id + "\"}").ok);

  // The body is sealed under the master key.
  auto stored = p.with_conn([](db::Connection& c) {
    // No WHERE clause is needed, as only one brochure has been stored so far.
    return c.query_row("SELECT encrypted_bytes, content_sha256 FROM system_pdf_blobs", {}, [](const db::Row& r) {
      auto b = r.get_blob(0);
      return std::pair{std::string(b->begin(), b->end()), *r.get_text(1)};
    });
  });
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->first.starts_with("enc:v1:"));

  // A second store under the key keeps the first document and says so by its digest.
  auto again = call("calendar_fehb_store_brochure_blob",
                    R"({"input":{"scope":"fehb_brochure","scopeKey":"10:2026","bytes":")" + b64("other") +
                        R"(","originalFilename":"x","sourceUrl":"y","fetchedAt":""}})");
  ASSERT_TRUE(again.ok) << again.error();
  // The digest is the one read from the stored row, so the reply describes the kept PDF and not
  // the rejected "other".
  EXPECT_EQ(again.text(), R"({"blobId":")" + id + R"(","isNew":false,"contentSha256":")" + stored->second + "\"}");

  // Empty bytes are valid base64, so the arguments parse and the command itself refuses them, with
  // a different error from the malformed cases below.
  EXPECT_EQ(call("calendar_fehb_store_brochure_blob",
                 R"({"input":{"scope":"fehb_brochure","scopeKey":"k","bytes":"","originalFilename":"x","sourceUrl":"y"}})")
                .error(),
            "invalid_input:cannot store empty bytes");
  // One fault per case: an unknown scope with good base64, base64 without its padding, and base64
  // with a newline inside. In the raw literal, \n is a JSON escape that becomes a real newline
  // when the arguments are parsed.
  for (const char* bad : {R"("scope":"other","bytes":"YQ==")", R"("scope":"fehb_brochure","bytes":"YQ")",
                          R"("scope":"fehb_brochure","bytes":"Y\nQ==")"}) {
    auto r = call("calendar_fehb_store_brochure_blob",
                  std::string(R"({"input":{"scopeKey":"k",)") + bad + R"(,"originalFilename":"x","sourceUrl":"y"}})");
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_NE(r.error().find("invalid args"), std::string::npos) << r.error();
  }
  EXPECT_EQ(call("calendar_fehb_read_brochure_blob", R"({"scope":"fehb_brochure","scopeKey":"none"})").error(), "not_found");
}

TEST_F(FehbCommands, StoredBodiesOfOtherForms) {
  core::SecretArray<32> foreign;
  foreign.data()[0] = 9;
  // The sealed text is itself valid base64, so the wrong key is the only reason that reading it
  // can fail.
  auto sealed = crypto::wrap_enc_v1(foreign.view(), b64("abc"));
  ASSERT_TRUE(sealed);
  const std::string clear = b64("plain bytes");
  const std::string rows[][2] = {{"foreign", *sealed}, {"clear", clear}, {"empty", ""}, {"notb64", "!!!"}, {"notutf8", "\xff"}};
  // Written straight to the table, since the store command would not produce these bodies. The
  // literal 999 matches none of them, so the sizes 11 and 0 expected below must come from the
  // decoded bytes.
  for (const auto& [key, body] : rows)
    p.exec("INSERT INTO system_pdf_blobs VALUES (?1, 'fehb_brochure', ?1, 'd', 999, ?2, 'f', 'u', 't')",
           {key, db::Blob{{reinterpret_cast<const unsigned char*>(body.data()), body.size()}}});
  log::CaptureSink logs;
  auto read = [&](const char* key) { return call("calendar_fehb_read_brochure_blob", std::string(R"({"scope":"fehb_brochure","scopeKey":")") + key + "\"}"); };
  // The caller sees only a generic error; the cause goes to the log, which is why each failure is
  // checked in both places.
  EXPECT_EQ(read("foreign").error(), "internal_error");
  EXPECT_EQ(logs.find("calendar_fehb_read_brochure_blob: crypto error", "tobrink_lib::commands::calendar").size(), 1u);
  // A body without the "enc:v1:" prefix is read as plain base64.
  EXPECT_EQ(read("clear").text(), R"({"bytesBase64":")" + clear + R"(","byteSize":11})");
  EXPECT_EQ(read("empty").text(), R"({"bytesBase64":"","byteSize":0})");
  EXPECT_EQ(read("notb64").error(), "internal_error");
  EXPECT_EQ(logs.find("calendar_fehb_read_brochure_blob: malformed stored payload: base64 body invalid").size(), 1u);
  EXPECT_EQ(read("notutf8").error(), "internal_error");
  // The byte 0xff is not valid base64 either, so this message shows that the UTF-8 check runs
  // before the base64 decoding.
  EXPECT_EQ(logs.find("calendar_fehb_read_brochure_blob: malformed stored payload: stored bytes are not utf-8").size(), 1u);
}

TEST_F(FehbCommands, ListMatchesThePrefixLiterally) {
  // Identical bytes under five keys still give five entries, because a repeat is judged by key and
  // not by content.
  for (const char* key : {"10:2026", "1x:2026", "A1:2026", "a1:2026", "b:2026"}) store(key, "pdf");
  auto keys = [&](const std::string& args) {
    auto r = call("calendar_fehb_list_brochure_blobs", args);
    EXPECT_TRUE(r.ok) << r.error();
    std::string out;
    for (const auto& v : r.value.as_array()) out += v.find("scopeKey")->as_string() + " ";
    return out;
  };
  EXPECT_EQ(keys(R"({"scope":"fehb_brochure"})"), "10:2026 1x:2026 A1:2026 a1:2026 b:2026 ");
  EXPECT_EQ(keys(R"({"scope":"fehb_brochure","scopeKeyPrefix":""})"), "10:2026 1x:2026 A1:2026 a1:2026 b:2026 ");
  // As an SQL LIKE pattern, "1_" would match both "10:2026" and "1x:2026"; taken literally it
  // matches nothing.
  EXPECT_EQ(keys(R"({"scope":"fehb_brochure","scopeKeyPrefix":"1_"})"), "");
  // LIKE ignores ASCII case by default and would also return "A1:2026".
  EXPECT_EQ(keys(R"({"scope":"fehb_brochure","scopeKeyPrefix":"a"})"), "a1:2026 ");
  auto first = call("calendar_fehb_list_brochure_blobs", R"({"scope":"fehb_brochure","scopeKeyPrefix":"10"})");
  ASSERT_EQ(first.value.size(), 1u);
  EXPECT_EQ(first.value.as_array()[0].find("byteSize")->as_integer(), 3);
}

TEST_F(FehbCommands, ImportChecksAndStores) {
  // The same "{}" gets validation_failed once a brochure exists, so the brochure lookup comes
  // before the gap check.
  EXPECT_EQ(import("{}").error().substr(0, 20), "brochure_not_found:1");
  const std::string blob = store("10:2026", "pdf");
  // Only a single JSON object passes: blanks, other JSON types, duplicate keys, trailing text and
  // an upper-case fence tag are all refused. The lower-case fence in the next import is accepted.
  for (const char* bad : {"", "  ", "null", "5", "\"x\"", R"({"planName":"a","planName":"b"})", "{} x", "```JSON\n{}\n```"})
    EXPECT_TRUE(import(bad).error().starts_with("invalid_input:json_parse:")) << bad;

  auto gaps = import("```json\n{}\n```");
  ASSERT_TRUE(gaps.error().starts_with("validation_failed:deductible.inNetworkSelfCents,outOfPocketMaximum.inNetworkSelfCents,"
                                       "serviceBenefits[primary_care_visit],"))
      << gaps.error();
  const std::string gap_text = gaps.error();
  // 35 commas separate 36 gaps: the two amount records and 34 benefit categories.
  EXPECT_EQ(std::count(gap_text.begin(), gap_text.end(), ','), 35);

  // The literal needs the x delimiter because the text contains a parenthesis followed by a quote,
  // which would end a plain raw string early. With partial answers allowed, the gaps are reported
  // in the reply instead of causing an error.
  auto partial = import(R"x({"brochureUrl":"javascript:alert(1)","planCode":"ZZ","year":1999,"unknownKey":1})x", true);
  ASSERT_TRUE(partial.ok) << partial.error();
  EXPECT_EQ(partial.value.find("attemptNumber")->as_integer(), 1);
  EXPECT_EQ(partial.value.find("status")->as_string(), "partial");
  EXPECT_EQ(partial.value.find("gaps")->size(), 36u);
  auto row = p.with_conn([](db::Connection& c) {
    return c.query_row("SELECT plan_name, enrollment_area_code, benefits_json, validation_errors_json, extraction_confidence, "
                       "token_input FROM brochure_extractions WHERE extraction_attempt_number = 1",
                       {}, [](const db::Row& r) {
                         return std::tuple{*r.get_text(0), *r.get_text(1), *r.get_text(2), *r.get_text(3), *r.get_f64(4), *r.get_i64(5)};
                       });
  });
  ASSERT_TRUE(row);
  EXPECT_EQ(std::get<0>(*row), "Unknown");
  EXPECT_EQ(std::get<1>(*row), "nationwide");
  // Identity and provenance come from the arguments and the stored brochure.
  const std::string& benefits = std::get<2>(*row);
  EXPECT_TRUE(benefits.starts_with(R"({"planCode":"10","year":2026,"brochureUrl":"https://example.test/10:2026.pdf",)")) << benefits;
  EXPECT_EQ(benefits.find("unknownKey"), std::string::npos);
  EXPECT_EQ(std::count(std::get<3>(*row).begin(), std::get<3>(*row).end(), ','), 35);
  EXPECT_EQ(std::get<4>(*row), 0.0);
  EXPECT_EQ(std::get<5>(*row), 0);

  // A gap-fill answer after the partial attempt completes it.
  auto filled = import(complete_answer(), false);
  ASSERT_TRUE(filled.ok) << filled.error();
  EXPECT_EQ(filled.value.find("attemptNumber")->as_integer(), 2);
  EXPECT_EQ(filled.value.find("status")->as_string(), "success");
  // All the entries are marked low, and the overall confidence comes out as 0.4; the answer
  // without any entries scored 0.
  EXPECT_EQ(filled.value.find("confidence")->as_double(), 0.4);
  EXPECT_EQ(filled.value.find("gaps")->size(), 0u);
  // A failed attempt still uses up its number, so the next import becomes attempt 4 rather than 3.
  add_attempt(blob, 3, "failed");
  auto fourth = import(complete_answer(), true);
  ASSERT_TRUE(fourth.ok) << fourth.error();
  EXPECT_EQ(fourth.value.find("attemptNumber")->as_integer(), 4);

  auto constant = call("fehb_generate_constant", R"({"year":2026})");
  ASSERT_TRUE(constant.ok) << constant.error();
  EXPECT_EQ(constant.value.find("planCount")->as_integer(), 1);
  // 34 categories with an in-network and an out-of-network treatment each, all unknown: 34 x 2 =
  // 68. Two successful attempts exist by now, but the plan is counted once.
  EXPECT_EQ(constant.value.find("unknownTreatments")->as_integer(), 68);
  EXPECT_EQ(constant.value.find("lowConfidenceCount")->as_integer(), 34);
  const auto& plan = constant.value.find("plans")->as_array()[0];
  EXPECT_EQ(plan.find("planName")->as_string(), "P");
  EXPECT_EQ(plan.find("planType")->as_string(), "unknown");
  EXPECT_EQ(plan.find("brochureUrl")->as_string(), "https://example.test/10:2026.pdf");
}

TEST_F(FehbCommands, ConstantPicksNewestSuccess) {
  const std::string blob = store("10:2026", "pdf");
  ASSERT_TRUE(import(complete_answer(R"("planType":"HMO","hasHsaCompatibility":true,)")).ok);
  add_attempt(blob, 2, "partial");
  // This newer row has a body that cannot be parsed, so the call below succeeds only if rows
  // without the success status are left out.
  add_attempt(blob, 3, "manual_review_required", "not json");
  auto r = call("fehb_generate_constant", R"([2026])");
  ASSERT_TRUE(r.ok) << r.error();
  const std::string payload = r.value.find("payloadJson")->as_string();
  EXPECT_TRUE(payload.starts_with("{\n  \"header\": {\n    \"generatedAt\": \""));
  EXPECT_NE(payload.find("\"source\": \"OPM FEHB Plan Brochures 2026 (AI-extracted via fehb-brochure-extraction@1.0)\""),
            std::string::npos);
  EXPECT_NE(payload.find("\"planType\": \"HMO\""), std::string::npos);
  EXPECT_TRUE(payload.ends_with("}"));

  // A year without extractions is not an error; it yields a payload with an empty plan list.
  auto empty = call("fehb_generate_constant", R"({"year":-1})");
  ASSERT_TRUE(empty.ok);
  EXPECT_NE(empty.value.find("payloadJson")->as_string().find("\"plans\": []"), std::string::npos);
  EXPECT_EQ(empty.value.find("plans")->size(), 0u);

  log::CaptureSink logs;
  // Now the bad body belongs to a success row, and the whole command fails instead of skipping
  // that plan.
  add_attempt(blob, 4, "success", "{} x");
  EXPECT_EQ(call("fehb_generate_constant", R"({"year":2026})").error(), "internal_error");
  EXPECT_EQ(logs.find("fehb_generate_constant: json read or write failed", "tobrink_lib::commands::fehb_extraction").size(), 1u);
}

TEST_F(FehbCommands, PromptAndPending) {
  const std::string pdf = make_pdf("x");
  store("10:2026", pdf);
  // The key ends in "2026" but its year is 12026, so the year has to be compared as a whole and
  // not as a suffix.
  store("11:12026", "a");
  store("12:2025", "a");
  store("13:2026", "a");
  add_attempt(p.with_conn([](db::Connection& c) {
    return *c.query_row("SELECT id FROM system_pdf_blobs WHERE scope_key = '13:2026'", {}, [](const db::Row& r) { return r.get_text(0); });
  }), 1, "success");
  // The success row (plan "10", area "va") names the blob of "13:2026", so that one is done.
  auto pending = call("fehb_list_pending", R"({"year":2026})");
  ASSERT_TRUE(pending.ok) << pending.error();
  ASSERT_EQ(pending.value.size(), 1u);
  // The fixed text takes 40 characters, the PDF size three digits and the comma one, making 44. A
  // PDF of 1000 bytes or more would need a longer cut.
  EXPECT_EQ(json::dump(pending.value.as_array()[0]).substr(0, 44),
            R"({"planCode":"10","year":2026,"byteSize":)" + std::to_string(pdf.size()) + ",");

  // An empty override is used as given, leaving nothing between the asterisks of the plan name in
  // the heading.
  auto prompt = call("fehb_print_prompt", R"({"planCode":"10","year":2026,"planNameOverride":""})");
  ASSERT_TRUE(prompt.ok) << prompt.error();
  EXPECT_TRUE(prompt.value.find("brochurePresent")->as_bool());
  const std::string md = prompt.value.find("pasteableMarkdown")->as_string();
  EXPECT_TRUE(md.starts_with("# FEHB brochure extraction prompt\n\nPlan: **** (10)  \nYear: **2026**  \nEnrollment area: **va**  \n")) << md.substr(0, 200);
  EXPECT_TRUE(md.ends_with("Return ONLY the JSON object. No prose. No markdown fences.\n```\n"));
  // Without a stored brochure the prompt is still produced, with the flag false and the bytes
  // empty.
  auto none = call("fehb_print_prompt", R"(["99",2026])");
  ASSERT_TRUE(none.ok);
  EXPECT_FALSE(none.value.find("brochurePresent")->as_bool());
  EXPECT_EQ(none.value.find("brochureBytesBase64")->as_string(), "");
  EXPECT_FALSE(call("fehb_print_prompt", R"({"planCode":"10","year":2026.5})").ok);
  // Leaving gapsToFill out is fine, as the calls above do, but an explicit null is refused.
  EXPECT_FALSE(call("fehb_print_prompt", R"({"planCode":"10","year":2026,"gapsToFill":null})").ok);
}
