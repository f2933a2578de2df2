/*
 * Rewords a store status by testing its code and detail case by case: a missing blob, an unsealed
 * write, a malformed stored payload, and otherwise the status's own message, with a hint added for
 * two key errors.
 */
#include "bin/quillmere/blob_text.hpp"

#include <fmt/format.h>

#include "services/health_plans/brochure_store.hpp"

namespace tobrink::quillmere {

namespace hp = services::health_plans;

namespace {
constexpr std::string_view kPlaintextRefused =
    "crypto active but encrypt() did not produce an enc:v1: payload \xE2\x80\x94 refusing to persist plaintext";
// The crypto layer's words name no option; these say which one the user has to give.
constexpr std::string_view kNoMasterKey = "master key invalid: expected 32 bytes, got 0";
constexpr std::string_view kWrongMasterKey = "AES-256-GCM authentication tag failed";
}

std::string blob_error_text(const core::Status& e, std::string_view scope_key) {
  if (e.code == core::Code::not_found)
    return fmt::format("system blob scope={} scope_key={} not found", hp::kBrochureScope, scope_key);
  if (e.code == core::Code::internal && e.detail == hp::kSealNotProduced) return std::string(kPlaintextRefused);
  // Cuts the prefix off by its length and keeps the rest as the reason.
  if (e.code == core::Code::internal && e.detail.starts_with(hp::kMalformedStored))
    return "blob payload malformed: " + e.detail.substr(hp::kMalformedStored.size());
  std::string text = e.message();
  // Both hints need the whole text to be equal, so they depend on the crypto layer's exact
  // wording.
  if (text == kNoMasterKey) text += " (the brochure is sealed: give the --master-key it was fetched with)";
  if (text == kWrongMasterKey) text += " (the brochure was sealed with another --master-key)";
  return text;
}

}  // namespace tobrink::quillmere
