// A string as the JSON reader's messages quote it (a Rust debug literal): in double
// quotes, with \" \\ \n \r \t \0, and \u{..} (lower-case hex) for the other control
// characters and DEL. Pure; safe on any thread.
#pragma once
#include <string>
#include <string_view>

namespace tobrink::json {

std::string debug_quoted(std::string_view s);

}  // namespace tobrink::json
