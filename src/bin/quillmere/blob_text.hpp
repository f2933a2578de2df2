// The brochure store's errors in the tool's words, as every stage reports them.
#pragma once
#include <string>
#include <string_view>

#include "services/health_plans/brochure_store.hpp"

namespace tobrink::quillmere {

std::string blob_error_text(const services::health_plans::BrochureBlobError& e, std::string_view scope_key);

}  // namespace tobrink::quillmere
