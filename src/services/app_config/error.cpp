/*
 * Turns a configuration error into its display text: database text passes through unchanged, a key
 * name goes into a fixed phrase, and every crypto failure reads alike.
 */
#include "services/app_config/error.hpp"

#include <fmt/format.h>

namespace tobrink::services::app_config {

namespace {
constexpr const char kInvalidKeyText[] = "invalid key: {}";
constexpr const char kUnsealFailureText[] = "crypto error";
}  // namespace

std::string AppConfigError::message() const {
  switch (kind) {
    case Kind::Database: return text;
    case Kind::InvalidKey: return fmt::format(kInvalidKeyText, text);
    case Kind::Crypto: return kUnsealFailureText;
  }
  return {};
}

}  // namespace tobrink::services::app_config
