// The entry of tobrink-browser.so (browser_module.hpp); compiled into that module only.
#include "platform/framework/browser_host.hpp"
#include "platform/framework/browser_module.hpp"

namespace {

namespace framework = tobrink::platform::framework;

std::expected<std::unique_ptr<framework::Host>, std::string> start_browser_host(framework::App& app,
                                                                               framework::BrowserHostOptions options) {
  auto host = framework::BrowserHost::start(app, options);
  if (!host) return std::unexpected(host.error());
  return std::unique_ptr<framework::Host>(std::move(*host));
}

}  // namespace

// What the program looks up when it opens this module.
extern "C" const tobrink::platform::framework::BrowserHostEntry tobrink_browser_host_entry = {
    tobrink::platform::framework::kBrowserHostInterface, &start_browser_host};
