#include "services/app_config/error.hpp"

#include <gtest/gtest.h>

namespace tobrink::services::app_config {
namespace {

TEST(AppConfigError, Messages) {
  EXPECT_EQ(AppConfigError::database("database is locked").message(), "database is locked");
  EXPECT_EQ(AppConfigError::invalid_key("NOT_A_KEY").message(), "invalid key: NOT_A_KEY");
  EXPECT_EQ(AppConfigError::crypto().message(), "crypto error");
  EXPECT_EQ(AppConfigError::crypto().kind, AppConfigError::Kind::Crypto);
}

}  // namespace
}  // namespace tobrink::services::app_config
