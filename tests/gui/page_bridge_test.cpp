#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/json/text.hpp"
#include "platform/gtk/page_bridge.hpp"
#include "platform/gtk/window_host.hpp"
#include "support/temp_dir.hpp"

using namespace tobrink;
using namespace tobrink::platform::gtk;

namespace {

TEST(PageBridge, ReadsACall) {
  auto call = read_page_call(R"({"id":7,"cmd":"db_unlock","payload":{"password":"x"}})");
  ASSERT_TRUE(call) << call.error().text;
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->command, "db_unlock");
  EXPECT_EQ(json::dump(call->payload), R"({"password":"x"})");

  auto bare = read_page_call(R"({"id":1,"cmd":"tobrink_version"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(json::dump(bare->payload), "{}");
  EXPECT_FALSE(bare->bytes);
}

TEST(PageBridge, ReadsABinaryPayloadFromBase64) {
  // WebKitGTK turns a posted Uint8Array into a plain object, so bytes come as base64.
  auto call = read_page_call(R"({"id":2,"cmd":"accounts_import","binary":"AAEC/w=="})");
  ASSERT_TRUE(call) << call.error().text;
  ASSERT_TRUE(call->bytes);
  EXPECT_EQ(*call->bytes, (std::vector<unsigned char>{0x00, 0x01, 0x02, 0xff}));

  auto empty = read_page_call(R"({"id":2,"cmd":"x","binary":""})");
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->bytes);
  EXPECT_TRUE(empty->bytes->empty());
}

TEST(PageBridge, RefusesMalformedCalls) {
  struct Case {
    const char* message;
    std::uint64_t answerable_id;  // 0: the page cannot be answered
  };
  const Case cases[] = {
      {"not json", 0},
      {R"([1,"x"])", 0},
      {R"({"cmd":"x"})", 0},
      {R"({"id":0,"cmd":"x"})", 0},
      {R"({"id":-4,"cmd":"x"})", 0},
      {R"({"id":1.5,"cmd":"x"})", 0},
      {R"({"id":"3","cmd":"x"})", 0},
      {R"({"id":9007199254740992,"cmd":"x"})", 0},  // 2^53: no longer exact in the page
      {R"({"id":9007199254740991})", 9007199254740991u},
      {R"({"id":5,"cmd":""})", 5},
      {R"({"id":5,"cmd":12})", 5},
      {R"({"id":6,"cmd":"x","binary":"AAE"})", 6},  // not base64
      {R"({"id":6,"cmd":"x","binary":[0,1]})", 6},
  };
  for (const auto& c : cases) {
    auto call = read_page_call(c.message);
    ASSERT_FALSE(call) << c.message;
    EXPECT_EQ(call.error().id, c.answerable_id) << c.message;
    EXPECT_FALSE(call.error().text.empty());
  }
}

TEST(PageBridge, AnswerScripts) {
  json::Value value = json::Value::object();
  value.push_member("ok", true);
  EXPECT_EQ(resolve_script(3, true, value), R"(window.__tobrink_resolve&&window.__tobrink_resolve(3,true,{"ok":true});)");
  EXPECT_EQ(resolve_script(4, false, json::Value("unauthorized_caller")),
            R"(window.__tobrink_resolve&&window.__tobrink_resolve(4,false,"unauthorized_caller");)");
  // A reply written as text reads the same as the value it was written from.
  const json::Value row = json::Value::Array{json::Value("x\u2028y"), json::Value(7)};
  EXPECT_EQ(resolve_script_text(5, json::dump(row)), resolve_script(5, true, row));
}

TEST(PageBridge, EventScriptQuotesTheNameAndEscapesLineSeparators) {
  // A name is data, never script; U+2028/U+2029 end a line in older script grammars.
  const std::string script = event_script("a\");alert(1);//", json::Value("x\u2028y\u2029z"), 12);
  EXPECT_EQ(script,
            R"(window.__tobrink_event&&window.__tobrink_event("a\");alert(1);//","x\u2028y\u2029z",12);)");
}

TEST(WindowHost, LoadingTheModuleFailsInWords) {
  // Laid out as installed: <root>/bin/tobrink and <root>/lib/tobrink/tobrink-gtk.so.
  // The stand-in PDFium library is a loadable shared object without the entry.
  enum Put { nothing, not_an_object, other_library };
  struct Case {
    const char* name;
    Put beside_program;
    Put in_lib_folder;
    std::vector<std::string> error_has;
  };
  const Case cases[] = {
      {"absent", nothing, nothing,
       {"window module tobrink-gtk.so is missing", "bin/tobrink-gtk.so", "lib/tobrink/tobrink-gtk.so",
        "TOBRINK_WEBVIEW=browser"}},
      {"not a shared object", not_an_object, nothing, {"bin/tobrink-gtk.so cannot be loaded"}},
      {"installed library without the entry", nothing, other_library,
       {"lib/tobrink/tobrink-gtk.so is not a window module"}},
      {"the one beside the program wins", not_an_object, other_library, {"bin/tobrink-gtk.so cannot be loaded"}},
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
    place(c.beside_program, bin / std::string(kWindowModuleFile));
    place(c.in_lib_folder, root.path() / "lib" / "tobrink" / std::string(kWindowModuleFile));
    auto start = load_window_host(bin);
    ASSERT_FALSE(start);
    for (const auto& part : c.error_has) EXPECT_NE(start.error().find(part), std::string::npos) << start.error();
  }
}

}  // namespace
