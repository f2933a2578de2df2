// The text half of the GTK host's page bridge, kept apart from GTK so it can be
// tested without a display: reading a call the page posted, and the scripts that
// answer it and deliver events. The page side is ui/src/platform/bridge.ts:
//   page -> host   window.webkit.messageHandlers.tobrink.postMessage({id, cmd, payload})
//                  or, for a binary payload, {id, cmd, binary: "<standard base64>"}:
//                  WebKitGTK carries no typed array or ArrayBuffer through postMessage
//                  (they arrive as plain objects), so bytes travel as text
//   host -> page   window.__tobrink_resolve(id, ok, value)
//                  window.__tobrink_event(name, payload, seq)
//                  a "tobrink-download" DOM event once a download ended
// Pure functions; safe on any thread.
#pragma once
#include <array>
#include <span>
#include <cstdint>
#include <expected>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace tobrink::platform::gtk {

struct PageCall {
  std::uint64_t id = 0;  // positive, chosen by the page, echoed in the answer
  std::string command;
  json::Value payload;  // an empty object when the page sent none
  std::optional<std::vector<unsigned char>> bytes;  // a binary payload; payload is then unused
};

struct PageCallError {
  std::uint64_t id = 0;  // 0 when the message carried no usable id: it cannot be answered
  std::string text;
};

// message_json: the posted object as JSON text.
std::expected<PageCall, PageCallError> read_page_call(std::string_view message_json);

// Script texts for webkit_web_view_evaluate_javascript. Values are embedded as JSON,
// with U+2028 and U+2029 escaped so that every engine reads them as one literal.
std::string resolve_script(std::uint64_t id, bool ok, const json::Value& value);
// A resolution whose value is already compact JSON text.
std::string resolve_script_text(std::uint64_t id, std::string_view json_text);
std::string event_script(std::string_view event, const json::Value& payload, std::uint64_t seq);

// How a download the page started ended, as the DOM event kDownloadEvent on window with
// detail {ok, name, path, error} (ui/src/platform/download.ts waits for it).
inline constexpr std::string_view kDownloadEvent = "tobrink-download";
std::string download_result_script(const json::Value& detail);

// Printing follows the page's own @page rules: this script answers the size text of
// the last that gives one ("letter", "a4 landscape", "8.5in 11in"; "" when none says),
// then, each after a line break, the top, right, bottom and left margins of the last
// rules that give them ("0.6in"; "" when none says).
extern const char* const kPageSizeScript;

// The four margins (top, right, bottom, left) in millimetres of the script's margin
// lines; nullopt unless all four are lengths ("0" counts as none).
std::optional<std::array<double, 4>> margins_of_css(std::span<const std::string_view> margins);

// The paper a CSS page size names: a GTK paper name ("na_letter", "iso_a4") or, for
// lengths, a custom size in millimetres; nullopt for "auto", nothing or nonsense.
struct PaperSize {
  std::string name;  // empty: custom, width_mm x height_mm
  double width_mm = 0, height_mm = 0;
  bool landscape = false;
};
std::optional<PaperSize> paper_of_css_size(std::string_view size);

}  // namespace tobrink::platform::gtk
