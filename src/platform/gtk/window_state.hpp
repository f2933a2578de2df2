// Where each window was: its size, position and maximised state, kept in the data
// folder as one small JSON file so a window comes back where the user left it. GTK-free
// (the host turns these into GTK calls); the file is written through the atomic writer.
// Also the fitting rule and where downloads go: a window and its frame must lie inside a monitor's work area.
// Pure functions apart from load/save; safe on any thread.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tobrink::platform::gtk {

inline constexpr std::string_view kWindowStateFile = "window-state.json";

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(const Rect& r) const {
    return r.x >= x && r.y >= y && r.x + r.width <= x + width && r.y + r.height <= y + height;
  }
};

struct WindowPlacement {
  Rect frame;  // the outer frame, decorations included, in logical pixels
  int width = 0, height = 0;  // the window's own content size
  bool maximized = false;
};

using WindowPlacements = std::map<std::string, WindowPlacement>;

// Unreadable or missing files read as nothing kept; wrong entries are skipped.
WindowPlacements read_window_placements(std::string_view json_text);
std::string write_window_placements(const WindowPlacements& placements);

WindowPlacements load_window_placements(const std::filesystem::path& file);
bool save_window_placements(const std::filesystem::path& file, const WindowPlacements& placements);

// Whether a kept frame still lies whole on one of these work areas.
bool placement_fits(const WindowPlacement& p, const std::vector<Rect>& work_areas);

// The content size that makes a frame of these extents fit the work area: the wanted
// size, never below the minimum unless the work area is smaller than that.
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};
std::pair<int, int> fit_content(int width, int height, int min_width, int min_height, const FrameExtents& frame,
                                const Rect& work_area);

// The download folder a user-dirs.dirs file names (XDG_DOWNLOAD_DIR="$HOME/…" or an
// absolute path); nullopt when it names none, or only the home folder itself.
std::optional<std::string> download_dir_of_user_dirs(std::string_view text, const std::string& home);

}  // namespace tobrink::platform::gtk
