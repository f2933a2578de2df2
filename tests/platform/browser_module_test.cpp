#include "platform/framework/browser_module.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

using tobrink::platform::framework::kBrowserModuleFile;
using tobrink::platform::framework::load_browser_host;

// A module that is missing, not a library or another library is refused in words that
// name the file; the one beside the program is looked at first.
TEST(BrowserModule, RefusesWhatIsNotItsModule) {
  enum Put { nothing, not_an_object, other_library };
  struct Case {
    const char* name;
    Put beside_program;
    Put in_lib_folder;
    std::vector<std::string> error_has;
  };
  const Case cases[] = {
      {"absent", nothing, nothing,
       {"browser host module tobrink-browser.so is missing", "bin/tobrink-browser.so",
        "lib/tobrink/tobrink-browser.so"}},
      {"not a shared object", not_an_object, nothing, {"bin/tobrink-browser.so cannot be loaded"}},
      {"installed library without the entry", nothing, other_library,
       {"lib/tobrink/tobrink-browser.so is not a browser host module"}},
      {"the one beside the program wins", not_an_object, other_library, {"bin/tobrink-browser.so cannot be loaded"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tobrink::testing::TempDir root;
    const auto bin = root.path() / "bin";
    std::filesystem::create_directories(bin);
    const auto place = [](Put what, const std::filesystem::path& at) {
      if (what == nothing) return;
      std::filesystem::create_directories(at.parent_path());
      if (what == other_library) std::filesystem::copy_file(TOBRINK_FAKE_PDFIUM, at);
      else std::ofstream(at) << "not a library\n";
    };
    place(c.beside_program, bin / std::string(kBrowserModuleFile));
    place(c.in_lib_folder, root.path() / "lib" / "tobrink" / std::string(kBrowserModuleFile));
    auto start = load_browser_host(bin);
    ASSERT_FALSE(start);
    for (const auto& part : c.error_has) EXPECT_NE(start.error().find(part), std::string::npos) << start.error();
  }
}

}  // namespace
