// The framework's plugin commands: "plugin:<plugin>|<command>" calls from the pages
// (event, opener, updater, deep-link). install_plugins hands the App one handler for
// all of them: it checks the calling window's grant (capabilities.hpp) before
// anything else, refuses what is not granted with an error the page's promise gets,
// and runs the command. Calls that wait on the network run on the runtime; the rest
// answer on the calling thread. Thread-safe once installed.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/app.hpp"

namespace tobrink::platform::plugins {

using CommandHandler = std::function<void(framework::InvokeCall)>;

class Registry {
 public:
  // `command` is the full name, "plugin:opener|open_url".
  void add(std::string command, CommandHandler handler);
  // Grant check, then the command; an unknown name is refused like an ungranted one.
  void dispatch(framework::InvokeCall call) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// Registers the four plugins on `app`; the tobrink: links among `args` (the arguments
// after the program name) are what deep-link's get_current answers.
void install_plugins(framework::App& app, const std::vector<std::string>& args);

// The registry install_plugins uses, for tests that drive it directly.
std::shared_ptr<Registry> make_registry(framework::App& app, const std::vector<std::string>& args);

inline constexpr std::string_view kDownloadProgressEvent = "plugin:updater://download-progress";

}  // namespace tobrink::platform::plugins
