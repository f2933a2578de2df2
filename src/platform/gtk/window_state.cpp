/*
 * Converts window placements to JSON text and back, and does the geometry checks that go with
 * them. Loading runs from file text through the parser into a map keyed by label; saving runs the
 * other way, so the reader and writer must agree on the member names. Entries are judged one by
 * one, so a bad one costs only itself. A separate line scanner picks the download folder out of
 * user-dirs text.
 */
#include "platform/gtk/window_state.hpp"

#include <algorithm>

#include "core/data_dir.hpp"
#include "core/json/text.hpp"
#include "core/private_files.hpp"

namespace tobrink::platform::gtk {

namespace {

// Missing, non-integer and out-of-range values all give nullopt, so the caller needs one test. The
// limit of a million also keeps sums such as x + width in Rect::contains far below int overflow.
std::optional<int> int_field(const json::Value& v, std::string_view key) {
  const json::Value* f = v.find(key);
  if (!f || !f->is_integer()) return std::nullopt;
  // Compared in the wide type before the cast, so a huge number is dropped and not cut down to a
  // plausible small one.
  const __int128 n = f->as_integer();
  if (n < -1'000'000 || n > 1'000'000) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace

WindowPlacements read_window_placements(std::string_view json_text) {
  WindowPlacements out;
  auto parsed = json::parse(json_text);
  if (!parsed || !parsed->is_object()) return out;
  for (const auto& [label, v] : parsed->as_object()) {
    if (!v.is_object()) continue;
    auto x = int_field(v, "x"), y = int_field(v, "y"), fw = int_field(v, "frameWidth"), fh = int_field(v, "frameHeight");
    auto w = int_field(v, "width"), h = int_field(v, "height");
    const json::Value* max = v.find("maximized");
    // x and y may be negative, but sizes may not, and a frame cannot be smaller than its content:
    // width 800 with frameWidth 790 is skipped.
    if (!x || !y || !fw || !fh || !w || !h || *w <= 0 || *h <= 0 || *fw < *w || *fh < *h) continue;
    WindowPlacement p;
    p.frame = {*x, *y, *fw, *fh};
    p.width = *w;
    p.height = *h;
    // Optional, unlike the numbers: absent or not a boolean counts as false and the entry stays.
    p.maximized = max && max->is_bool() && max->as_bool();
    out[label] = p;
  }
  return out;
}

std::string write_window_placements(const WindowPlacements& placements) {
  json::Value root = json::Value::object();
  for (const auto& [label, p] : placements) {
    json::Value v = json::Value::object();
    v.set("x", p.frame.x);
    v.set("y", p.frame.y);
    v.set("frameWidth", p.frame.width);
    v.set("frameHeight", p.frame.height);
    v.set("width", p.width);
    v.set("height", p.height);
    v.set("maximized", p.maximized);
    root.set(label, std::move(v));
  }
  return json::dump(root);
}

WindowPlacements load_window_placements(const std::filesystem::path& file) {
  auto text = core::read_whole_file(file);
  return text ? read_window_placements(*text) : WindowPlacements{};
}

bool save_window_placements(const std::filesystem::path& file, const WindowPlacements& placements) {
  return core::write_file_atomic(file, write_window_placements(placements)).has_value();
}

// One area must hold the whole frame, so a frame straddling two monitors does not fit, and an
// empty list fits nothing.
bool placement_fits(const WindowPlacement& p, const std::vector<Rect>& work_areas) {
  return std::any_of(work_areas.begin(), work_areas.end(), [&](const Rect& a) { return a.contains(p.frame); });
}

std::pair<int, int> fit_content(int width, int height, int min_width, int min_height, const FrameExtents& frame,
                                const Rect& work_area) {
  // A work area 1000 wide with 10 of frame on either side leaves 980. The floor of 1 keeps the
  // size positive when the frame alone fills the area.
  const int room_w = std::max(1, work_area.width - frame.left - frame.right);
  const int room_h = std::max(1, work_area.height - frame.top - frame.bottom);
  // The room is applied last, so it beats the minimum: with 980 of room, 1200 becomes 980, and 300
  // with a minimum of 400 becomes 400.
  return {std::min(std::max(width, min_width), room_w), std::min(std::max(height, min_height), room_h)};
}

// The last usable line wins, even when it names the home folder and so clears an earlier find;
// lines that do not parse leave the result alone.
std::optional<std::string> download_dir_of_user_dirs(std::string_view text, const std::string& home) {
  constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
  std::optional<std::string> found;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size() && !closed; ++i) {
      // An escaped character is taken as it is, so \" does not end the value.
      if (line[i] == '\\' && i + 1 < line.size()) value += line[++i];
      else if (line[i] == '"') closed = true;
      else value += line[i];
    }
    if (!closed) continue;
    if (value.starts_with("$HOME")) value = home + value.substr(5);
    else if (!value.starts_with("/")) continue;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    std::string bare_home = home;
    while (bare_home.size() > 1 && bare_home.back() == '/') bare_home.pop_back();
    // xdg-user-dirs: a folder set to the home folder itself is not in use.
    found = value == bare_home ? std::nullopt : std::optional<std::string>(value);
  }
  return found;
}

}  // namespace tobrink::platform::gtk
