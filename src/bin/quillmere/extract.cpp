/*
 * Sends each stored brochure of a year to a language model and stores what it read as one database
 * row. The command settles the API key and the optional manifest, then a loop takes the brochures
 * one by one, skips those already done, and hands the PDF to a decision step that makes one or two
 * model passes. Each answer is parsed, range-checked and searched for gaps, and the gaps left over
 * decide the status of the row. Trouble with a single brochure is collected in a report, while a
 * database or manifest error ends the run.
 */
#include "bin/quillmere/extract.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include <fmt/format.h>

#include "bin/quillmere/blob_text.hpp"
#include "bin/quillmere/manifest.hpp"
#include "bin/quillmere/progress.hpp"
#include "core/clock.hpp"
#include "core/json/text.hpp"
#include "core/json/write.hpp"
#include "core/text_case.hpp"
#include "core/utf8.hpp"
#include "crypto/base64.hpp"
#include "crypto/primitives.hpp"
#include "services/fehb_areas/enrollment_areas.hpp"
#include "services/health_plans/brochure_store.hpp"
#include "services/health_plans/extraction_store.hpp"

namespace tobrink::quillmere {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kKeyRequired =
    "anthropic API key required (pass --anthropic-api-key or set ANTHROPIC_API_KEY)";
constexpr std::string_view kKeyEmpty =
    "anthropic API key is empty (pass a key with --anthropic-api-key or in ANTHROPIC_API_KEY)";
constexpr std::string_view kUnknownName = "Unknown";
constexpr std::string_view kNationwide = "nationwide";
// Fixed score for a record whose second pass failed, used in place of a computed confidence.
constexpr double kPartialConfidence = 0.4;

// These text limits are compared with std::string::size, so they count bytes and not characters. A
// value exactly at its limit passes.
constexpr std::size_t kMaxIdentityText = 512;
constexpr std::size_t kMaxUrlText = 2048;
constexpr std::size_t kMaxCategoryId = 64;
constexpr std::size_t kMaxNotes = 20;
constexpr std::size_t kMaxNoteText = 1000;
constexpr std::size_t kMaxRawText = 2000;

using Amount = std::optional<std::int64_t> hp::BenefitAmounts::*;
// Ties the name of an amount, as used in gap lists, to its member. check_amounts builds names from
// this table and has_value looks them up in it, so an amount missing here would be neither checked
// nor ever seen as filled.
struct AmountKey {
  std::string_view key;
  Amount member;
};
constexpr AmountKey kAmountKeys[] = {
    {"inNetworkSelfCents", &hp::BenefitAmounts::in_network_self_cents},
    {"inNetworkSelfPlusOneCents", &hp::BenefitAmounts::in_network_self_plus_one_cents},
    {"inNetworkFamilyCents", &hp::BenefitAmounts::in_network_family_cents},
    {"outOfNetworkSelfCents", &hp::BenefitAmounts::out_of_network_self_cents},
    {"outOfNetworkSelfPlusOneCents", &hp::BenefitAmounts::out_of_network_self_plus_one_cents},
    {"outOfNetworkFamilyCents", &hp::BenefitAmounts::out_of_network_family_cents},
};

// Clears negative amounts in place and names each as record, dot, key, for example
// "deductible.inNetworkSelfCents". A null pointer stands for a record the model left out and adds
// nothing.
void check_amounts(hp::BenefitAmounts* a, std::string_view record, std::vector<std::string>& gaps) {
  if (!a) return;
  for (const auto& k : kAmountKeys) {
    auto& v = a->*k.member;
    // Zero is a legal amount and stays. An absent amount is not reported here, because only values
    // that were given and were wrong belong in this list.
    if (v && *v < 0) {
      v.reset();
      gaps.push_back(std::string(record) + "." + std::string(k.key));
    }
  }
}

// Checks one treatment by its kind; a kind not tested here has no range to break and passes.
bool treatment_in_range(const hp::BenefitTreatment& t) {
  if (const auto* c = std::get_if<hp::Copay>(&t)) return c->copay_cents >= 0;
  // Both ends count: 0 and 100 pass, 100.5 and -1 do not, and neither does a NaN or an infinity.
  if (const auto* c = std::get_if<hp::Coinsurance>(&t))
    return std::isfinite(c->coinsurance_pct) && c->coinsurance_pct >= 0 && c->coinsurance_pct <= 100;
  if (const auto* u = std::get_if<hp::UnknownTreatment>(&t)) return u->raw_text.size() <= kMaxRawText;
  return true;
}

// One bad part condemns the whole entry, so a category is not kept with half of its values. An
// absent out-of-network treatment is fine, but one that is present must pass the same test as the
// in-network one.
bool entry_in_range(const hp::ServiceBenefit& b) {
  if (b.service_category_id.empty() || b.service_category_id.size() > kMaxCategoryId) return false;
  if (!treatment_in_range(b.in_network)) return false;
  if (b.out_of_network && !treatment_in_range(*b.out_of_network)) return false;
  if (b.notes.size() > kMaxNotes) return false;
  for (const auto& n : b.notes)
    if (n.size() > kMaxNoteText) return false;
  return true;
}

// The comparison with "nationwide" is exact, so the caller lowers the code first.
bool is_valid_area(const std::string& code) {
  return code == kNationwide || services::fehb_areas::is_known_enrollment_area(code);
}

// Null means either that the record is absent or that the name is not one of the two known;
// has_value treats both as no value.
const hp::BenefitAmounts* amounts_of(const hp::PartialFehbPlanBenefits& p, std::string_view record) {
  if (record == "deductible") return p.deductible ? &*p.deductible : nullptr;
  if (record == "outOfPocketMaximum") return p.out_of_pocket_maximum ? &*p.out_of_pocket_maximum : nullptr;
  return nullptr;
}

// Answers whether the field behind a gap name is filled. A name with a dot is split at the first
// one: "deductible.inNetworkSelfCents" looks in the record "deductible" for the key
// "inNetworkSelfCents". A name it does not know counts as unfilled, so open_value_gaps keeps it
// open instead of losing it.
bool has_value(const hp::PartialFehbPlanBenefits& p, std::string_view gap) {
  if (const auto dot = gap.find('.'); dot != std::string_view::npos) {
    const hp::BenefitAmounts* a = amounts_of(p, gap.substr(0, dot));
    if (!a) return false;
    for (const auto& k : kAmountKeys)
      if (k.key == gap.substr(dot + 1)) return (a->*k.member).has_value();
    return false;
  }
  if (gap == "planCode") return p.plan_code.has_value();
  if (gap == "planName") return p.plan_name.has_value();
  if (gap == "enrollmentAreaCode") return p.enrollment_area_code.has_value();
  if (gap == "brochureUrl") return p.brochure_url.has_value();
  if (gap == "brochureContentSha256") return p.brochure_content_sha256.has_value();
  if (gap == "extractionPromptVersion") return p.extraction_prompt_version.has_value();
  if (gap == "extractedAt") return p.extracted_at.has_value();
  return false;
}

// Keeps the order of the first list and appends only names it lacks: {x, y} with {y, z} gives {x,
// y, z}. The linear search suits the short lists used here.
std::vector<std::string> union_of(std::vector<std::string> a, const std::vector<std::string>& b) {
  for (const auto& g : b)
    if (std::find(a.begin(), a.end(), g) == a.end()) a.push_back(g);
  return a;
}

// Works because drop_out_of_range puts a dot only into the names of amounts; identity fields such
// as "planName" have none.
bool is_amount_gap(const std::string& g) { return g.find('.') != std::string::npos; }

struct Pending {
  std::string blob_id, plan_code, source_url;
};

struct Failure {
  std::string plan_code, text;
};

// After a complete run, total equals skipped + success + partial + manual_review plus the number
// of failures, since each brochure ends in exactly one of them.
struct Report {
  std::vector<Failure> failures;
  std::size_t total = 0, success = 0, partial = 0, manual_review = 0, skipped = 0;
  std::uint64_t input_tokens = 0, output_tokens = 0;
};

struct PlanInfo {
  std::string plan_name, area;
};

std::expected<std::map<std::string, PlanInfo>, std::string> load_manifest_index(const fs::path& path) {
  auto text = read_text_file(path);
  if (!text) return std::unexpected(fmt::format("read {}: {}", path.string(), text.error()));
  auto wire = json::from_text<ManifestWire>(*text);
  if (!wire) return std::unexpected("parse: " + wire.error().message);
  std::map<std::string, PlanInfo> index;
  // Assignment through the index means that a code listed twice keeps its last entry.
  for (const auto& e : wire->brochures)
    index[e.brochure_code] = PlanInfo{e.plan_name, manifest_enrollment_area(e.available_in_states)};
  return index;
}

std::string to_db_text(const core::Status& e) { return e.detail; }

// One brochure's passes, ready to store.
struct Outcome {
  // The defaults describe a failed first pass, so that path only has to fill in the failure text.
  hp::ExtractionStatus status = hp::ExtractionStatus::failed;
  std::string benefits_json = "{}";
  std::optional<std::string> gaps_json;
  double confidence = 0;
  std::string failure;
};

// Runs up to two passes and maps the result to a status: first pass fails, failed; second pass
// fails, partial; no gaps left, success; gaps left after both, manual review. Tokens are added to
// the caller's counters right after each pass, so a pass that failed to parse still counts.
Outcome decide(PdfMessagesApi& api, const Pending& b, const PlanInfo& info, std::int32_t year,
               std::span<const hp::BenefitCategory> categories, std::span<const std::uint8_t> pdf, std::string_view model,
               std::uint64_t& in_tokens, std::uint64_t& out_tokens) {
  const hp::ExtractionPlanMetadata plan{b.plan_code, info.plan_name, info.area, year};
  Outcome o;
  // The empty gap list marks the first pass, which asks for everything.
  auto first = extract_one_brochure(api, plan, categories, {}, pdf, model);
  in_tokens += first.input_tokens;
  out_tokens += first.output_tokens;
  if (!first.outcome) {
    o.failure = first.outcome.error();
    return o;
  }
  hp::PartialFehbPlanBenefits record = std::move(*first.outcome);
  // The run supplies identity and provenance; only amounts the model got wrong count.
  std::vector<std::string> value_gaps;
  for (auto& g : drop_out_of_range(record))
    if (is_amount_gap(g)) value_gaps.push_back(g);
  // Amounts dropped as negative are added by name, whether or not the general gap search reports
  // them, so that the second request asks for them again.
  std::vector<std::string> gaps = union_of(hp::find_extraction_gaps(record, categories), value_gaps);

  if (!gaps.empty()) {
    auto second = extract_one_brochure(api, plan, categories, gaps, pdf, model);
    in_tokens += second.input_tokens;
    out_tokens += second.output_tokens;
    if (!second.outcome) {
      // The first answer is kept together with its gap list when the second request fails, instead
      // of being thrown away.
      o.status = hp::ExtractionStatus::partial;
      o.confidence = kPartialConfidence;
      o.benefits_json = hp::write_partial_benefits_json(record);
      o.gaps_json = json::to_text(gaps);
      return o;
    }
    hp::PartialFehbPlanBenefits second_record = std::move(*second.outcome);
    for (auto& g : drop_out_of_range(second_record))
      if (is_amount_gap(g)) value_gaps = union_of(value_gaps, {g});
    // The second record has been range-checked as well before it is merged, so no out-of-range
    // amount can come in through the repeat pass.
    record = hp::merge_extraction_passes(record, second_record);
    // Gaps are worked out afresh on the merged record. Say the first pass gave -500 for an amount,
    // which was cleared: if the merged record now holds 50000, has_value finds it and the gap
    // closes; if it is still absent, the gap stays and the brochure goes to manual review.
    gaps = union_of(hp::find_extraction_gaps(record, categories), open_value_gaps(record, value_gaps));
  }

  // The hash covers the very bytes that were sent to the model.
  const std::string sha = crypto::hex_encode(crypto::sha256(pdf));
  const std::string at = core::now_rfc3339_millis();
  if (gaps.empty()) {
    const hp::PlanProvenance from{b.plan_code, info.plan_name, info.area, year, b.source_url, sha, at};
    const hp::FehbPlanBenefits complete = hp::complete_plan_benefits(record, from);
    // The score takes a partial record, so the completed service benefits are copied into one; its
    // other fields stay absent.
    hp::PartialFehbPlanBenefits as_partial;
    as_partial.service_benefits = complete.service_benefits;
    o.status = hp::ExtractionStatus::success;
    o.confidence = hp::score_extraction_confidence(as_partial, categories.size());
    o.benefits_json = json::to_text(complete);
    return o;
  }
  // Identity and provenance are overwritten with the values of this run, whatever the model
  // claimed for them. Confidence is not set on this path and stays 0.
  record.plan_code = b.plan_code;
  record.plan_name = info.plan_name;
  record.enrollment_area_code = info.area;
  record.year = year;
  record.brochure_url = b.source_url;
  record.brochure_content_sha256 = sha;
  record.extraction_prompt_version = std::string(hp::kFehbExtractionPromptVersion);
  record.extracted_at = at;
  o.status = hp::ExtractionStatus::manual_review_required;
  o.benefits_json = hp::write_partial_benefits_json(record);
  o.gaps_json = json::to_text(gaps);
  return o;
}

// Drives the whole year. An error return here means the run stopped; a brochure that merely failed
// is listed in the report and the loop goes on.
std::expected<Report, std::string> extract_brochures(db::Connection& conn, PdfMessagesApi& api, const ExtractInput& input,
                                                     const std::optional<fs::path>& manifest) {
  std::map<std::string, PlanInfo> index;
  if (manifest) {
    auto loaded = load_manifest_index(*manifest);
    if (!loaded) return std::unexpected("manifest read failed: " + loaded.error());
    index = std::move(*loaded);
  }
  // An empty set means no filter, not that nothing is wanted.
  const std::set<std::string> only(input.only.begin(), input.only.end());
  auto rows = hp::list_year_brochures(conn, input.year);
  if (!rows) return std::unexpected("blob enumeration failed: " + to_db_text(rows.error()));
  std::vector<Pending> pending;
  for (auto& b : *rows) {
    // The plan code is the part of the scope key before the colon: "AB1:2025" gives "AB1". A key
    // without a colon is taken whole, as substr accepts npos as a length.
    Pending p{std::move(b.blob_id), b.scope_key.substr(0, b.scope_key.find(':')), std::move(b.source_url)};
    if (only.empty() || only.contains(p.plan_code)) pending.push_back(std::move(p));
  }

  Report report;
  report.total = pending.size();
  const std::vector<hp::BenefitCategory> categories(hp::benefit_category_catalog().begin(), hp::benefit_category_catalog().end());
  std::size_t position = 0;
  for (const auto& b : pending) {
    ++position;
    // Only an earlier success spares a brochure the request, so partial, failed and manual-review
    // ones are tried again on the next run. Forcing leaves out the lookup altogether.
    if (!input.force_reextract) {
      auto done = hp::has_successful_extraction(conn, b.plan_code, input.year);
      if (!done) return std::unexpected(to_db_text(done.error()));
      if (*done) {
        ++report.skipped;
        continue;
      }
    }
    // A plan the manifest does not list, or a run without a manifest, keeps these fallback values.
    PlanInfo info{std::string(kUnknownName), std::string(kNationwide)};
    if (auto it = index.find(b.plan_code); it != index.end()) info = it->second;
    const std::string scope_key = fmt::format("{}:{}", b.plan_code, input.year);
    auto pdf = hp::read_brochure_blob_bytes(conn, input.master_key, scope_key);
    if (!pdf) {
      // A blob that cannot be read, or is too large, is reported without a row, since no model was
      // asked.
      report.failures.push_back({b.plan_code, "blob_read: " + blob_error_text(pdf.error(), scope_key)});
      continue;
    }
    // Checked before the request is built, because encoding and sending an oversized PDF would be
    // wasted work. A file of exactly the cap still goes through.
    if (pdf->size() > kPdfSizeCap) {
      report.failures.push_back({b.plan_code, fmt::format("blob_too_large: {} bytes exceeds cap {}", pdf->size(), kPdfSizeCap)});
      continue;
    }
    std::uint64_t in_tokens = 0, out_tokens = 0;
    // The position counts skipped brochures too: after three skips the first line shows 4.
    print_progress(input.progress, "extract", position, pending.size(), b.plan_code);
    Outcome o = decide(api, b, info, input.year, categories, *pdf, input.model, in_tokens, out_tokens);
    report.input_tokens += in_tokens;
    report.output_tokens += out_tokens;
    hp::NewBrochureExtraction row;
    row.plan_code = b.plan_code;
    row.plan_name = info.plan_name;
    row.enrollment_area_code = info.area;
    row.source_blob_id = b.blob_id;
    row.prompt_version = hp::kFehbExtractionPromptVersion;
    row.model = input.model;
    row.benefits_json = o.benefits_json;
    if (o.gaps_json) row.validation_errors_json = *o.gaps_json;
    // The counters are unsigned and the row's fields are signed, so the value is clamped first; a
    // plain cast of something larger would turn negative.
    row.token_input = static_cast<std::int64_t>(std::min<std::uint64_t>(in_tokens, INT64_MAX));
    row.token_output = static_cast<std::int64_t>(std::min<std::uint64_t>(out_tokens, INT64_MAX));
    row.extraction_confidence = o.confidence;
    row.year = input.year;
    row.extraction_status = o.status;
    // A row is written for a failed outcome as well, with "{}" as benefits and the tokens it used.
    // An insert error ends the run.
    auto inserted = hp::insert_brochure_extraction_next_attempt(conn, std::move(row));
    if (!inserted) return std::unexpected(to_db_text(inserted.error()));
    switch (o.status) {
      case hp::ExtractionStatus::success: ++report.success; break;
      case hp::ExtractionStatus::partial: ++report.partial; break;
      case hp::ExtractionStatus::manual_review_required: ++report.manual_review; break;
      case hp::ExtractionStatus::failed: report.failures.push_back({b.plan_code, o.failure}); break;
    }
  }
  return report;
}

}  // namespace

// Builds one user message with two content blocks, the PDF first and the instructions after it.
// Base64 adds a third to the size, so a PDF at the cap becomes about 35 million characters held in
// memory.
std::string pdf_message_body(const PdfMessageRequest& r) {
  json::Value::Array content;
  content.push_back(json::ObjectWriter{}
                        .field("source", json::ObjectWriter{}
                                             .field("data", crypto::base64_encode(r.pdf_bytes))
                                             .field("media_type", "application/pdf")
                                             .field("type", "base64")
                                             .done())
                        .field("type", "document")
                        .done());
  content.push_back(json::ObjectWriter{}.field("text", r.user_text).field("type", "text").done());
  json::Value::Array messages;
  messages.push_back(json::ObjectWriter{}.field("content", json::Value(std::move(content))).field("role", "user").done());
  const json::Value body = json::ObjectWriter{}
                               .field("max_tokens", r.max_tokens)
                               .field("messages", json::Value(std::move(messages)))
                               .field("model", r.model)
                               .field("system", r.system)
                               .done();
  return json::dump(body, {.sort_keys = true});
}

std::expected<ai::client::MessagesResponse, ai::AiClientError> AnthropicPdfClient::send_pdf_message(
    const PdfMessageRequest& request) {
  return ai::client::send_messages_json(http_, auth_, pdf_message_body(request));
}

// Turns untrusted model text into a record in three steps: strip code fences, parse as JSON, map
// onto the type. Ranges are not looked at here; that is left to drop_out_of_range.
std::expected<hp::PartialFehbPlanBenefits, std::string> parse_model_output(std::string_view text) {
  const std::string cleaned = hp::strip_code_fences(text);
  auto value = json::parse(cleaned);
  if (!value) {
    // A repeated key is a schema fault, not a syntax one.
    if (value.error().message.starts_with("duplicate field"))
      return std::unexpected("Model JSON did not match PartialFehbPlanBenefits schema: " + value.error().message);
    return std::unexpected("Model returned non-JSON or non-object output: " + value.error().message);
  }
  // A bare array, number or string is valid JSON and gets past the parser, so it has to be turned
  // away here.
  if (!value->is_object()) return std::unexpected(std::string("Model returned non-JSON or non-object output."));
  auto record = json::from_value<hp::PartialFehbPlanBenefits>(*value);
  if (!record) return std::unexpected("Model JSON did not match PartialFehbPlanBenefits schema: " + record.error().message);
  return std::move(*record);
}

std::vector<std::string> drop_out_of_range(hp::PartialFehbPlanBenefits& p) {
  std::vector<std::string> gaps;
  // A text that is too long or not valid UTF-8 is dropped whole rather than shortened, as a cut
  // value could pass for a real one.
  auto cap = [&](std::optional<std::string>& v, std::string_view name, std::size_t limit) {
    if (v && (v->size() > limit || !core::is_valid_utf8(*v))) {
      v.reset();
      gaps.emplace_back(name);
    }
  };
  cap(p.plan_code, "planCode", kMaxIdentityText);
  cap(p.plan_name, "planName", kMaxIdentityText);
  cap(p.brochure_url, "brochureUrl", kMaxUrlText);
  cap(p.brochure_content_sha256, "brochureContentSha256", kMaxIdentityText);
  cap(p.extraction_prompt_version, "extractionPromptVersion", kMaxIdentityText);
  cap(p.extracted_at, "extractedAt", kMaxIdentityText);
  // A valid code is stored back in lower case, so "NATIONWIDE" becomes "nationwide" and later
  // comparisons need not care about case.
  if (p.enrollment_area_code) {
    std::string code = core::ascii_lower(*p.enrollment_area_code);
    if (is_valid_area(code)) {
      p.enrollment_area_code = std::move(code);
    } else {
      p.enrollment_area_code.reset();
      gaps.emplace_back("enrollmentAreaCode");
    }
  }
  check_amounts(p.deductible ? &*p.deductible : nullptr, "deductible", gaps);
  check_amounts(p.out_of_pocket_maximum ? &*p.out_of_pocket_maximum : nullptr, "outOfPocketMaximum", gaps);
  // Erased entries add no name to the gap list, unlike the fields above; they show up only when
  // the caller looks for missing categories.
  if (p.service_benefits) std::erase_if(*p.service_benefits, [](const hp::ServiceBenefit& b) { return !entry_in_range(b); });
  return gaps;
}

std::vector<std::string> open_value_gaps(const hp::PartialFehbPlanBenefits& p, const std::vector<std::string>& gaps) {
  std::vector<std::string> open;
  for (const auto& g : gaps)
    if (!has_value(p, g)) open.push_back(g);
  return open;
}

ExtractionPassResult extract_one_brochure(PdfMessagesApi& api, const hp::ExtractionPlanMetadata& plan,
                                          std::span<const hp::BenefitCategory> categories,
                                          std::span<const std::string> gaps, std::span<const std::uint8_t> pdf,
                                          std::string_view model) {
  // The request holds only views, so both texts need to be named locals that live until the call
  // returns.
  const std::string user_text = hp::build_extraction_user_message({plan, categories, gaps});
  const std::string system = hp::build_extraction_system_prompt();
  auto reply = api.send_pdf_message({model, system, user_text, pdf, kExtractionMaxTokens});
  if (!reply) return {std::unexpected("Anthropic API call failed: " + ai::client::log_form(reply.error())), 0, 0};
  ExtractionPassResult result{parse_model_output(reply->text), 0, 0};
  // Usage is taken from the reply even if its text could not be parsed. A reply without usage
  // counts as 0.
  if (reply->usage) {
    result.input_tokens = reply->usage->input_tokens;
    result.output_tokens = reply->usage->output_tokens;
  }
  return result;
}

std::string manifest_enrollment_area(const std::vector<std::string>& states) {
  // This goes by the number of entries and must come before the loop, which would otherwise return
  // the first known state for a nationwide plan.
  if (states.size() == 56) return std::string(kNationwide);
  for (const auto& s : states) {
    const std::string code = core::ascii_lower(s);
    if (services::fehb_areas::is_known_enrollment_area(code)) return code;
  }
  return std::string(kNationwide);
}

std::expected<void, std::string> cmd_extract_brochures(db::Connection& conn, const ExtractInput& input, std::FILE* out,
                                                       std::FILE* err) {
  core::SecretString key;
  // A key given as an option wins, and the environment is then not read at all.
  if (input.api_key) {
    key = input.api_key->clone();
  } else {
    const char* env = std::getenv(kApiKeyEnv);
    if (!env || !core::is_valid_utf8(env)) return std::unexpected(std::string(kKeyRequired));
    key = core::SecretString(std::string_view(env));
  }
  // An empty key would only turn every brochure into a failed row.
  bool blank = true;
  // One character other than a space, tab or line break is enough. The key is tested only and goes
  // on untrimmed.
  for (char c : key.view())
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') blank = false;
  if (blank) return std::unexpected(std::string(kKeyEmpty));

  const fs::path manifest_path =
      input.manifest_path ? fs::path(*input.manifest_path) : fs::path(fmt::format("data/fehb-brochure-urls-{}.json", input.year));
  std::optional<fs::path> manifest;
  std::error_code ec;
  // A status error counts as a missing manifest, and the run continues with fallback names. A
  // manifest that is found but cannot be read or parsed ends the run instead.
  if (fs::status(manifest_path, ec).type() == fs::file_type::not_found || ec)
    fmt::print(err, "[quillmere] WARN: manifest not found at {} \xE2\x80\x94 falling back to Unknown/nationwide\n",
               manifest_path.string());
  else
    manifest = manifest_path;

  auto http = ai::build_ai_http_client();
  if (!http)
    return std::unexpected("extract_brochures failed: blob enumeration failed: anthropic client init: " +
                           http.error().message);
  AnthropicPdfClient client(key.view(), std::move(*http));
  auto report = extract_brochures(conn, client, input, manifest);
  if (!report) return std::unexpected("extract_brochures failed: " + report.error());
  fmt::print(out, "[quillmere] extract {}: total={} success={} partial={} manual_review={} skipped={} failed={}\n",
             input.year, report->total, report->success, report->partial, report->manual_review, report->skipped,
             report->failures.size());
  fmt::print(out, "  est tokens: input={} output={}\n", report->input_tokens, report->output_tokens);
  // Flushed before the warnings so that the summary comes first when both streams go to the same
  // terminal.
  std::fflush(out);
  for (const auto& f : report->failures) fmt::print(err, "  [warn] {}: {}\n", f.plan_code, f.text);
  return {};
}

}  // namespace tobrink::quillmere
