// Letter case of bank and user texts for the categorisation features: the full
// Unicode lower- and upper-case mappings (ICU, root locale), and the ASCII-only fold
// that some comparisons ask for. Pure functions, safe on any thread.
#pragma once
#include <string>
#include <string_view>

namespace tobrink::core {

// Full Unicode lower case (context-sensitive, e.g. a final sigma). Invalid UTF-8
// bytes become U+FFFD.
std::string unicode_lower(std::string_view text);
// Full Unicode upper case ("ß" becomes "SS").
std::string unicode_upper(std::string_view text);

// A-Z folded to a-z, every other byte kept: for protocol texts (schemes, hosts, fences).
std::string ascii_lower(std::string_view text);

// Same byte length and equal once A-Z are folded to a-z on both sides.
bool equals_ascii_ci(std::string_view a, std::string_view b);

}  // namespace tobrink::core
