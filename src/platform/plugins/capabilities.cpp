/*
 * Answers permission questions from constant tables, keyed by window label. command_granted
 * fetches the label's list from granted_commands and searches it for an exact match, while the
 * event checks decide separately on the label and the event's name. A page can therefore hold the
 * listen command and still be turned down for the event itself, so both checks matter.
 */
#include "platform/plugins/capabilities.hpp"

#include <algorithm>

namespace tobrink::platform::plugins {

namespace {

constexpr std::string_view kMainCommands[] = {
    kEventEmit,       kEventEmitTo,       kEventListen,    kEventUnlisten,
    kOpenerOpenUrl,   kOpenerReveal,      kUpdaterCheck,   kUpdaterDownload,
    kUpdaterInstall,  kUpdaterDownloadAndInstall,          kDeepLinkGetCurrent,
};

// The standalone pages may talk events and nothing else.
constexpr std::string_view kEventCommands[] = {kEventEmit, kEventEmitTo, kEventListen, kEventUnlisten};

// The events the main window's pages emit themselves.
constexpr std::string_view kMainEmittedEvents[] = {"plaid:accounts-changed"};

}  // namespace

// The event's name plays no part: the label alone decides.
bool event_listen_granted(std::string_view window_label, std::string_view) { return window_label == "main"; }

bool event_emit_granted(std::string_view window_label, std::string_view event) {
  if (window_label != "main") return false;
  // Whole names are compared, with case, so a longer name that starts with a listed one does not
  // match.
  return std::find(std::begin(kMainEmittedEvents), std::end(kMainEmittedEvents), event) != std::end(kMainEmittedEvents);
}

std::string event_not_allowed_message(std::string_view event, std::string_view window_label) {
  std::string text = "event ";
  text += event;
  text += " not allowed on window \"";
  text += window_label;
  text += '"';
  return text;
}

std::span<const std::string_view> granted_commands(std::string_view window_label) {
  if (window_label == "main") return kMainCommands;
  if (window_label == "setup" || window_label == "unlock") return kEventCommands;
  // An empty span makes the search in command_granted fail for every command.
  return {};
}

bool command_granted(std::string_view window_label, std::string_view command) {
  const auto granted = granted_commands(window_label);
  return std::find(granted.begin(), granted.end(), command) != granted.end();
}

std::string not_allowed_message(std::string_view command, std::string_view window_label) {
  std::string text(command);
  text += " not allowed on window \"";
  text += window_label;
  text += '"';
  return text;
}

}  // namespace tobrink::platform::plugins
