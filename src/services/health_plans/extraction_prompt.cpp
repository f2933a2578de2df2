/*
 * Assembles the system prompt and the user message from fixed text blocks and the caller's plan,
 * gaps and categories. The user message is gathered as a list of lines and joined at the end, so
 * an empty entry shows up as a blank line. The wording is tied to the import code: the schema
 * names the properties that are parsed from the answer, and the instruction to list every category
 * matches the way gaps are found. A change to one side needs a look at the other.
 */
#include "services/health_plans/extraction_prompt.hpp"

namespace tobrink::services::health_plans {

namespace {

// The import stores kFehbExtractionPromptVersion with each extraction. Changing this text without
// changing the version would make the results of two different prompts indistinguishable.
constexpr std::string_view kSystemParagraphs[] = {
    "You are a structured-data extractor reading FEHB (Federal Employees Health Benefits) plan brochures published "
    "by OPM. You return JSON matching a specified schema. You DO NOT recommend, evaluate, or compare plans. You only "
    "extract.",
    "For each service category requested, find the corresponding section in the brochure and emit a structured "
    "BenefitTreatment. If the brochure language is ambiguous, emit kind='unknown' with the raw text. If the service "
    "category isn't covered by the plan, emit kind='not_covered'. Include caveats (prior auth, visit limits, age "
    "restrictions) verbatim in the notes array.",
    "Cents-precise. All monetary values in CENTS as integers. All percentages as numbers (15% = 15, not 0.15).",
    "Preserve OPM's exact terminology where possible. Do not normalize 'primary care physician' to 'PCP' or expand "
    "'PCP' to 'primary care physician'.",
    "Output JSON only. No prose, no markdown code fences, no explanation. Exactly one JSON object.",
};

constexpr std::string_view kGapHeader =
    "PASS 2 (gap fill). The first extraction attempt was incomplete. Focus ONLY on these missing fields:";
// Nulls are acceptable here because import_brochure_extraction merges the answer with the newest
// attempt when that one is partial.
constexpr std::string_view kGapMerge =
    "Return JSON with the same shape as the schema, but you may set fields you're not asked about to null. The "
    "caller will merge your output into the previous result.";
// find_extraction_gaps counts a category as covered as soon as an entry carries its id, whatever
// its kind. An "unknown" entry therefore closes the gap, while an omitted one keeps the extraction
// partial.
constexpr std::string_view kNotAddressable =
    "If a category is not addressable from the brochure, set serviceCategoryId, then inNetwork={kind:'unknown', "
    "rawText:'<verbatim section text or empty>'}, outOfNetwork=null, notes=[], extractionConfidence='low'. Do NOT "
    "omit the category \u2014 every category id from the list MUST appear in serviceBenefits.";

// Ends inside the opened deductible object, so the amount lines must come straight after it.
// deductible, outOfPocketMaximum and serviceBenefits are also the names used in the gap list that
// a second pass receives.
constexpr std::string_view kSchemaHead[] = {
    "type BenefitTreatment =",
    "  | { kind: 'copay'; copayCents: number; appliesAfterDeductible: boolean }",
    "  | { kind: 'coinsurance'; coinsurancePct: number; appliesAfterDeductible: boolean }",
    "  | { kind: 'covered_in_full'; appliesAfterDeductible: boolean }",
    "  | { kind: 'not_covered' }",
    "  | { kind: 'unknown'; rawText: string };",
    "",
    "interface ServiceBenefit {",
    "  serviceCategoryId: string;",
    "  inNetwork: BenefitTreatment;",
    "  outOfNetwork: BenefitTreatment | null;       // null if plan has no OON benefits at all",
    "  notes: string[];                              // verbatim caveats; e.g., 'prior auth required'",
    "  extractionConfidence: 'high' | 'medium' | 'low';",
    "}",
    "",
    "interface FEHBPlanBenefits {",
    "  planCode: string;                             // (provided in metadata; echo unchanged)",
    "  planName: string;                             // (provided in metadata; echo unchanged)",
    "  enrollmentAreaCode: string;                   // (provided in metadata; echo unchanged)",
    "  year: number;                                 // (provided in metadata; echo unchanged)",
    "",
    "  deductible: {",
};
// The deductible's six amounts, and again the out-of-pocket maximum's.
constexpr std::string_view kSchemaAmounts[] = {
    "    inNetworkSelfCents: number | null;",
    "    inNetworkSelfPlusOneCents: number | null;",
    "    inNetworkFamilyCents: number | null;",
    "    outOfNetworkSelfCents: number | null;",
    "    outOfNetworkSelfPlusOneCents: number | null;",
    "    outOfNetworkFamilyCents: number | null;",
};
// Closes deductible and opens outOfPocketMaximum, which allows the same amount lines to be used
// for both.
constexpr std::string_view kSchemaBetweenAmounts[] = {
    "  };",
    "",
    "  outOfPocketMaximum: {",
};
constexpr std::string_view kSchemaTail[] = {
    "  };",
    "",
    "  serviceBenefits: ServiceBenefit[];            // one per category from the list above",
    "",
    "  planType: 'PPO' | 'HMO' | 'HDHP' | 'POS' | 'FFS' | 'unknown';",
    "  hasHsaCompatibility: boolean;",
    "}",
};

}  // namespace

// Each paragraph is followed by a blank line, and the text ends with the version, without a final
// newline.
std::string build_extraction_system_prompt() {
  std::string out;
  for (auto p : kSystemParagraphs) {
    out += p;
    out += "\n\n";
  }
  out += "Prompt version: ";
  out += kFehbExtractionPromptVersion;
  return out;
}

std::string build_extraction_user_message(const ExtractionPromptInput& input) {
  const auto& plan = input.plan;
  std::vector<std::string> lines;
  lines.push_back("Extract the benefit data from this OPM FEHB brochure for plan code " + plan.plan_code + " (\"" +
                  plan.plan_name + "\"), enrollment area \"" + plan.enrollment_area_code + "\", year " +
                  std::to_string(plan.year) + ".");
  lines.emplace_back();
  // A first pass has no gaps and gets no trace of this section. With gaps, the block sits before
  // the schema, one line per gap, such as "  - deductible.inNetworkSelfCents".
  if (!input.gaps_to_fill.empty()) {
    lines.emplace_back(kGapHeader);
    for (const auto& gap : input.gaps_to_fill) lines.push_back("  - " + gap);
    lines.emplace_back();
    lines.emplace_back(kGapMerge);
    lines.emplace_back();
  }
  lines.emplace_back("Schema (TypeScript):");
  lines.emplace_back();
  lines.emplace_back("```ts");
  using Part = std::span<const std::string_view>;
  // The order of the parts is what makes the schema well formed: kSchemaAmounts appears twice,
  // once inside each of the two objects opened by the part before it.
  for (Part part : {Part(kSchemaHead), Part(kSchemaAmounts), Part(kSchemaBetweenAmounts), Part(kSchemaAmounts),
                    Part(kSchemaTail)})
    for (auto s : part) lines.emplace_back(s);
  lines.emplace_back("```");
  lines.emplace_back();
  lines.emplace_back("Service categories to extract (each becomes one ServiceBenefit entry):");
  // The caller's order is kept. A category with the synonyms A and B ends in: labeled: "A", "B".
  // The comma is put before each synonym but the first, so none trails.
  for (const auto& c : input.categories) {
    std::string line = "  - id=\"" + std::string(c.id) + "\" (" + std::string(c.display_name) + "). Look for sections labeled: ";
    for (std::size_t i = 0; i < c.synonyms.size(); ++i) {
      if (i) line += ", ";
      line += '"';
      line += c.synonyms[i];
      line += '"';
    }
    line += '.';
    lines.push_back(std::move(line));
  }
  lines.emplace_back();
  lines.emplace_back(kNotAddressable);
  lines.emplace_back();
  lines.emplace_back("Return ONLY the JSON object. No prose. No markdown fences.");
  std::string out;
  // Newlines go between lines only, so the message does not end with one.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace tobrink::services::health_plans
