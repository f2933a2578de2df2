// Masks what must not leave the machine in an error report: the user name in
// user-profile paths (Windows "X:\Users\<name>" in any mix of slashes, doubled
// backslashes of JSON text included, Linux "/home/<name>" and root's "/root/", which
// becomes "/<USER>/") and the secret part
// of AI API keys ("sk-ant-" + 20 or more key characters).
//
// The patterns are compiled once, on first use, for the whole process; the scrubber
// may be called from any thread at once.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tobrink::platform::report {

inline constexpr std::string_view kUserPlaceholder = "<USER>";
inline constexpr std::string_view kRedacted = "<REDACTED>";
inline constexpr std::string_view kApiKeyPrefix = "sk-ant-";

// None: the text holds none of "\Users\", "/Users/", "/home/", "/root/" or the key prefix, and
// stays as it is (no copy is made). Otherwise the rewritten text, which may equal
// the input when nothing matched.
std::optional<std::string> scrub_report_text(std::string_view text);

// The scrubbed text, or a copy of the text when nothing needed masking.
std::string scrubbed(std::string_view text);

}  // namespace tobrink::platform::report
