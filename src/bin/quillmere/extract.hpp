// extract-brochures: every stored brochure of a year sent to the Messages API with the
// user's own key (one request, then one more for what the first answer left out),
// the answers checked as data from outside, one brochure_extractions row per brochure
// and one summary. Also the pieces it is made of: the request body of one PDF, the
// reading of the model's answer, one extraction pass and the range check of an answer.
// One brochure at a time on the calling thread; the connection is the caller's.
#pragma once
#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/secret.hpp"
#include "db/connection.hpp"
#include "services/ai/auth.hpp"
#include "services/ai/client.hpp"
#include "services/ai/client/messages.hpp"
#include "services/health_plans/benefit_catalog.hpp"
#include "services/health_plans/extraction_prompt.hpp"
#include "services/health_plans/plan_benefits.hpp"

namespace tobrink::quillmere {

namespace hp = services::health_plans;

inline constexpr std::uint32_t kExtractionMaxTokens = 8192;
inline constexpr std::size_t kPdfSizeCap = 26'214'400;
inline constexpr const char* kApiKeyEnv = "ANTHROPIC_API_KEY";

struct PdfMessageRequest {
  std::string_view model, system, user_text;
  std::span<const std::uint8_t> pdf_bytes;
  std::uint32_t max_tokens = kExtractionMaxTokens;
};

// Compact JSON, every object's keys in byte order, the PDF as one base64 document block.
std::string pdf_message_body(const PdfMessageRequest& request);

class PdfMessagesApi {
 public:
  virtual ~PdfMessagesApi() = default;
  virtual std::expected<ai::client::MessagesResponse, ai::AiClientError> send_pdf_message(
      const PdfMessageRequest& request) = 0;
};

// The own-key client: the vendor's Messages API (TOBRINK_AI_API_URL for a loopback test
// peer), the shared AI HTTP client settings.
class AnthropicPdfClient final : public PdfMessagesApi {
 public:
  AnthropicPdfClient(std::string_view api_key, ai::AiHttpClient http)
      : auth_(ai::AiAuthMode::byok(api_key)), http_(std::move(http)) {}
  std::expected<ai::client::MessagesResponse, ai::AiClientError> send_pdf_message(
      const PdfMessageRequest& request) override;

 private:
  ai::AiAuthMode auth_;
  ai::AiHttpClient http_;
};

// The model's reply read as a partial record, or the failure text.
std::expected<hp::PartialFehbPlanBenefits, std::string> parse_model_output(std::string_view text);

// Values a model may not give: negative amounts, percentages outside 0–100, texts over
// their caps, an enrollment area that is neither "nationwide" nor one known state code.
// Each is dropped; the returned gap names ("deductible.inNetworkSelfCents",
// "planName", …) say which. A service entry with such a value is dropped whole, so its
// category becomes an ordinary gap.
std::vector<std::string> drop_out_of_range(hp::PartialFehbPlanBenefits& p);
// Those of `gaps` (from drop_out_of_range) whose value `p` still lacks.
std::vector<std::string> open_value_gaps(const hp::PartialFehbPlanBenefits& p, const std::vector<std::string>& gaps);

struct ExtractionPassResult {
  std::expected<hp::PartialFehbPlanBenefits, std::string> outcome;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
};

ExtractionPassResult extract_one_brochure(PdfMessagesApi& api, const hp::ExtractionPlanMetadata& plan,
                                          std::span<const hp::BenefitCategory> categories,
                                          std::span<const std::string> gaps, std::span<const std::uint8_t> pdf,
                                          std::string_view model);

// The enrollment area of a manifest entry: "nationwide" for all 56 areas or none known,
// else its first known state code (a row holds one code).
std::string manifest_enrollment_area(const std::vector<std::string>& states);

struct ExtractInput {
  std::int32_t year = 0;
  std::optional<core::SecretString> api_key;  // the option; else ANTHROPIC_API_KEY
  std::string model;
  bool force_reextract = false;
  std::vector<std::string> only;
  std::optional<std::string> manifest_path;
  std::span<const std::uint8_t> master_key;
  std::FILE* progress = nullptr;  // a line per model request when set
};

std::expected<void, std::string> cmd_extract_brochures(db::Connection& conn, const ExtractInput& input, std::FILE* out,
                                                       std::FILE* err);

}  // namespace tobrink::quillmere
