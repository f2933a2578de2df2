// Links of the program's own URL scheme "tobrink". The desktop file makes the program
// the handler of x-scheme-handler/tobrink, so the system starts it with the link as
// an argument. The first instance on a data folder listens on a Unix socket in a folder
// only this user can enter; a later start on the same folder hands its tobrink: links
// to it (or, without any, asks it to bring its window forward) and ends, and the first
// instance passes the links to the pages as the event "deep-link://new-url" (the list
// of links). Only tobrink: links travel, both ways, and a message is bounded.
//
// The socket's folder is $XDG_RUNTIME_DIR/tobrink, else "tobrink-<uid>" in the temp
// folder; either must be a real folder (no symbolic link) owned by this user with
// mode 0700, and the peer of every connection must be this user (SO_PEERCRED).
// Thread-safe; the listener serves on its own thread.
#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tobrink::platform::framework {
class App;
}

namespace tobrink::platform::plugins {

inline constexpr std::string_view kDeepLinkScheme = "tobrink";
inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";
// Largest forwarding message, and the most links in one.
inline constexpr std::size_t kMaxForwardBytes = 64 * 1024;
inline constexpr std::size_t kMaxForwardUrls = 16;

// True for "tobrink:…" (scheme in any case) without white space or control characters.
bool is_deep_link(std::string_view text);
// The arguments that are deep links, in order.
std::vector<std::string> deep_links_in(const std::vector<std::string>& args);

// The links the program was started with, then the latest forwarded ones; kept in the
// App as managed state by install_plugins.
class DeepLinkState {
 public:
  explicit DeepLinkState(std::vector<std::string> at_start);
  // none when the program was started without links and none arrived since.
  std::optional<std::vector<std::string>> current() const;
  void replace(std::vector<std::string> urls);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> urls_;
};

// The socket's folder, created (0700) and checked; an error text when no folder passes.
std::expected<std::filesystem::path, std::string> deep_link_socket_dir();
// One socket per data folder ("deep-link-<digest of the folder's path>.sock"), so that
// one program runs per data folder.
std::expected<std::filesystem::path, std::string> deep_link_socket_path();
std::string socket_name_for(const std::filesystem::path& data_folder);

// Sends the links to the instance listening at `socket_path`; true once it confirmed
// them. False when nothing listens there (or its owner is another user).
bool forward_deep_links(const std::filesystem::path& socket_path, const std::vector<std::string>& urls);

// The start-up check: with another instance running on the same data folder, hands it
// the tobrink: links among the arguments (or, without any, asks it to bring its
// window forward) and answers true; the caller then exits with status 0.
bool forward_to_running_instance(const std::vector<std::string>& args);

class DeepLinkListener {
 public:
  using OnUrls = std::function<void(std::vector<std::string>)>;
  // Binds the socket and serves on a thread. Fails when another instance already
  // holds the socket (its lock), or the socket cannot be made.
  static std::expected<std::unique_ptr<DeepLinkListener>, std::string> start(const std::filesystem::path& socket_path,
                                                                             OnUrls on_urls);
  ~DeepLinkListener();  // stops serving and removes the socket
  DeepLinkListener(const DeepLinkListener&) = delete;
  DeepLinkListener& operator=(const DeepLinkListener&) = delete;

  struct Impl;

 private:
  explicit DeepLinkListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Listens at deep_link_socket_path(): forwarded links replace the App's DeepLinkState
// and are emitted as kNewUrlEvent. Keep the result alive while the App runs (destroy
// it before the App).
std::expected<std::unique_ptr<DeepLinkListener>, std::string> start_deep_link_listener(framework::App& app);

}  // namespace tobrink::platform::plugins
