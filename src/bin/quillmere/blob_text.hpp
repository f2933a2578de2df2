// The brochure store's errors in the tool's words, as every stage reports them.
#pragma once
#include <string>
#include <string_view>

#include "core/status.hpp"

namespace tobrink::quillmere {

std::string blob_error_text(const core::Status& e, std::string_view scope_key);

}  // namespace tobrink::quillmere
