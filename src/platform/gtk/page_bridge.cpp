#include "platform/gtk/page_bridge.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/json/text.hpp"
#include "crypto/base64.hpp"

namespace tobrink::platform::gtk {

namespace {

constexpr const char* kNotAnObject = "call message is not an object";
constexpr const char* kBadId = "call message has no positive integer id";
constexpr const char* kBadCommand = "call message has no command name";
constexpr const char* kBadBinary = "call message's binary payload is not base64";
// Ids come from JavaScript numbers: beyond this they are no longer exact.
constexpr __int128 kMaxId = (__int128{1} << 53) - 1;

// JSON passes U+2028 and U+2029 through raw; older script grammars end a line there.
std::string script_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string script_json(const json::Value& value) { return script_text(json::dump(value)); }

}  // namespace

std::expected<PageCall, PageCallError> read_page_call(std::string_view message_json) {
  auto parsed = json::parse(message_json);
  if (!parsed || !parsed->is_object()) return std::unexpected(PageCallError{0, kNotAnObject});
  const json::Value* id = parsed->find("id");
  if (!id || !id->is_integer() || id->as_integer() < 1 || id->as_integer() > kMaxId)
    return std::unexpected(PageCallError{0, kBadId});
  PageCall call;
  call.id = static_cast<std::uint64_t>(id->as_integer());
  const json::Value* cmd = parsed->find("cmd");
  if (!cmd || !cmd->is_string() || cmd->as_string().empty())
    return std::unexpected(PageCallError{call.id, kBadCommand});
  call.command = cmd->as_string();
  if (const json::Value* binary = parsed->find("binary")) {
    if (!binary->is_string()) return std::unexpected(PageCallError{call.id, kBadBinary});
    auto bytes = crypto::base64_decode(binary->as_string());
    if (!bytes) return std::unexpected(PageCallError{call.id, kBadBinary});
    call.bytes.emplace(bytes->begin(), bytes->end());
  }
  json::Value* payload = parsed->find("payload");
  call.payload = payload ? std::move(*payload) : json::Value::object();
  return call;
}

std::string resolve_script(std::uint64_t id, bool ok, const json::Value& value) {
  return "window.__tobrink_resolve&&window.__tobrink_resolve(" + std::to_string(id) + "," + (ok ? "true" : "false") +
         "," + script_json(value) + ");";
}

std::string resolve_script_text(std::uint64_t id, std::string_view json_text) {
  return "window.__tobrink_resolve&&window.__tobrink_resolve(" + std::to_string(id) + ",true," + script_text(json_text) +
         ");";
}

std::string event_script(std::string_view event, const json::Value& payload, std::uint64_t seq) {
  return "window.__tobrink_event&&window.__tobrink_event(" + script_json(json::Value(event)) + "," +
         script_json(payload) + "," + std::to_string(seq) + ");";
}

std::string download_result_script(const json::Value& detail) {
  return "window.dispatchEvent(new CustomEvent(" + script_json(json::Value(kDownloadEvent)) + ",{detail:" +
         script_json(detail) + "}));";
}

const char* const kPageSizeScript = R"((() => {
  let size = "";
  const sides = ["margin-top", "margin-right", "margin-bottom", "margin-left"];
  const margins = ["", "", "", ""];
  const walk = (rules) => {
    for (const r of rules) {
      if (r instanceof CSSPageRule) {
        size = r.style.getPropertyValue("size") || size;
        sides.forEach((side, i) => { margins[i] = r.style.getPropertyValue(side) || margins[i]; });
      } else if (r instanceof CSSMediaRule && /print|all/.test(r.conditionText || r.media.mediaText)) walk(r.cssRules);
    }
  };
  for (const sheet of document.styleSheets) { try { walk(sheet.cssRules); } catch (e) {} }
  return [size, ...margins].map((t) => t.trim().toLowerCase()).join("\n");
})())";

namespace {

std::optional<double> millimetres(std::string_view token) {
  struct Unit {
    std::string_view suffix;
    double mm;
  } units[] = {{"mm", 1.0}, {"cm", 10.0}, {"in", 25.4}, {"pt", 25.4 / 72}, {"pc", 25.4 / 6}, {"px", 25.4 / 96}};
  for (const auto& u : units) {
    if (!token.ends_with(u.suffix)) continue;
    const std::string number(token.substr(0, token.size() - u.suffix.size()));
    char* end = nullptr;
    const double v = std::strtod(number.c_str(), &end);
    if (number.empty() || end != number.c_str() + number.size() || !(v > 0) || v > 10000) return std::nullopt;
    return v * u.mm;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::array<double, 4>> margins_of_css(std::span<const std::string_view> margins) {
  if (margins.size() != 4) return std::nullopt;
  std::array<double, 4> mm{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (margins[i] == "0" || margins[i] == "0px") continue;
    auto v = millimetres(margins[i]);
    if (!v) return std::nullopt;
    mm[i] = *v;
  }
  return mm;
}

std::optional<PaperSize> paper_of_css_size(std::string_view size) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"letter", "na_letter"}, {"legal", "na_legal"}, {"ledger", "na_ledger"}, {"a3", "iso_a3"},
      {"a4", "iso_a4"},        {"a5", "iso_a5"},      {"b4", "iso_b4"},      {"b5", "iso_b5"}};
  PaperSize paper;
  std::vector<double> lengths;
  bool oriented = false;
  std::size_t at = 0;
  while (at < size.size()) {
    const std::size_t start = size.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const std::size_t stop = std::min(size.find_first_of(" \t", start), size.size());
    const std::string_view token = size.substr(start, stop - start);
    at = stop;
    if (token == "landscape" || token == "portrait") {
      if (oriented) return std::nullopt;
      oriented = true;
      paper.landscape = token == "landscape";
      continue;
    }
    bool named = false;
    for (const auto& [css, gtk] : kNamed)
      if (token == css && paper.name.empty() && lengths.empty()) paper.name = gtk, named = true;
    if (named) continue;
    auto mm = millimetres(token);
    if (!mm || !paper.name.empty() || lengths.size() == 2) return std::nullopt;
    lengths.push_back(*mm);
  }
  if (!paper.name.empty()) return paper;
  if (lengths.empty()) return std::nullopt;
  paper.width_mm = lengths[0];
  paper.height_mm = lengths.size() == 2 ? lengths[1] : lengths[0];
  if (oriented && (paper.landscape != (paper.width_mm > paper.height_mm))) std::swap(paper.width_mm, paper.height_mm);
  paper.landscape = false;  // the lengths already say which way round
  return paper;
}

}  // namespace tobrink::platform::gtk
