// The fixed texts of the system prompt, compiled in and tied to PROMPT_VERSION: the
// constraints block, the federal-employee context block and the response-format block
// of each mode. Lines are joined by line feeds, none at either end. Changing a word
// here changes the prompt: bump PROMPT_VERSION with it.
#pragma once
#include <string_view>

#include "services/ai/user_context.hpp"

namespace tobrink::ai {

std::string_view constraints_block();
std::string_view federal_context_block();
std::string_view format_block(AiMode mode);

}  // namespace tobrink::ai
