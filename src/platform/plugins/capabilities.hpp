// Which framework commands ("plugin:<plugin>|<command>") the page of each window may
// call. The table is fixed at build time: `main` gets the event, opener, updater and
// deep-link commands the pages use; `setup` and `unlock` only the event commands; a
// window of any other label gets nothing. These grants are separate from the window
// allow-lists of the program's own commands. Pure; safe on any thread.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace tobrink::platform::plugins {

inline constexpr std::string_view kEventEmit = "plugin:event|emit";
inline constexpr std::string_view kEventEmitTo = "plugin:event|emit_to";
inline constexpr std::string_view kEventListen = "plugin:event|listen";
inline constexpr std::string_view kEventUnlisten = "plugin:event|unlisten";
inline constexpr std::string_view kOpenerOpenUrl = "plugin:opener|open_url";
inline constexpr std::string_view kOpenerReveal = "plugin:opener|reveal_item_in_dir";
inline constexpr std::string_view kUpdaterCheck = "plugin:updater|check";
inline constexpr std::string_view kUpdaterDownload = "plugin:updater|download";
inline constexpr std::string_view kUpdaterInstall = "plugin:updater|install";
inline constexpr std::string_view kUpdaterDownloadAndInstall = "plugin:updater|download_and_install";
inline constexpr std::string_view kDeepLinkGetCurrent = "plugin:deep-link|get_current";

// The commands granted to a window label (empty for an unknown label).
std::span<const std::string_view> granted_commands(std::string_view window_label);

bool command_granted(std::string_view window_label, std::string_view command);

// The text a refused call is rejected with:
// "<command> not allowed on window \"<label>\"".
std::string not_allowed_message(std::string_view command, std::string_view window_label);

// Events, by the same capabilities: the `main` page receives every event the program
// emits and may itself emit only "plaid:accounts-changed" (its pages announce accounts
// they changed); the `setup` and `unlock` pages neither receive nor emit any, so a
// link ("deep-link://new-url") or a change of accounts can never be forged from them.
bool event_listen_granted(std::string_view window_label, std::string_view event);
bool event_emit_granted(std::string_view window_label, std::string_view event);

// "event <name> not allowed on window \"<label>\"".
std::string event_not_allowed_message(std::string_view event, std::string_view window_label);

}  // namespace tobrink::platform::plugins
