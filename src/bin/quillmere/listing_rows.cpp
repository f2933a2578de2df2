/*
 * Cuts a listing page at its table-row tags and reads one ListingRow from each piece that carries
 * a complete brochure link. The heading cell, data cells and anchor are searched within one piece,
 * so a value is not taken from a neighbouring row. A piece that lacks one of them is passed over
 * without an error, and a page with no usable piece gives an empty list.
 */
#include "bin/quillmere/listing_rows.hpp"

#include "bin/quillmere/pattern.hpp"
#include "bin/quillmere/web.hpp"
#include "services/transactions/white_space.hpp"

namespace tobrink::quillmere {

namespace {

using services::transactions::trim_white_space;

// Function-local statics: compiled on first use, thread-safe, kept to the end.
const Pattern& tr_split() {
  // The character after "tr" has to be white space or ">", which keeps a tag such as <track> from
  // starting a row.
  static const Pattern p(R"re(<tr[\s>])re", "static tr-split regex");
  return p;
}
const Pattern& plan_name_pattern() {
  // The lazy group ends at the first </th>, and (?s) lets a name run across line breaks.
  static const Pattern p(R"re((?is)<th\s+scope="row"[^>]*>\s*(.*?)\s*</th>)re", "static plan-name regex");
  return p;
}
const Pattern& td() {
  static const Pattern p(R"re((?is)<td[^>]*>(.*?)</td>)re", "static td regex");
  return p;
}
const Pattern& tag() {
  static const Pattern p(R"re(<[^>]+>)re", "static tag regex");
  return p;
}
const Pattern& brochure_anchor() {
  static const Pattern p(R"re((?is)<a\s[^>]*class="brochureDownload"[^>]*>)re", "static brochure-anchor regex");
  return p;
}
const Pattern& href() {
  static const Pattern p(R"re((?i)href="([^"]+)")re", "static href regex");
  return p;
}
const Pattern& brochure_code_pattern() {
  // Captures the file name directly under /brochures/: "/brochures/12-345.pdf" gives "12-345".
  // Dots and slashes are excluded, so a subfolder or a second dot means no match.
  static const Pattern p(R"re((?i)/brochures/([^./]+)\.pdf)re", "static brochure-code regex");
  return p;
}
const Pattern& enrollment_split() {
  static const Pattern p(R"re([,\s]+)re", "static enrollment-split regex");
  return p;
}
const Pattern& three_digit() {
  static const Pattern p(R"re(^\d{3}$)re", "static 3-digit regex");
  return p;
}

constexpr std::string_view kBrochureClass = R"re(class="brochureDownload")re";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t last = 0;
  // The search runs over the old text, not the output, so inserted text is not searched again.
  // `from` must not be empty, or `last` would stop advancing.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, last)) {
    out.append(text, last, at - last);
    out.append(to);
    last = at + from.size();
  }
  out.append(text, last);
  return out;
}

// A link that names neither a scheme nor a path from the root ("files/x.pdf", "../x.pdf")
// is read against the page it stands on, as a browser reads it; pasting it behind the
// origin made an address no server answers.
std::string resolve_link(std::string_view target, std::string_view origin, std::string_view page_path) {
  if (target.starts_with("http")) return std::string(target);
  // A colon marks a scheme only ahead of the first "/", "?" or "#". With none of the four
  // characters both searches give npos and the test is false.
  const bool has_scheme = target.find(':') < target.find_first_of("/?#");
  if ((target.starts_with("/") && !target.starts_with("//")) || has_scheme) return std::string(origin) + std::string(target);
  const std::string page = std::string(origin) + std::string(page_path.starts_with("/") ? page_path : "/");
  return resolve_location(page, target).value_or(std::string(origin) + std::string(target));
}

}  // namespace

std::string strip_tags(std::string_view text) { return tag().remove_all(text); }

std::string decode_html_entities(std::string_view text) {
  std::string out(text);
  out = replace_all(std::move(out), "&amp;", "&");
  out = replace_all(std::move(out), "&lt;", "<");
  out = replace_all(std::move(out), "&gt;", ">");
  out = replace_all(std::move(out), "&quot;", "\"");
  out = replace_all(std::move(out), "&#39;", "'");
  out = replace_all(std::move(out), "&nbsp;", " ");
  return out;
}

// Keeps tokens of exactly three digits, in text order and with repeats: "104, 105 and 1066" gives
// 104 and 105.
std::vector<std::string> parse_enrollment_codes(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view piece : enrollment_split().split(text)) {
    std::string token = trim_white_space(piece);
    if (three_digit().matches(token)) out.push_back(std::move(token));
  }
  return out;
}

std::vector<ListingRow> extract_plan_rows(std::string_view page, std::string_view state_code, std::string_view origin,
                                         std::string_view page_path) {
  std::vector<ListingRow> rows;
  for (std::string_view piece : tr_split().split(page)) {
    // A plain text search spares rows without a brochure the patterns below, and usually drops
    // what stands before the first row.
    if (piece.find(kBrochureClass) == std::string_view::npos) continue;
    auto name = plan_name_pattern().find(piece);
    if (!name || !name->groups[0]) continue;
    auto cells = td().find_all(piece);
    // Cell 0 is read as the option and cell 1 as the enrollment codes, so both must exist.
    if (cells.size() < 2) continue;
    auto anchor = brochure_anchor().find(piece);
    if (!anchor) continue;
    // Narrows the href search to the brochure's own tag; another link in the row could otherwise
    // come first.
    const std::string_view anchor_text = piece.substr(anchor->begin, anchor->end - anchor->begin);
    auto link = href().find(anchor_text);
    if (!link || !link->groups[0]) continue;
    const std::string_view target = *link->groups[0];
    auto code = brochure_code_pattern().find(target);
    if (!code || !code->groups[0]) continue;

    ListingRow row;
    row.brochure_code = std::string(*code->groups[0]);
    row.plan_name = decode_html_entities(trim_white_space(*name->groups[0]));
    // Tags go before trimming, so space inside them goes too: "<b> High </b>" gives "High".
    row.option_name = trim_white_space(strip_tags(cells[0].groups[0].value_or("")));
    row.enrollment_codes = parse_enrollment_codes(trim_white_space(strip_tags(cells[1].groups[0].value_or(""))));
    row.brochure_url = resolve_link(target, origin, page_path);
    // Holds just this page's state; the same plan on another state's page yields a separate row.
    row.available_in_states = {std::string(state_code)};
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tobrink::quillmere
