// The health-plan building blocks: the category catalogue, the premium table, the
// benefit records and their writers, the prompt texts and the import's checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/json/json.hpp"
#include "services/health_plans/benefit_catalog.hpp"
#include "services/health_plans/extraction_prompt.hpp"
#include "services/health_plans/extraction_store.hpp"
#include "services/health_plans/fehb_premiums.hpp"
#include "services/health_plans/plan_benefits.hpp"

using namespace tobrink;
namespace hp = services::health_plans;

namespace {

// The last line has no line feed of its own, hence the + 1: "a\nb" counts 2, and a text that ends
// in a line feed counts one more, empty line.
std::size_t line_count(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1; }

// Each entry carries just the fields the reader insists on; outOfNetwork and notes are left to
// their defaults. The ids c0, c1 and so on are not catalogue ids, so a score built on them depends
// on the number of entries and their confidence. The confidence goes in unescaped and must be a
// plain word; zero entries give an empty list, not a missing one.
std::string partial_with(std::size_t entries, const char* confidence) {
  std::string list;
  for (std::size_t i = 0; i < entries; ++i) {
    if (i) list += ",";
    list += R"({"serviceCategoryId":"c)" + std::to_string(i) + R"(","inNetwork":{"kind":"not_covered"},"extractionConfidence":")" +
            confidence + "\"}";
  }
  return R"({"serviceBenefits":[)" + list + "]}";
}

}  // namespace

TEST(HealthPlansCatalog, OrderGroupsAndSharedSynonyms) {
  const auto cat = hp::benefit_category_catalog();
  ASSERT_EQ(cat.size(), 34u);
  EXPECT_EQ(cat.front().id, "primary_care_visit");
  EXPECT_EQ(cat.back().id, "vision_basic_exam");
  // A run is a stretch of neighbours with one group, so a group that came back later would add a
  // tenth run. The lengths add up to the 34 entries and put index 6, checked below, second in the
  // second run (indexes 5 to 8).
  std::vector<std::size_t> runs;
  for (std::size_t i = 0; i < cat.size(); ++i) {
    if (i == 0 || cat[i].group != cat[i - 1].group) runs.push_back(0);
    ++runs.back();
  }
  EXPECT_EQ(runs, (std::vector<std::size_t>{5, 4, 3, 4, 3, 4, 3, 5, 3}));
  EXPECT_EQ(cat[6].id, "xray");
  EXPECT_EQ(cat[6].display_name, "X-ray");
  // Two categories share this synonym, so a synonym alone does not identify a category.
  const auto maternity = std::count_if(cat.begin(), cat.end(), [](const hp::BenefitCategory& c) {
    return std::find(c.synonyms.begin(), c.synonyms.end(), "Maternity") != c.synonyms.end();
  });
  EXPECT_EQ(maternity, 2);
  EXPECT_EQ(hp::group_label(hp::BenefitCategoryGroup::therapy), "Therapy & rehab");

  // The catalogue hands out a view of one shared array, also across threads. Each thread writes
  // its own slot and the slots are read after both joins, so the test itself has no data race.
  const hp::BenefitCategory* seen[2] = {};
  std::thread a([&] { seen[0] = hp::benefit_category_catalog().data(); });
  std::thread b([&] { seen[1] = hp::benefit_category_catalog().data(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
}

// The table holds three rows per plan, in the order self, self and family, self plus one: 288 rows
// are 96 plans.
TEST(HealthPlansPremiums, TableAndLookup) {
  const auto t = hp::fehb_premium_table();
  ASSERT_EQ(t.size(), 288u);
  // An unknown government share is written as null, not left out.
  EXPECT_EQ(json::dump(json::to_value(t[0])),
            R"({"planCode":"10","planName":"Blue Cross and Blue Shield Service Benefit Plan Standard Option","enrollment":"self",)"
            R"("biweeklyEmployeeCents":18832,"biweeklyGovernmentCents":null})");
  EXPECT_EQ(t[1].enrollment, hp::FehbEnrollment::self_and_family);
  EXPECT_EQ(t[1].biweekly_employee_cents, 45766);
  EXPECT_EQ(t[2].biweekly_employee_cents, 41088);
  EXPECT_EQ(t.back().plan_code, "Z2");
  EXPECT_EQ(t.back().enrollment, hp::FehbEnrollment::self_plus_one);
  EXPECT_EQ(t.back().biweekly_employee_cents, 13515);
  // Steps from the first row of one plan to the first row of the next. The strict comparison rules
  // out a repeated plan code as well as a wrong order.
  for (std::size_t i = 3; i < t.size(); i += 3) EXPECT_LT(t[i - 3].plan_code, t[i].plan_code);
  EXPECT_EQ(hp::find_fehb_premium("2G", hp::FehbEnrollment::self_and_family)->biweekly_employee_cents, 58331);
  // The code must match exactly: neither letter case nor surrounding blanks are normalised.
  EXPECT_FALSE(hp::find_fehb_premium("2g", hp::FehbEnrollment::self_and_family));
  EXPECT_FALSE(hp::find_fehb_premium(" 2G", hp::FehbEnrollment::self_and_family));
  // Equal amounts for two enrollments are valid data, so a premium does not tell which enrollment
  // it belongs to.
  EXPECT_EQ(hp::find_fehb_premium("63", hp::FehbEnrollment::self_plus_one)->biweekly_employee_cents, 20478);
  EXPECT_EQ(hp::find_fehb_premium("63", hp::FehbEnrollment::self_and_family)->biweekly_employee_cents, 20478);
}

// Treatments are tagged by kind, and the tag decides which other fields are required. The cases
// pin the reader's tolerance (any key order, surplus fields dropped, an array with the tag first)
// and the writer's one fixed form, kind first. A whole-number percentage comes back as a floating
// point value, 20 as 20.0, while cents reject a fraction.
TEST(HealthPlansRecords, TreatmentsReadAndWriteBack) {
  struct Case {
    const char* in;
    const char* out;  // compact text written back, or the error text
    bool ok;
  };
  const Case cases[] = {
      {R"({"kind":"copay","copayCents":2000})", "missing field `appliesAfterDeductible`", false},
      {R"({"kind":"not_covered","appliesAfterDeductible":true})", R"({"kind":"not_covered"})", true},
      {R"({"copayCents":2000,"appliesAfterDeductible":false,"kind":"copay"})",
       R"({"kind":"copay","copayCents":2000,"appliesAfterDeductible":false})", true},
      {R"({"kind":"coinsurance","coinsurancePct":20,"appliesAfterDeductible":true})",
       R"({"kind":"coinsurance","coinsurancePct":20.0,"appliesAfterDeductible":true})", true},
      {R"(["unknown","see page 4"])", R"({"kind":"unknown","rawText":"see page 4"})", true},
      {R"({"kind":"Copay","copayCents":1,"appliesAfterDeductible":true})", "unknown variant `Copay`", false},
      {R"({"kind":"copay","copayCents":20.5,"appliesAfterDeductible":true})", "invalid type: floating point `20.5`", false},
      {R"({"copayCents":1})", "missing field `kind`", false},
      {R"("copay")", "expected internally tagged enum BenefitTreatment", false},
      {R"({"kind":"copay"})", "missing field `copayCents`", false},
      {R"({"kind":"unknown","rawText":1})", "invalid type: integer `1`, expected a string", false},
  };
  // Error texts are matched as a part of the message, so wording around them may change. The
  // ASSERT lines end the test before a missing value or error is read.
  for (const auto& c : cases) {
    auto t = json::from_text<hp::BenefitTreatment>(c.in);
    if (c.ok) {
      ASSERT_TRUE(t) << c.in << ": " << t.error().message;
      EXPECT_EQ(hp::write_benefit_treatment_json(*t), c.out);
    } else {
      ASSERT_FALSE(t) << c.in;
      EXPECT_NE(t.error().message.find(c.out), std::string::npos) << c.in << ": " << t.error().message;
    }
  }
}

TEST(HealthPlansRecords, ServiceBenefitsAmountsAndPlans) {
  // The reader does not check the category id against the catalogue; an unknown id is kept as it
  // stands.
  const char* sb = R"({"serviceCategoryId":"not_in_catalogue","inNetwork":{"kind":"not_covered"},"extractionConfidence":"low"})";
  auto one = json::from_text<hp::ServiceBenefit>(sb);
  ASSERT_TRUE(one) << one.error().message;
  // Fields absent from the input are written out with their defaults: null for outOfNetwork, an
  // empty list for notes.
  EXPECT_EQ(hp::write_service_benefits_json({*one}),
            R"([{"serviceCategoryId":"not_in_catalogue","inNetwork":{"kind":"not_covered"},"outOfNetwork":null,"notes":[],)"
            R"("extractionConfidence":"low"}])");
  auto with_null = json::from_text<hp::ServiceBenefit>(
      R"({"serviceCategoryId":"x","inNetwork":{"kind":"not_covered"},"outOfNetwork":null,"extractionConfidence":"low"})");
  ASSERT_TRUE(with_null);
  EXPECT_FALSE(with_null->out_of_network);
  // Null is accepted for outOfNetwork but not for notes, which may be absent but not null.
  // Confidence names are case-sensitive.
  for (const char* bad : {R"({"serviceCategoryId":"x","inNetwork":{"kind":"not_covered"},"notes":null,"extractionConfidence":"low"})",
                          R"({"serviceCategoryId":"x","inNetwork":{"kind":"not_covered"},"extractionConfidence":"High"})"})
    EXPECT_FALSE(json::from_text<hp::ServiceBenefit>(bad)) << bad;
  // An unlisted plan type is an error; it does not turn into the enum's own unknown value.
  EXPECT_FALSE(json::from_text<hp::FehbPlanType>(R"("EPO")"));

  // Amounts keep all six keys, with null for what was not read. The partial plan record further
  // down differs: its absent fields are left out, so {} stays {}.
  auto amounts = json::from_text<hp::DeductibleAmounts>("{}");
  ASSERT_TRUE(amounts);
  std::string text;
  hp::write_benefit_amounts_json(*amounts, text);
  EXPECT_EQ(text, R"({"inNetworkSelfCents":null,"inNetworkSelfPlusOneCents":null,"inNetworkFamilyCents":null,)"
                  R"("outOfNetworkSelfCents":null,"outOfNetworkSelfPlusOneCents":null,"outOfNetworkFamilyCents":null})");
  auto bad_amount = json::from_text<hp::OutOfPocketMaxAmounts>("[]5");
  EXPECT_FALSE(bad_amount);
  // The message names the type being read, which tells a wrong outOfPocketMaximum from a wrong
  // deductible.
  EXPECT_NE(json::from_text<hp::OutOfPocketMaxAmounts>("1").error().message.find("struct OutOfPocketMaxAmounts"), std::string::npos);

  auto empty = json::from_text<hp::PartialFehbPlanBenefits>("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(hp::write_partial_benefits_json(*empty), "{}");
  // The full record has required fields where the partial one has none; planCode is the first one
  // reported missing.
  auto full = json::from_text<hp::FehbPlanBenefits>("{}");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message, "missing field `planCode`");
  // The array form fills fields by position, so reordering the record's fields would change its
  // meaning. Positions past the end count as absent.
  auto short_array = json::from_text<hp::PartialFehbPlanBenefits>(R"(["10","Plan"])");
  ASSERT_TRUE(short_array) << short_array.error().message;
  EXPECT_EQ(hp::write_partial_benefits_json(*short_array), R"({"planCode":"10","planName":"Plan"})");
}

// Two blanks per level, with empty lists and objects kept on one line. The slash and the accented
// letter come out as they are, the letter as its two UTF-8 bytes, while control characters are
// escaped: the line feed in its short form, U+0001 in the long one.
TEST(HealthPlansRecords, IndentedWriter) {
  auto v = json::parse(R"({"a":[],"b":{},"c":[1,{"d":"x/\u00e9\u0001\n"}],"e":2.5})");
  ASSERT_TRUE(v);
  EXPECT_EQ(hp::write_indented_json(*v),
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": \"x/\xC3\xA9\\u0001\\n\"\n    }\n  ],\n"
            "  \"e\": 2.5\n}");
}

// Pass one wins where both passes have a plain value, and pass two fills the holes. Amounts merge
// one by one, not as a block: the self amount stays 100 although pass two says 5, and the family
// amount of 300 is added.
TEST(HealthPlansRecords, MergeAndComplete) {
  auto first = json::from_text<hp::PartialFehbPlanBenefits>(
      R"({"planName":"A","deductible":{"inNetworkSelfCents":100},"serviceBenefits":[)"
      R"({"serviceCategoryId":"xray","inNetwork":{"kind":"unknown","rawText":""},"extractionConfidence":"low"}]})");
  auto second = json::from_text<hp::PartialFehbPlanBenefits>(
      R"({"planName":"B","planType":"HMO","deductible":{"inNetworkSelfCents":5,"inNetworkFamilyCents":300},"serviceBenefits":[)"
      R"({"serviceCategoryId":"xray","inNetwork":{"kind":"not_covered"},"extractionConfidence":"high"},)"
      R"({"serviceCategoryId":"ultrasound","inNetwork":{"kind":"not_covered"},"extractionConfidence":"high"}]})");
  ASSERT_TRUE(first && second);
  const auto m = hp::merge_extraction_passes(*first, *second);
  EXPECT_EQ(m.plan_name, "A");
  EXPECT_EQ(m.plan_type, hp::FehbPlanType::hmo);
  EXPECT_EQ(m.deductible->in_network_self_cents, 100);
  EXPECT_EQ(m.deductible->in_network_family_cents, 300);
  // Three input entries become two because xray is in both passes. The low-confidence one from
  // pass one no longer stands in front.
  ASSERT_EQ(m.service_benefits->size(), 2u);
  EXPECT_EQ((*m.service_benefits)[0].extraction_confidence, hp::ConfidenceLevel::high);

  // An empty extraction still gives a whole record: plan facts come from the caller, the rest from
  // defaults.
  const auto done = hp::complete_plan_benefits(hp::PartialFehbPlanBenefits{}, {"10", "Unknown", "nationwide", 2026, "u", "s", "t"});
  EXPECT_EQ(done.plan_type, hp::FehbPlanType::unknown);
  EXPECT_FALSE(done.has_hsa_compatibility);
  EXPECT_EQ(done.extraction_prompt_version, hp::kFehbExtractionPromptVersion);
  // Reading the result back as the full type shows that no required field was left unset, since
  // that reader fails on the first missing one.
  auto back = json::from_text<hp::FehbPlanBenefits>(json::to_text(done));
  EXPECT_TRUE(back) << back.error().message;
}

TEST(HealthPlansPrompt, TextsAndCounts) {
  const std::string system = hp::build_extraction_system_prompt();
  // The size is in bytes. It changes with almost any edit of the text, which is a reminder that
  // the prompt version is part of that text.
  EXPECT_EQ(system.size(), 993u);
  EXPECT_EQ(line_count(system), 11u);
  EXPECT_TRUE(system.ends_with("Prompt version: fehb-brochure-extraction@1.0"));

  // Quotes in the plan name and a negative year pass into the message as they are: nothing is
  // escaped or range-checked.
  const hp::ExtractionPlanMetadata plan{"10", "Say \"Hi\"", "va", -5};
  const std::vector<std::string> none;
  const std::string plain = hp::build_extraction_user_message({plan, hp::benefit_category_catalog(), none});
  EXPECT_EQ(line_count(plain), 90u);
  EXPECT_FALSE(plain.ends_with("\n"));
  EXPECT_TRUE(plain.starts_with("Extract the benefit data from this OPM FEHB brochure for plan code 10 (\"Say \"Hi\"\"), "
                                "enrollment area \"va\", year -5.\n\nSchema (TypeScript):\n"));
  EXPECT_NE(plain.find("\n  - id=\"primary_care_visit\" (Primary care visit). Look for sections labeled: \"Primary care\", "
                       "\"Office visits\", \"Office calls\", \"Doctor visits \u2014 primary care\", \"Outpatient care\".\n"),
            std::string::npos);
  EXPECT_NE(plain.find("\n  outOfNetwork: BenefitTreatment | null;       // null if plan has no OON benefits at all\n"),
            std::string::npos);
  // Both amount objects of the schema must show the same six fields in the same order, so one text
  // is searched for in both places.
  const std::string amounts =
      "    inNetworkSelfCents: number | null;\n    inNetworkSelfPlusOneCents: number | null;\n"
      "    inNetworkFamilyCents: number | null;\n    outOfNetworkSelfCents: number | null;\n"
      "    outOfNetworkSelfPlusOneCents: number | null;\n    outOfNetworkFamilyCents: number | null;\n";
  EXPECT_NE(plain.find("\n\n  deductible: {\n" + amounts + "  };\n\n  outOfPocketMaximum: {\n" + amounts +
                       "  };\n\n  serviceBenefits: ServiceBenefit[];"),
            std::string::npos);

  // The gap list adds four fixed lines and one bullet per entry. An empty entry is not skipped and
  // leaves a bare bullet.
  const std::vector<std::string> gaps = {"deductible.inNetworkSelfCents", "", "a\nb"};
  const std::string gap = hp::build_extraction_user_message({plan, hp::benefit_category_catalog(), gaps});
  EXPECT_EQ(line_count(gap), 90u + 4 + 4);  // the entry with a line feed splits in two
  EXPECT_NE(gap.find("year -5.\n\nPASS 2 (gap fill). The first extraction attempt was incomplete. Focus ONLY on these missing "
                     "fields:\n  - deductible.inNetworkSelfCents\n  - \n  - a\nb\n\nReturn JSON"),
            std::string::npos);
}

TEST(HealthPlansImport, FencesGapsAndConfidence) {
  // Blanks are trimmed at both ends, including the ideographic and the no-break space. A closing
  // fence goes even without an opening one. The language tag is recognised in lower case only, so
  // "JSON" stays in the text and would make the later parse fail.
  const std::pair<const char*, const char*> fences[] = {
      {" \n```json\n{\"a\":1}\n```\n ", "{\"a\":1}"},
      {"{\"a\":1}\n```", "{\"a\":1}"},
      {"```\n{\"a\":1}```", "{\"a\":1}"},
      {"```JSON\n{\"a\":1}\n```", "JSON\n{\"a\":1}"},
      {"\u3000{}\u00a0", "{}"},
  };
  for (const auto& [in, out] : fences) EXPECT_EQ(hp::strip_code_fences(in), out) << in;

  const auto cat = hp::benefit_category_catalog();
  const auto gaps = hp::find_extraction_gaps(hp::PartialFehbPlanBenefits{}, cat);
  // Two amounts plus one gap for each of the 34 categories, amounts first and then in catalogue
  // order.
  ASSERT_EQ(gaps.size(), 36u);
  EXPECT_EQ(gaps[0], "deductible.inNetworkSelfCents");
  EXPECT_EQ(gaps[1], "outOfPocketMaximum.inNetworkSelfCents");
  EXPECT_EQ(gaps[2], "serviceBenefits[primary_care_visit]");
  // A deductible object without a single amount still closes its gap, whereas null counts as
  // absent.
  auto all_null = json::from_text<hp::PartialFehbPlanBenefits>(R"({"deductible":{},"outOfPocketMaximum":null})");
  ASSERT_TRUE(all_null);
  EXPECT_EQ(hp::find_extraction_gaps(*all_null, cat)[0], "outOfPocketMaximum.inNetworkSelfCents");

  // The score is the share of the catalogue covered, weighted by confidence and rounded to two
  // places: 10 / 34 = 0.294 gives 0.29. The share is capped at 1 before the weight applies, so 40
  // medium entries give 0.7 and not 28 / 34 = 0.82.
  const std::tuple<std::size_t, const char*, double> scores[] = {{10, "high", 0.29}, {40, "medium", 0.7}, {34, "high", 1.0}, {0, "high", 0.0}};
  for (const auto& [n, level, want] : scores) {
    auto p = json::from_text<hp::PartialFehbPlanBenefits>(partial_with(n, level));
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_DOUBLE_EQ(hp::score_extraction_confidence(*p, cat.size()), want) << n << level;
  }
}
