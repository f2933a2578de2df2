// Checks a run-time module loader refuses what is not its module, in words naming the
// file: laid out as installed, <root>/bin/<program> and <root>/lib/tobrink/<file>, with
// the one beside the program looked at first. The stand-in PDFium library is a loadable
// shared object without any module's entry.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace tobrink::testing {

struct ModuleWords {
  std::string missing;         // "window module tobrink-gtk.so is missing"
  std::string not_its_module;  // "is not a window module"
  std::vector<std::string> more_when_missing;
};

template <typename Load>
void expect_module_refusals(const std::string& file, const ModuleWords& words, Load&& load) {
  enum Put { nothing, not_an_object, other_library };
  struct Case {
    const char* name;
    Put beside_program;
    Put in_lib_folder;
    std::vector<std::string> error_has;
  };
  std::vector<std::string> missing = {words.missing, "bin/" + file, "lib/tobrink/" + file};
  missing.insert(missing.end(), words.more_when_missing.begin(), words.more_when_missing.end());
  const Case cases[] = {
      {"absent", nothing, nothing, missing},
      {"not a shared object", not_an_object, nothing, {"bin/" + file + " cannot be loaded"}},
      {"installed library without the entry", nothing, other_library,
       {"lib/tobrink/" + file + " " + words.not_its_module}},
      {"the one beside the program wins", not_an_object, other_library, {"bin/" + file + " cannot be loaded"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const auto bin = root.path() / "bin";
    std::filesystem::create_directories(bin);
    const auto place = [](Put what, const std::filesystem::path& at) {
      if (what == nothing) return;
      std::filesystem::create_directories(at.parent_path());
      if (what == other_library) std::filesystem::copy_file(TOBRINK_FAKE_PDFIUM, at);
      else std::ofstream(at) << "not a library\n";
    };
    place(c.beside_program, bin / file);
    place(c.in_lib_folder, root.path() / "lib" / "tobrink" / file);
    auto start = load(bin);
    ASSERT_FALSE(start);
    for (const auto& part : c.error_has) EXPECT_NE(start.error().find(part), std::string::npos) << start.error();
  }
}

}  // namespace tobrink::testing
