// The opener: hands an address to the user's default program for it (browser, mail,
// phone), and shows a file in the file manager by opening its folder. Pages may open
// https, mailto: and tel: addresses only; plain http and every other scheme are
// refused. Everything that is launched goes through one launcher, which tests replace
// so that nothing is started. Thread-safe.
#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tobrink::platform::plugins {

// Opens `uri` with the user's default handler; an error text when none takes it.
using UriLauncher = std::function<std::expected<void, std::string>(const std::string& uri)>;

// The launcher in use: gio's default-handler launch unless replaced.
std::expected<void, std::string> launch_uri(const std::string& uri);
// Replaces the launcher (an empty function restores gio's); returns the previous one.
UriLauncher set_uri_launcher(UriLauncher launcher);

// True for "https://…", "mailto:…" and "tel:…" (scheme in any case); false for every
// other scheme, and for text with white space or control characters in it.
bool open_url_allowed(std::string_view url);

// "Not allowed to open url <url>"
std::string open_url_refused(std::string_view url);

// Checks the scope, then launches.
std::expected<void, std::string> open_url(const std::string& url);

// file:// address of a local path, each byte outside the unreserved set and '/'
// percent-encoded.
std::string file_uri(const std::filesystem::path& absolute_path);

// Opens the folder that holds `path` (which must exist) in the file manager.
std::expected<void, std::string> reveal_item_in_dir(const std::filesystem::path& path);

}  // namespace tobrink::platform::plugins
