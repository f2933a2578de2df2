#include "bin/quillmere/blob_text.hpp"

#include <fmt/format.h>

#include "services/health_plans/brochure_store.hpp"

namespace tobrink::quillmere {

namespace hp = services::health_plans;

namespace {
constexpr std::string_view kPlaintextRefused =
    "crypto active but encrypt() did not produce an enc:v1: payload \xE2\x80\x94 refusing to persist plaintext";
}

std::string blob_error_text(const core::Status& e, std::string_view scope_key) {
  if (e.code == core::Code::not_found)
    return fmt::format("system blob scope={} scope_key={} not found", hp::kBrochureScope, scope_key);
  if (e.code == core::Code::internal && e.detail == hp::kSealNotProduced) return std::string(kPlaintextRefused);
  if (e.code == core::Code::internal && e.detail.starts_with(hp::kMalformedStored))
    return "blob payload malformed: " + e.detail.substr(hp::kMalformedStored.size());
  return e.message();
}

}  // namespace tobrink::quillmere
