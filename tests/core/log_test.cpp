#include "core/log.hpp"

#include <gtest/gtest.h>

using namespace tobrink;

TEST(LogFilter, Directives) {
  struct Case {
    const char* filter;
    log::Level level;
    const char* target;
    bool want;
  };
  const Case cases[] = {
      {"info", log::Level::Info, "tobrink_lib::db", true},
      {"info", log::Level::Debug, "tobrink_lib::db", false},
      {"warn,tobrink_lib::db=debug", log::Level::Debug, "tobrink_lib::db::migrations", true},
      {"warn,tobrink_lib::db=debug", log::Level::Info, "tobrink_lib::dbx", false},
      {"warn,tobrink_lib::db=debug", log::Level::Warn, "tobrink_lib::ai", true},
      {"not a level=", log::Level::Info, "x", true},  // unreadable: falls back to info
      {"", log::Level::Debug, "x", false},
      {"ERROR", log::Level::Warn, "x", false},
  };
  for (const auto& c : cases) {
    log::set_filter(c.filter);
    EXPECT_EQ(log::enabled(c.level, c.target), c.want) << c.filter << " " << c.target;
  }
  log::set_filter("info");
}

TEST(LogCapture, SeesEventsWithFields) {
  log::CaptureSink sink;
  log::set_filter("error");
  log::info("tobrink_lib::db", "opened", {{"path", "/tmp/x"}, {"version", 59}});
  auto found = sink.find("opened", "tobrink_lib::db");
  ASSERT_EQ(found.size(), 1u);
  ASSERT_NE(found[0].field("version"), nullptr);
  EXPECT_EQ(*found[0].field("version"), "59");
  EXPECT_EQ(found[0].level, log::Level::Info);
  log::set_filter("info");
}
