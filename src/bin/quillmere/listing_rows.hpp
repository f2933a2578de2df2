// The plan rows of one state's listing page: one row per plan option that offers a
// brochure download. Nine fixed patterns over the page text (no HTML tree), each
// compiled once per process on first use. Pure; safe on any thread.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tobrink::quillmere {

struct ListingRow {
  std::string brochure_code;
  std::string plan_name;
  std::string option_name;
  std::vector<std::string> enrollment_codes;
  std::string brochure_url;
  std::vector<std::string> available_in_states;
};

// `origin` (scheme and host, no trailing "/") goes in front of links from the root;
// links relative to the page are read against `page_path`, the page's own path.
std::vector<ListingRow> extract_plan_rows(std::string_view page, std::string_view state_code, std::string_view origin,
                                         std::string_view page_path = "/");

std::string strip_tags(std::string_view text);
std::string decode_html_entities(std::string_view text);
std::vector<std::string> parse_enrollment_codes(std::string_view text);

}  // namespace tobrink::quillmere
