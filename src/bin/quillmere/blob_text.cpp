#include "bin/quillmere/blob_text.hpp"

#include <fmt/format.h>

namespace tobrink::quillmere {

namespace hp = services::health_plans;

namespace {
constexpr std::string_view kPlaintextRefused =
    "crypto active but encrypt() did not produce an enc:v1: payload \xE2\x80\x94 refusing to persist plaintext";
}

std::string blob_error_text(const hp::BrochureBlobError& e, std::string_view scope_key) {
  using Kind = hp::BrochureBlobError::Kind;
  switch (e.kind) {
    case Kind::InvalidInput: return "invalid input: " + e.text;
    case Kind::NotFound: return fmt::format("system blob scope={} scope_key={} not found", hp::kBrochureScope, scope_key);
    case Kind::Database: return e.text;
    case Kind::Crypto: return e.crypto ? e.crypto->message() : e.text;
    case Kind::EncryptionFailed: return std::string(kPlaintextRefused);
    case Kind::MalformedStored: return "blob payload malformed: " + e.text;
  }
  return e.text;
}

}  // namespace tobrink::quillmere
