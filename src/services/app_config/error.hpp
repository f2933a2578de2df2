// The configuration store's error (app_config.hpp). A small copyable value; message()
// gives the display text. Safe to share between threads once made.
#pragma once
#include <string>
#include <utility>

namespace tobrink::services::app_config {

// `text` is the database error's own text for Database and the offending key name for
// InvalidKey; Crypto carries nothing.
struct AppConfigError {
  enum class Kind { Database, InvalidKey, Crypto };

  Kind kind;
  std::string text;

  static AppConfigError database(std::string db_error_text) { return {Kind::Database, std::move(db_error_text)}; }
  static AppConfigError invalid_key(std::string key) { return {Kind::InvalidKey, std::move(key)}; }
  // A sealed value that did not open; the cause is deliberately dropped.
  static AppConfigError crypto() { return {Kind::Crypto, {}}; }

  std::string message() const;

  friend bool operator==(const AppConfigError&, const AppConfigError&) = default;
};

}  // namespace tobrink::services::app_config
