// The GTK host's real window under Xvfb with a window manager (desktop_session.sh starts
// both): downloads into the user's folder, fitting the work area with the frame, the
// kept size and place, links and toast clicks bringing a minimised window back. Each
// wait is for a condition, bounded generously for a loaded machine.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json/text.hpp"
#include "fakes/notification_server.hpp"
#include "platform/framework/app.hpp"
#include "platform/gtk/gtk_host.hpp"
#include "platform/gtk/window_state.hpp"
#include "platform/notifications/toast.hpp"
#include "platform/plugins/deep_link.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
namespace fs = std::filesystem;
namespace gtkh = tobrink::platform::gtk;

namespace {

// The page records what reaches it in its title: events and download answers.
constexpr const char* kPage = R"(<!doctype html><html><head><title>ready</title><script>
window.__tobrink_event = (name, payload) => { document.title = "event " + name + " " + JSON.stringify(payload); };
window.addEventListener("tobrink-download", (e) => { document.title = "download " + JSON.stringify(e.detail); });
</script></head><body>page</body></html>)";

bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Wakes the blocking iteration now and then, so the condition is looked at again.
  const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = done();
  while (!ok && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  g_source_remove(tick);
  return ok;
}

GtkWindow* window_with_role(const char* role) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = all; l; l = l->next)
    if (g_strcmp0(gtk_window_get_role(GTK_WINDOW(l->data)), role) == 0) found = GTK_WINDOW(l->data);
  g_list_free(all);
  return found;
}

WebKitWebView* view_of(GtkWindow* w) { return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(w))); }

std::string title_of(GtkWindow* w) {
  const char* t = webkit_web_view_get_title(view_of(w));
  return t ? t : "";
}

void run_script(GtkWindow* w, const std::string& script) {
  webkit_web_view_evaluate_javascript(view_of(w), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

bool iconified(GtkWindow* w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  return g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED);
}

bool maximized(GtkWindow* w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  return g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_MAXIMIZED);
}

gtkh::Rect frame_of(GtkWindow* w) {
  GdkRectangle r{};
  gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(w)), &r);
  return {r.x, r.y, r.width, r.height};
}

// Drawn by the window manager: its frame is larger than the window.
bool framed(GtkWindow* w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  if (!g || !gtk_widget_get_mapped(GTK_WIDGET(w))) return false;
  const auto f = frame_of(w);
  return f.width > gdk_window_get_width(g) || f.height > gdk_window_get_height(g);
}

gtkh::Rect work_area_of(GtkWindow* w) {
  GdkDisplay* d = gdk_display_get_default();
  GdkRectangle a{};
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(d, gtk_widget_get_window(GTK_WIDGET(w))), &a);
  return {a.x, a.y, a.width, a.height};
}

std::string text(const gtkh::Rect& r) {
  std::ostringstream o;
  o << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
  return o.str();
}

class DesktopWindow : public ::testing::Test {
 protected:
  DesktopWindow() {
    for (const char* d : {"data", "home", "config", "run"}) fs::create_directories(dir_.path() / d);
    fs::permissions(dir_.path() / "run", fs::perms::owner_all);
    ::setenv("TOBRINK_DATA_DIR", (dir_.path() / "data").c_str(), 1);
    ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir_.path() / "run").c_str(), 1);
  }
  ~DesktopWindow() override { stop(); }

  // The program's main window at its usual 1400 x 900 with the program's traits.
  GtkWindow* start() {
    app_ = std::make_unique<platform::framework::App>(std::vector<platform::framework::WindowConfig>{
        {.label = "main", .title = "Tobrink", .page = "index.html", .width = 1400, .height = 900, .visible = true}});
    app_->set_asset_provider([](std::string_view path) -> std::optional<platform::framework::Asset> {
      if (path != "/index.html") return std::nullopt;
      const std::string_view page(kPage);
      return platform::framework::Asset{"text/html", {page.begin(), page.end()}, {}};
    });
    auto host = gtkh::GtkHost::start(*app_);
    EXPECT_TRUE(host) << (host ? "" : host.error());
    if (!host) return nullptr;
    host_ = std::move(*host);
    GtkWindow* w = window_with_role("main");
    EXPECT_TRUE(pump_until([&] { return framed(w) && title_of(w) == "ready"; })) << "main never drawn with its frame";
    return w;
  }

  void stop() {
    links_.reset();
    host_.reset();
    app_.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  tobrink::testing::TempDir dir_;
  std::unique_ptr<platform::framework::App> app_;
  std::unique_ptr<gtkh::GtkHost> host_;
  std::unique_ptr<platform::plugins::DeepLinkListener> links_;
};

// On whatever screen the session gives (a small one, a scaled one), the window and its
// frame lie inside the work area, in logical pixels.
TEST_F(DesktopWindow, FitsTheWorkAreaWithItsFrame) {
  GtkWindow* w = start();
  ASSERT_TRUE(w);
  const bool fits = pump_until([&] { return work_area_of(w).contains(frame_of(w)); });
  EXPECT_TRUE(fits) << "frame " << text(frame_of(w)) << " outside the work area " << text(work_area_of(w))
                    << " at scale " << gtk_widget_get_scale_factor(GTK_WIDGET(w));
}

TEST_F(DesktopWindow, DownloadsLandInTheUserDownloadFolder) {
  GtkWindow* w = start();
  ASSERT_TRUE(w);
  const fs::path home = dir_.path() / "home";
  const fs::path user_dirs = dir_.path() / "config" / "user-dirs.dirs";
  std::ofstream(dir_.path() / "home" / "not-a-folder") << "x";
  struct Case {
    const char* what;
    const char* user_dirs;  // nullptr: no user-dirs.dirs
    fs::path want;          // empty: the save fails
  } cases[] = {
      {"the XDG download folder", "XDG_DOWNLOAD_DIR=\"$HOME/Saved files\"\n", home / "Saved files" / "tax.csv"},
      {"a second file of that name", "XDG_DOWNLOAD_DIR=\"$HOME/Saved files\"\n", home / "Saved files" / "tax (1).csv"},
      {"~/Downloads without a setting", nullptr, home / "Downloads" / "tax.csv"},
      {"a folder that cannot be made", "XDG_DOWNLOAD_DIR=\"$HOME/not-a-folder/sub\"\n", {}},
      // No file can be made there, even by root.
      {"a folder that takes no files", "XDG_DOWNLOAD_DIR=\"/proc\"\n", {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    if (c.user_dirs) std::ofstream(user_dirs) << c.user_dirs;
    else fs::remove(user_dirs);
    const std::string body = "Date,Amount\n2026-01-0" + std::to_string(++n) + ",1.00\n";
    run_script(w, "document.title = 'waiting';");
    ASSERT_TRUE(pump_until([&] { return title_of(w) == "waiting"; }));
    run_script(w, "{ const a = document.createElement('a');"
                  "a.href = URL.createObjectURL(new Blob([" + json::dump(json::Value(body)) + "], {type: 'text/csv'}));"
                  "a.download = 'tax.csv'; document.body.appendChild(a); a.click(); a.remove(); }");
    ASSERT_TRUE(pump_until([&] { return title_of(w).starts_with("download "); })) << c.what << ": " << title_of(w);
    auto detail = json::parse(title_of(w).substr(9));
    ASSERT_TRUE(detail) << title_of(w);
    EXPECT_EQ(detail->find("name")->as_string(), "tax.csv") << c.what;
    if (c.want.empty()) {
      EXPECT_FALSE(detail->find("ok")->as_bool()) << c.what;
      EXPECT_NE(detail->find("error")->as_string(), "") << c.what;
      if (std::string_view(c.what) == "a folder that takes no files")
        EXPECT_EQ(detail->find("error")->as_string(), "It could not be written in the folder /proc.");
      continue;
    }
    EXPECT_TRUE(detail->find("ok")->as_bool()) << c.what << ": " << title_of(w);
    EXPECT_EQ(detail->find("path")->as_string(), c.want.string()) << c.what;
    std::ifstream in(c.want);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body) << c.what;
  }
}

// Only files the page made are saved: a download WebKit starts of an address (a link's
// "Download Linked File") is cancelled before it is fetched, and the link menu offers
// neither it nor a new window.
TEST_F(DesktopWindow, RefusesDownloadsOfAddressesAndTheirMenuItems) {
  GtkWindow* w = start();
  ASSERT_TRUE(w);
  // Nothing listens there: an unrefused download fails with a network error instead.
  WebKitDownload* download = webkit_web_view_download_uri(view_of(w), "http://127.0.0.1:9/statement.csv");
  ASSERT_TRUE(download);
  struct Outcome {
    bool failed = false;
    bool cancelled = false;
  } outcome;
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* e, gpointer p) {
                     auto* o = static_cast<Outcome*>(p);
                     o->failed = true;
                     o->cancelled = g_error_matches(e, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
                   }),
                   &outcome);
  ASSERT_TRUE(pump_until([&] { return outcome.failed; }));
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_FALSE(fs::exists(dir_.path() / "home" / "Downloads" / "statement.csv"));
  g_object_unref(download);

  WebKitContextMenu* menu = webkit_context_menu_new();
  for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
                      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK})
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
  gboolean handled = FALSE;
  g_signal_emit_by_name(view_of(w), "context-menu", menu, nullptr, nullptr, &handled);
  std::vector<WebKitContextMenuAction> kept;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
    kept.push_back(webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(l->data)));
  EXPECT_EQ(kept, (std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
                                                        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}));
  g_object_unref(menu);
}

TEST_F(DesktopWindow, KeepsSizePlaceAndMaximisedStateAcrossStarts) {
  GtkWindow* w = start();
  ASSERT_TRUE(w);
  gtk_window_resize(w, 1150, 720);
  gtk_window_move(w, 60, 50);
  ASSERT_TRUE(pump_until([&] {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    const auto f = frame_of(w);
    return width == 1150 && height == 720 && f.x == 60 && f.y == 50;
  })) << "the window manager did not take the new place: " << text(frame_of(w));
  stop();
  ASSERT_TRUE(fs::exists(dir_.path() / "data" / gtkh::kWindowStateFile));

  w = start();
  ASSERT_TRUE(w);
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  EXPECT_EQ(width, 1150);
  EXPECT_EQ(height, 720);
  EXPECT_TRUE(pump_until([&] { return frame_of(w).x == 60 && frame_of(w).y == 50; })) << text(frame_of(w));

  gtk_window_maximize(w);
  ASSERT_TRUE(pump_until([&] { return maximized(w); }));
  stop();
  w = start();
  ASSERT_TRUE(w);
  EXPECT_TRUE(pump_until([&] { return maximized(w); })) << "not maximised again";
  gtk_window_unmaximize(w);
  EXPECT_TRUE(pump_until([&] {
    gtk_window_get_size(w, &width, &height);
    return !maximized(w) && width == 1150 && height == 720;
  })) << "unmaximised, the window is " << width << "x" << height << ", not its own size";
  stop();

  // A place no monitor shows any more (a screen unplugged): the window opens centred.
  gtkh::WindowPlacements gone;
  gone["main"] = {{5000, 4000, 1160, 760}, 1150, 720, false};
  ASSERT_TRUE(gtkh::save_window_placements(dir_.path() / "data" / gtkh::kWindowStateFile, gone));
  w = start();
  ASSERT_TRUE(w);
  EXPECT_TRUE(pump_until([&] { return work_area_of(w).contains(frame_of(w)); })) << text(frame_of(w));
}

// A link handed over by a later start, and a click on one of the program's toasts:
// both reach the page as the program's link event and bring the minimised window back.
TEST_F(DesktopWindow, LinksAndToastClicksBringTheMinimisedWindowBack) {
  tobrink::testing::SessionBus bus;
  if (!bus.available()) GTEST_SKIP() << bus.why();
  tobrink::testing::NotificationServer server(bus.address());
  GtkWindow* w = start();
  ASSERT_TRUE(w);
  auto listener = platform::plugins::start_deep_link_listener(*app_);
  ASSERT_TRUE(listener) << listener.error();
  links_ = std::move(*listener);
  const std::string event = std::string("event ") + std::string(platform::plugins::kNewUrlEvent) + " ";

  struct Case {
    const char* what;
    std::string link;
    bool by_toast;
  } cases[] = {{"a link from a later start", "tobrink://open/settings", false},
               {"a click on a toast", "tobrink://open/calendar", true}};
  for (const auto& c : cases) {
    gtk_window_iconify(w);
    ASSERT_TRUE(pump_until([&] { return iconified(w); })) << c.what << ": the window manager did not minimise";
    run_script(w, "document.title = 'waiting';");
    ASSERT_TRUE(pump_until([&] { return title_of(w) == "waiting"; }));
    if (c.by_toast) {
      const std::size_t before = server.calls().size();
      auto shown = std::async(std::launch::async, [&] {
        return platform::notifications::show_toast({"Important dates: Open season", "Soon", {}, c.link});
      });
      ASSERT_TRUE(pump_until([&] { return shown.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
      ASSERT_TRUE(shown.get());
      ASSERT_EQ(server.calls().size(), before + 1);
      const auto call = server.calls().back();
      EXPECT_EQ(call.desktop_entry, platform::notifications::kToastDesktopEntry);
      EXPECT_EQ(call.icon, platform::notifications::kToastIcon);
      EXPECT_EQ(call.actions, (std::vector<std::string>{"default", "Open"}));
      ASSERT_TRUE(server.click(call));
    } else {
      auto socket = platform::plugins::deep_link_socket_path();
      ASSERT_TRUE(socket) << socket.error();
      auto sent = std::async(std::launch::async, [&] { return platform::plugins::forward_deep_links(*socket, {c.link}); });
      ASSERT_TRUE(pump_until([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
      ASSERT_TRUE(sent.get());
    }
    EXPECT_TRUE(pump_until([&] { return title_of(w) == event + "[\"" + c.link + "\"]"; }))
        << c.what << ": the page shows " << title_of(w);
    EXPECT_TRUE(pump_until([&] { return !iconified(w) && gtk_widget_get_mapped(GTK_WIDGET(w)); }))
        << c.what << ": the window stayed minimised";
  }
}

bool gtk_prefers_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

// The page's choice reaches GTK's own parts, and the page's prefers-color-scheme with it;
// "system" returns to the desktop's (here GTK's light default theme).
TEST_F(DesktopWindow, ThePagesSchemeIsGtksToo) {
  GtkWindow* w = start();
  ASSERT_TRUE(w);
  // The title follows the page's scheme as WebKit changes it.
  run_script(w, "{ const m = matchMedia('(prefers-color-scheme: dark)');"
                "  const show = () => { document.title = m.matches ? 'dark' : 'light'; };"
                "  m.addEventListener('change', show); show(); }");
  for (const auto& [choice, dark] : {std::pair{"dark", true}, {"light", false}, {"dark", true}, {"system", false}}) {
    run_script(w, std::string("window.webkit.messageHandlers.tobrinkTheme.postMessage('") + choice + "');");
    EXPECT_TRUE(pump_until([&] { return gtk_prefers_dark() == dark; })) << choice;
    const std::string want = dark ? "dark" : "light";
    EXPECT_TRUE(pump_until([&] { return title_of(w) == want; })) << choice << ": the page sees " << title_of(w);
  }
}

// window.print() opens the print dialog on the paper of the page's own @page rule, not
// the locale's; the dialog is the window's.
TEST_F(DesktopWindow, PrintingOpensTheDialogOnThePagesPaper) {
  GtkWindow* w = start();
  ASSERT_TRUE(w);
  struct Seen {
    std::string paper;
    GtkPageOrientation orientation = GTK_PAGE_ORIENTATION_PORTRAIT;
    double top_mm = 0, left_mm = 0;
    bool over_main = false;
    bool found = false;
    GtkWindow* main = nullptr;
  } seen;
  seen.main = w;
  // The dialog runs its own loop: this looks for it from inside that loop and closes it.
  const guint probe = g_timeout_add(50, [](gpointer data) -> gboolean {
    auto& s = *static_cast<Seen*>(data);
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      if (!GTK_IS_PRINT_UNIX_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
      GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(GTK_PRINT_UNIX_DIALOG(l->data));
      s.paper = gtk_paper_size_get_name(gtk_page_setup_get_paper_size(setup));
      s.orientation = gtk_page_setup_get_orientation(setup);
      s.top_mm = gtk_page_setup_get_top_margin(setup, GTK_UNIT_MM);
      s.left_mm = gtk_page_setup_get_left_margin(setup, GTK_UNIT_MM);
      s.over_main = gtk_window_get_transient_for(GTK_WINDOW(l->data)) == s.main;
      s.found = true;
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
    }
    g_list_free(all);
    return s.found ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }, &seen);
  run_script(w, "{ const s = document.createElement('style');"
                "  s.textContent = '@media print { @page { size: a5 landscape; margin: 1cm } }';"
                "  document.head.appendChild(s); setTimeout(() => window.print(), 0); }");
  const bool found = pump_until([&] { return seen.found; });
  if (!found) g_source_remove(probe);
  ASSERT_TRUE(found) << "no print dialog";
  EXPECT_EQ(seen.paper, GTK_PAPER_NAME_A5);
  EXPECT_EQ(seen.orientation, GTK_PAGE_ORIENTATION_LANDSCAPE);
  // The page's own margins, not the paper's defaults.
  EXPECT_NEAR(seen.top_mm, 10, 1e-6);
  EXPECT_NEAR(seen.left_mm, 10, 1e-6);
  EXPECT_TRUE(seen.over_main);
}

}  // namespace
