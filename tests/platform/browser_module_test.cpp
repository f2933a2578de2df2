#include "platform/framework/browser_module.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/module_refusals.hpp"

namespace {

using tobrink::platform::framework::kBrowserModuleFile;
using tobrink::platform::framework::load_browser_host;

// A module that is missing, not a library or another library is refused in words that
// name the file; the one beside the program is looked at first.
TEST(BrowserModule, RefusesWhatIsNotItsModule) {
  tobrink::testing::expect_module_refusals(
      std::string(kBrowserModuleFile),
      {"browser host module tobrink-browser.so is missing", "is not a browser host module", {}},
      [](const std::filesystem::path& bin) { return load_browser_host(bin); });
}

}  // namespace
