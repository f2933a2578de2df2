#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "core/json/text.hpp"
#include "platform/gtk/page_bridge.hpp"
#include "platform/gtk/window_host.hpp"
#include "platform/gtk/window_state.hpp"
#include "support/module_refusals.hpp"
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
  tobrink::testing::expect_module_refusals(
      std::string(kWindowModuleFile),
      {"window module tobrink-gtk.so is missing", "is not a window module", {"TOBRINK_WEBVIEW=browser"}},
      [](const std::filesystem::path& bin) { return load_window_host(bin); });
}

TEST(PageBridge, PrintsOnThePaperThePageRuleNames) {
  struct Case {
    const char* size;
    std::optional<PaperSize> want;
  } cases[] = {
      {"letter", PaperSize{"na_letter", 0, 0, false}},
      {"a4 landscape", PaperSize{"iso_a4", 0, 0, true}},
      {"landscape legal", PaperSize{"na_legal", 0, 0, true}},
      {"8.5in 11in", PaperSize{"", 215.9, 279.4, false}},
      {"210mm 297mm landscape", PaperSize{"", 297, 210, false}},
      {"10cm", PaperSize{"", 100, 100, false}},
      {"auto", std::nullopt},
      {"", std::nullopt},
      {"letter a4", std::nullopt},
      {"8.5in 11in 3in", std::nullopt},
      {"-3in 4in", std::nullopt},
      {"portrait landscape", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = paper_of_css_size(c.size);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.size;
    if (!got) continue;
    EXPECT_EQ(got->name, c.want->name) << c.size;
    EXPECT_NEAR(got->width_mm, c.want->width_mm, 1e-9) << c.size;
    EXPECT_NEAR(got->height_mm, c.want->height_mm, 1e-9) << c.size;
    EXPECT_EQ(got->landscape, c.want->landscape) << c.size;
  }
}

TEST(PageBridge, MarginsOfTheCssPageRule) {
  using Sides = std::vector<std::string_view>;
  struct Case {
    Sides sides;
    std::optional<std::array<double, 4>> want;
  } cases[] = {
      {{"0.6in", "0.5in", "0.6in", "0.5in"}, std::array<double, 4>{15.24, 12.7, 15.24, 12.7}},
      {{"1cm", "0", "10mm", "0px"}, std::array<double, 4>{10, 0, 10, 0}},
      {{"", "", "", ""}, std::nullopt},
      {{"1cm", "auto", "1cm", "1cm"}, std::nullopt},
      {{"1cm", "1cm", "1cm"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = margins_of_css(c.sides);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.sides.front();
    if (!got) continue;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR((*got)[i], (*c.want)[i], 1e-9) << c.sides[i];
  }
}

TEST(WindowState, KeptPlacesReadBackAndBadEntriesAreSkipped) {
  WindowPlacements kept;
  kept["main"] = {{10, 20, 1402, 925}, 1400, 900, true};
  kept["setup"] = {{-1900, 0, 622, 560}, 620, 540, false};
  const auto back = read_window_placements(write_window_placements(kept));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.at("main").frame.y, 20);
  EXPECT_EQ(back.at("main").width, 1400);
  EXPECT_TRUE(back.at("main").maximized);
  EXPECT_EQ(back.at("setup").frame.x, -1900);

  for (const char* text : {"", "not json", "[]", R"({"main":{"x":1,"y":2,"frameWidth":5,"frameHeight":5,"width":9,"height":3}})",
                           R"({"main":{"x":1,"y":2,"frameWidth":50,"frameHeight":50,"width":0,"height":3}})",
                           R"({"main":{"x":"1","y":2,"frameWidth":50,"frameHeight":50,"width":9,"height":3}})"})
    EXPECT_TRUE(read_window_placements(text).empty()) << text;

  tobrink::testing::TempDir dir;
  const auto file = dir.path() / std::string(kWindowStateFile);
  EXPECT_TRUE(load_window_placements(file).empty());
  ASSERT_TRUE(save_window_placements(file, kept));
  EXPECT_EQ(load_window_placements(file).size(), 2u);
}

TEST(WindowState, AWindowFitsTheWorkAreaWithItsFrame) {
  const std::vector<Rect> screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  EXPECT_TRUE(placement_fits({{100, 100, 1402, 925}, 1400, 900, false}, screens));
  EXPECT_TRUE(placement_fits({{1930, 10, 1202, 925}, 1200, 900, false}, screens));
  EXPECT_FALSE(placement_fits({{1000, 100, 1402, 925}, 1400, 900, false}, screens)) << "across two monitors";
  EXPECT_FALSE(placement_fits({{4000, 100, 802, 625}, 800, 600, false}, screens)) << "a monitor now gone";

  const FrameExtents frame{1, 1, 24, 1};
  struct Case {
    int w, h, min_w, min_h;
    Rect area;
    std::pair<int, int> want;
  } cases[] = {
      {1400, 900, 1100, 700, {0, 0, 1600, 1000}, {1400, 900}},
      {1400, 900, 1100, 700, {0, 0, 1100, 700}, {1098, 675}},  // the frame's share comes off
      {1400, 900, 1100, 700, {0, 0, 960, 540}, {958, 515}},    // 1920 x 1080 at scale 2
      {900, 600, 1100, 700, {0, 0, 1600, 1000}, {1100, 700}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fit_content(c.w, c.h, c.min_w, c.min_h, frame, c.area), c.want) << c.area.width << "x" << c.area.height;
}

TEST(WindowState, DownloadFolderFromUserDirs) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  } cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Saved files\"\n", "/home/u/Saved files"},
      {"# comment\n  XDG_DOWNLOAD_DIR=\"/data/dl/\"\n", "/data/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"relative\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Quote\\\"d\"\n", "/home/u/Quote\"d"},
      {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(download_dir_of_user_dirs(c.text, "/home/u"), c.want) << c.text;
}

}  // namespace
