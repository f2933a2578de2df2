// The GTK host: each declared window of the application as a GTK 3 window holding
// one WebKitGTK web view. Callers see only framework::Host; GTK and WebKit stay in
// gtk_host.cpp.
//
// Pages are served by the "tobrink" URI scheme (tobrink://localhost/<path>, answered
// from App::asset), registered secure and CORS-enabled. A page calls through the
// script message handler "tobrink" and is answered, and receives events, by script
// the host evaluates (see page_bridge.hpp). The calling window's label is the one of
// the web view the message arrived on; a message from a web view that is not on the
// asset origin is dropped. Navigations and new-window requests go through
// assets::decide_navigation: only the asset origin loads inside a window, https and
// mailto addresses open in the user's default program, everything else is refused.
// Calls are taken from run() on (one that comes earlier, through a start-up dialog's
// loop, waits for it). SIGTERM and SIGINT end the event loop with status 0.
//
// Thread-safety: start(), run() and the destructor belong to one thread, the GTK
// thread. show/hide/focus/emit/request_exit and the answers of calls may come from
// any thread: their GTK work is queued in order and run on the GTK thread (directly
// when already there, after anything queued before), so an event emitted before a
// call's answer reaches the page first.
#pragma once
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/app.hpp"

namespace tobrink::platform::gtk {

inline constexpr std::string_view kScheme = "tobrink";
inline constexpr std::string_view kAssetOrigin = "tobrink://localhost";

// What a window needs beyond framework::WindowConfig.
struct WindowTraits {
  std::string label;
  int min_width = 0, min_height = 0;  // 0: no lower bound
  int max_width = 0, max_height = 0;  // 0: no upper bound
  bool maximizable = true;
  bool minimizable = true;
  bool ephemeral = false;    // no persistent website data
  bool close_exits = false;  // closing it ends the program; otherwise it is hidden
};

// main: min 1100 x 700; setup: min 620 x 540, not maximisable; unlock: fixed
// 420 x 280, ephemeral, neither maximisable nor minimisable. Closing main or unlock
// ends the program.
std::vector<WindowTraits> standard_window_traits();

struct GtkHostOptions {
  bool developer_extras = false;
  std::vector<WindowTraits> traits = standard_window_traits();
};

// developer_extras from TOBRINK_DEVTOOLS ("1" turns them on).
GtkHostOptions gtk_host_options_from_env();

class GtkHost final : public framework::Host {
 public:
  // Opens the display, installs the GTK error dialog (platform::set_error_dialog),
  // creates every declared window with its web view loading its page, shows those
  // that are visible and attaches itself to app. Fails when there is no display.
  static std::expected<std::unique_ptr<GtkHost>, std::string> start(framework::App& app, GtkHostOptions options = {});
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  void show(const std::string& label) override;
  void hide(const std::string& label) override;
  // Raises the window and gives it the keyboard.
  void focus(const std::string& label) override;
  // To every web view, as window.__tobrink_event(name, payload, seq).
  void emit(const std::string& event, const json::Value& payload) override;
  // gtk_main until request_exit; returns its status (the first one requested).
  int run() override;
  void request_exit(int status) override;

  struct Impl;

 private:
  explicit GtkHost(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace tobrink::platform::gtk
