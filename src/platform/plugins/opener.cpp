#include "platform/plugins/opener.hpp"

#include <mutex>

#include "core/text_case.hpp"
#include "platform/gio_library.hpp"

namespace tobrink::platform::plugins {

namespace {

std::expected<void, std::string> gio_launch(const std::string& uri) {
  const GioLibrary* gio = gio_library();
  if (!gio) return std::unexpected(gio_library_error());
  GError* error = nullptr;
  if (gio->app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "no program handles this address";
  if (error) gio->error_free(error);
  return std::unexpected(std::move(text));
}

std::mutex& launcher_mutex() {
  static std::mutex m;
  return m;
}

UriLauncher& launcher_slot() {
  static UriLauncher launcher;
  return launcher;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && core::equals_ascii_ci(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::expected<void, std::string> launch_uri(const std::string& uri) {
  UriLauncher launcher;
  {
    std::lock_guard l(launcher_mutex());
    launcher = launcher_slot();
  }
  return launcher ? launcher(uri) : gio_launch(uri);
}

UriLauncher set_uri_launcher(UriLauncher launcher) {
  std::lock_guard l(launcher_mutex());
  return std::exchange(launcher_slot(), std::move(launcher));
}

bool open_url_allowed(std::string_view url) {
  // A space or control character would let the handler read the address differently.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return starts_with_ci(url, "https://") || starts_with_ci(url, "mailto:") || starts_with_ci(url, "tel:");
}

std::string open_url_refused(std::string_view url) { return "Not allowed to open url " + std::string(url); }

std::expected<void, std::string> open_url(const std::string& url) {
  if (!open_url_allowed(url)) return std::unexpected(open_url_refused(url));
  return launch_uri(url);
}

std::string file_uri(const std::filesystem::path& absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : absolute_path.native()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

std::expected<void, std::string> reveal_item_in_dir(const std::filesystem::path& path) {
  std::error_code ec;
  if (!path.is_absolute()) return std::unexpected("the path to reveal must be absolute");
  const auto resolved = std::filesystem::canonical(path, ec);
  if (ec) return std::unexpected("cannot reveal a path that does not exist");
  const auto folder = resolved.has_parent_path() ? resolved.parent_path() : resolved;
  return launch_uri(file_uri(folder));
}

}  // namespace tobrink::platform::plugins
