#include "app/entry.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <thread>

#include "core/data_dir.hpp"
#include "core/log.hpp"
#include "core/programming_error.hpp"
#include "platform/assets/asset_set.hpp"
#include "platform/assets/csp.hpp"
#include "platform/assets/page_protocol.hpp"
#include "platform/framework/browser_host.hpp"
#include "platform/framework/browser_module.hpp"
#include "platform/crash/capture.hpp"
#include "platform/gtk/window_host.hpp"
#include "platform/plugins/deep_link.hpp"
#include "platform/plugins/plugins.hpp"
#include "platform/report/reporting.hpp"
#include "platform/thread_priority.hpp"
#include "shell/boot.hpp"
#include "shell/integrity/page_check.hpp"
#include "shell/ipc/dispatcher.hpp"
#include "app/command_table.hpp"
#include "app/windows.hpp"

namespace tobrink::app {

namespace {

constexpr std::string_view kSwitch = "--crash-dumper-pid=";

std::optional<uint32_t> parse_pid(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint64_t(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return uint32_t(value);
}

ProgrammingErrorHook g_previous_hook = nullptr;

bool has_display() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

}  // namespace

Role decide_role(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (std::string_view(a).substr(0, kSwitch.size()) != kSwitch) continue;
    auto pid = parse_pid(std::string_view(a).substr(kSwitch.size()));
    if (!pid) return {Role::Kind::Malformed, 0};
    return {Role::Kind::Watcher, *pid};
  }
  return {};
}

void flush_reports_on_panic(std::string_view description) {
  if (g_previous_hook) g_previous_hook(description);
  platform::report::flush_reports(platform::report::kShutdownTimeout);
}

struct ContextBuild::State {
  std::function<std::unique_ptr<platform::framework::App>()> make;
  std::unique_ptr<platform::framework::App> made;
  std::string failure;
  pthread_t thread{};
  bool joinable = false;
};

namespace {

void* context_thread_main(void* arg) {
  auto* state = static_cast<ContextBuild::State*>(arg);
  try {
    state->made = state->make();
  } catch (const std::exception& e) {
    state->failure = e.what();
  } catch (...) {
    state->failure = "unknown error";
  }
  return nullptr;
}

}  // namespace

ContextBuild::ContextBuild(std::function<std::unique_ptr<platform::framework::App>()> make)
    : state_(std::make_unique<State>()) {
  state_->make = std::move(make);
  // Not pinned to the caller's processor: the caller goes on with its own start
  // meanwhile, and the two would take turns on one processor.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  const int rc = pthread_create(&state_->thread, &attr, &context_thread_main, state_.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) throw ProgrammingError("unable to create thread with 8MiB stack");
  state_->joinable = true;
  pthread_setname_np(state_->thread, "tobrink-context");
}

ContextBuild::~ContextBuild() {
  if (state_ && state_->joinable) pthread_join(state_->thread, nullptr);
}

std::expected<std::unique_ptr<platform::framework::App>, int> ContextBuild::join() {
  if (state_->joinable) pthread_join(state_->thread, nullptr);
  state_->joinable = false;
  if (!state_->made) {
    std::cerr << "tobrink: the generated application context failed during creation: " << state_->failure << "\n";
    return std::unexpected(101);
  }
  return std::move(state_->made);
}

std::expected<std::unique_ptr<platform::framework::App>, int> create_context_on_thread(
    const std::function<std::unique_ptr<platform::framework::App>()>& make) {
  return ContextBuild(make).join();
}

int run_app(const std::vector<std::string>& args) {
  // libcurl runs without signals; a closed peer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // A later start with tobrink: links hands them to the running instance and ends
  // before it starts anything of its own.
  if (platform::plugins::forward_to_running_instance(args)) return 0;
  // One program per data folder, whatever became of the hand-over: held until the
  // process ends, taken before anything of the folder is opened.
  auto folder_lock = core::lock_data_folder();
  if (!folder_lock && folder_lock.error() == std::errc::resource_unavailable_try_again) {
    // The running program may only have been slow to answer.
    if (platform::plugins::forward_to_running_instance(args)) return 0;
    std::cerr << "tobrink: Tobrink is already running with the data folder " << core::data_dir().string()
              << " and did not answer. Switch to its window, or close it and start Tobrink again.\n";
    return 1;
  }
  // The pages are verified from here, beside the rest of the start; boot_setup reports
  // the outcome before any window is shown or page served.
  auto pages = platform::assets::page_provider(platform::assets::embedded_assets(), platform::assets::production_policy());
  auto page_check = shell::integrity::start_page_check(pages);
  const char* webview = std::getenv("TOBRINK_WEBVIEW");
  const bool browser = (webview && std::string_view(webview) == "browser") || !has_display();
  // A window needs the GTK module: the loader maps it while the context is built.
  std::future<std::expected<platform::gtk::WindowHostStart, std::string>> window_module;
  if (!browser)
    window_module = std::async(std::launch::async, [] { return platform::gtk::load_window_host(platform::gtk::program_folder()); });
  // The context is built while the error reports, crash hooks and log start here.
  ContextBuild context_build([&pages] {
    auto app = std::make_unique<platform::framework::App>(declared_windows());
    app->set_asset_provider(std::move(pages));
    return app;
  });
  platform::report::start_error_reporting();
  // After the client's start, so the hook replaced includes the client's own handling.
  g_previous_hook = set_programming_error_hook(&flush_reports_on_panic);
  platform::crash::start_crash_capture();
  log::init_from_env();
  platform::report::install_report_log_layer();
  if (!folder_lock)
    log::warn(shell::kBootTarget, "the data folder cannot be locked; starting without the lock",
              {{"error", folder_lock.error().message()}});

  auto context = context_build.join();
  if (!context) return context.error();
  platform::framework::App& app = **context;
  // Building the table reaches into every command file (a millisecond of first touches):
  // it is built beside the rest of the start, calls wait for it, and a broken table still
  // stops start-up on this thread before the event loop runs.
  std::shared_future<shell::ipc::CommandTable> table = std::async(std::launch::async, [] {
                                                          platform::lower_this_thread_priority();
                                                          return build_command_table();
                                                        }).share();
  // Set by boot_setup, before either host takes a call: calls wait for the master key too.
  auto key_ready = std::make_shared<std::shared_future<void>>();
  app.set_invoke_handler([table, key_ready](platform::framework::InvokeCall call) {
    key_ready->get();
    return shell::ipc::dispatch_command(table.get(), std::move(call));
  });
  app.set_runs_beside_others([table](std::string_view command) { return table.get().is_read_only(command); });
  platform::plugins::install_plugins(app, args);
  // Declared after the application: it goes first.
  auto deep_links = platform::plugins::start_deep_link_listener(app);
  if (!deep_links)
    log::warn(shell::kBootTarget, "links from later starts will not be received", {{"error", deep_links.error()}});

  std::unique_ptr<platform::framework::Host> host;
  if (!browser) {
    // Opening the display and the web views takes far longer than the watcher's load: it
    // loads beside them and is up long before the first paint.
    platform::crash::start_watcher_now();
    // The GTK host is a module opened only now, so a browser-host start never loads
    // GTK or WebKit. Its windows exist before the setup hook, as the hook expects, and
    // take no call before run().
    auto start_windows = window_module.get();
    if (!start_windows) {
      std::cerr << "tobrink: cannot open a window: " << start_windows.error() << "\n";
      return 1;
    }
    auto windows = (*start_windows)(app);
    if (windows) host = std::move(*windows);
    else std::cerr << "tobrink: " << windows.error() << "; starting the browser host\n";
  }
  auto options = platform::framework::browser_host_options_from_env();
  if (options) options->exit_on_signals = true;
  if (!host && !options) {
    std::cerr << "tobrink: " << options.error() << "\n";
    return 1;
  }
  // The managed state exists before the first page can call a command.
  *key_ready = shell::boot_setup(app, std::move(page_check), shell::KeyLoad::beside_windows);
  if (!host) {
    // The address and its window lines first, then the host's module: loading its HTTP
    // library is most of the host's start, and a page that connects meanwhile waits in
    // the listening socket. A missing module is found before any line is printed.
    auto module = platform::framework::find_browser_module(platform::gtk::program_folder());
    if (!module) {
      std::cerr << "tobrink: cannot start the browser host: " << module.error() << "\n";
      return 1;
    }
    auto address = platform::framework::BrowserHostAddress::open(app, options->port);
    if (!address) {
      std::cerr << "tobrink: " << address.error() << "\n";
      return 1;
    }
    options->address = std::make_shared<platform::framework::BrowserHostAddress>(std::move(*address));
    options->address->announce_visible_windows(app, nullptr);
    auto start_browser = platform::framework::open_browser_module(*module);
    if (!start_browser) {
      std::cerr << "tobrink: cannot start the browser host: " << start_browser.error() << "\n";
      return 1;
    }
    auto browser_host = (*start_browser)(app, *options);
    if (!browser_host) {
      std::cerr << "tobrink: " << browser_host.error() << "\n";
      return 1;
    }
    host = std::move(*browser_host);
  }
  // Either host has its windows now: the crash watcher may load.
  platform::crash::start_watcher_now();
  shell::start_crash_dump_task();
  (void)table.get();
  // The process ends from here, as a webview framework ends it from its event loop:
  // nothing is unwound under the tasks and threads that may still be at work. Only the
  // database is closed and the link socket removed.
  const int status = host->run();
  // A first start's key files are whole on disk before the process ends.
  key_ready->wait();
  shell::close_database_for_exit(app);
  if (deep_links) deep_links->reset();
  end_process(status);
}

void end_process(int status) {
  platform::report::flush_reports(platform::report::kShutdownTimeout);
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace tobrink::app
