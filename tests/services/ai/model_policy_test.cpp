#include "services/ai/model_policy.hpp"

#include <gtest/gtest.h>

namespace tobrink::ai {
namespace {

TEST(ModelPolicy, AcceptsSonnetAndRefusesOtherFamilies) {
  struct Case {
    const char* model;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"claude-sonnet-4-6", nullptr},
      {"CLAUDE-SONNET-X", nullptr},
      {"claude-opus-4", "model-policy: /api/analyze forbids Opus — got claude-opus-4. Sonnet is the only allowed family."},
      {"claude-sonnet-opus",
       "model-policy: /api/analyze forbids Opus — got claude-sonnet-opus. Sonnet is the only allowed family."},
      {"claude-haiku-4-5", "model-policy: /api/analyze requires Sonnet — got claude-haiku-4-5."},
      {"Claude-OPUS", "model-policy: /api/analyze forbids Opus — got Claude-OPUS. Sonnet is the only allowed family."},
      {"", "model-policy: /api/analyze requires Sonnet — got ."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto r = check_model_policy(c.model);
    if (!c.error) {
      EXPECT_TRUE(r.has_value());
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), core::Status::of(core::Code::model_forbidden, c.error));
    }
  }
}

TEST(ModelPolicy, StartupDefaultPasses) { EXPECT_TRUE(check_model_policy(kDefaultModel).has_value()); }

}  // namespace
}  // namespace tobrink::ai
