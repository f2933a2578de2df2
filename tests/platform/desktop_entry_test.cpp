// packaging/: the desktop entry as the desktop reads it, and the icon it names.
// desktop-file-validate decides when it is installed; otherwise the checks below stand
// in for the rules the entry could break.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const fs::path kPackaging = fs::path(TOBRINK_TEST_DATA_DIR).parent_path().parent_path() / "packaging";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The output and exit status of a command, or none when it cannot be found.
std::optional<std::pair<int, std::string>> run_if_present(const std::string& program, const fs::path& arg) {
  const std::string probe = "command -v " + program + " >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) return std::nullopt;
  const std::string command = program + " '" + arg.string() + "' 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int status = ::pclose(pipe);
  return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace

TEST(DesktopEntry, ValidatesAndNamesTheShippedIcon) {
  const fs::path entry = kPackaging / "tobrink.desktop";
  if (auto validated = run_if_present("desktop-file-validate", entry)) {
    EXPECT_EQ(validated->first, 0) << validated->second;
    EXPECT_EQ(validated->second.find("error:"), std::string::npos) << validated->second;
  }

  // The rules a stock validator checks first, in case it is not installed.
  std::istringstream lines(slurp(entry));
  std::string line, group;
  std::map<std::string, std::string> keys;
  bool first = true;
  while (std::getline(lines, line)) {
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (first) {
        EXPECT_EQ(line, "[Desktop Entry]") << "the first group";
      }
      group = line;
      first = false;
      continue;
    }
    ASSERT_FALSE(first) << "a key before any group: " << line;
    const auto eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    if (group != "[Desktop Entry]") continue;
    const std::string key = line.substr(0, eq);
    EXPECT_EQ(key.find(' '), std::string::npos) << "no blank around '=': " << line;
    EXPECT_TRUE(keys.emplace(key, line.substr(eq + 1)).second) << "key twice: " << key;
  }
  const std::set<std::string> known_versions{"1.0", "1.1", "1.2", "1.3", "1.4"};
  EXPECT_TRUE(known_versions.contains(keys["Version"])) << keys["Version"];
  EXPECT_EQ(keys["Type"], "Application");
  EXPECT_FALSE(keys["Name"].empty());
  EXPECT_TRUE(keys["Exec"].starts_with("tobrink ")) << keys["Exec"];
  for (const char* list : {"Categories", "MimeType"}) EXPECT_TRUE(keys[list].ends_with(";")) << list;
  EXPECT_TRUE(keys["Categories"].starts_with("Office;")) << "Finance needs its main category";
  EXPECT_NE(keys["MimeType"].find("x-scheme-handler/tobrink;"), std::string::npos);

  // Icon= is a name (no path, no extension) that the shipped file provides.
  const std::string icon = keys["Icon"];
  EXPECT_EQ(icon, "tobrink");
  const std::string svg = slurp(kPackaging / (icon + ".svg"));
  EXPECT_TRUE(svg.starts_with("<?xml")) << "packaging/" << icon << ".svg";
  EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  // The build embeds it in a raw string literal with this end mark.
  EXPECT_EQ(svg.find(")tobrink_svg\""), std::string::npos);
}
