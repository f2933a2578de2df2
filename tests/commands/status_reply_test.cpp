// The one mapping from a status to the text a page receives, and the logging of the
// causes a page must not see.
#include <gtest/gtest.h>

#include "commands/common.hpp"
#include "core/log.hpp"

namespace tobrink {
namespace {

using core::Code;
using core::Status;

// The table shows what becomes of a status's detail. Internal, database, json and other all
// collapse to one text; not_found and needs_reauth drop theirs; the rest append it, with a space
// after the colon only for invalid_rule. An empty detail still leaves the colon for invalid_input
// and ai_unavailable, while ai_api_error made by Status::of has none.
TEST(StatusReply, EachFormWritesItsText) {
  const struct {
    Status status;
    const char* text;
  } cases[] = {
      {Status::internal("cause"), "internal_error"},
      {Status::database("disk I/O error"), "internal_error"},
      {Status::json("trailing characters"), "internal_error"},
      {Status::other("seal failed"), "internal_error"},
      {Status::db_not_open(), "db_not_open"},
      {Status::not_found("goal g1"), "not_found"},
      {Status::invalid_input("name is required"), "invalid_input:name is required"},
      {Status::invalid_input(""), "invalid_input:"},
      {{Code::invalid_rule, "name must be a non-empty string"}, "invalid_rule: name must be a non-empty string"},
      {{Code::rate_limited, "30"}, "rate_limited:30"},
      {{Code::locked_out, "12"}, "locked_out:12"},
      {{Code::needs_reauth, "ITEM_LOGIN_REQUIRED"}, "needs_reauth"},
      {Status::of(Code::not_configured), "not_configured"},
      {{Code::ai_unavailable, ""}, "ai_unavailable:"},
      {{Code::ai_api_error, "401"}, "ai_api_error:401"},
      {Status::of(Code::ai_api_error), "ai_api_error"},
      {Status::text("Invalid input: age must be 0..=120"), "Invalid input: age must be 0..=120"},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::to_ipc(c.status), c.text) << c.status;
}

// The log message is the command's label plus a suffix for the kind of cause; the detail goes only
// into the error field.
TEST(StatusReply, HiddenCausesAreLoggedUnderTheCommandsLabel) {
  const struct {
    Status status;
    const char* message;  // nullptr: nothing logged, the status passes as it stands
  } cases[] = {
      {Status::database("disk I/O error"), "goals_create: db error"},
      {Status::json("trailing characters"), "goals_create: json error"},
      {Status::other("seal failed"), "goals_create: error"},
      {Status::internal(), nullptr},
      {Status::invalid_input("name is required"), nullptr},
      {Status::not_found("goal g1"), nullptr},
  };
  for (const auto& c : cases) {
    // A new sink for each case keeps the event count to what this one status logged.
    log::CaptureSink sink;
    const Status got = commands::to_error(c.status, "t", "goals_create");
    const auto events = sink.events();
    // A bare internal status belongs here too: it already equals the replacement, and nothing is
    // logged for it.
    if (!c.message) {
      EXPECT_EQ(got, c.status);
      EXPECT_TRUE(events.empty()) << c.status;
      continue;
    }
    EXPECT_EQ(got, Status::internal());
    // ASSERT, because the checks below index the first event.
    ASSERT_EQ(events.size(), 1u) << c.status;
    EXPECT_EQ(events[0].message, c.message);
    EXPECT_EQ(events[0].target, "t");
    ASSERT_NE(events[0].field("error"), nullptr);
    EXPECT_EQ(*events[0].field("error"), c.status.detail);
  }
}

}  // namespace
}  // namespace tobrink
