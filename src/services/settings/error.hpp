// The error of a settings command and the reply it turns into. A refused input is
// answered "invalid_input:<why>" without a log; a failed statement is logged once
// and answered "internal_error".
#pragma once
#include <string>
#include <variant>

#include "db/connection.hpp"

namespace tobrink::services::settings {

inline constexpr const char* kSettingsCommandsTarget = "tobrink_lib::commands::settings";

struct SettingsError {
  struct InvalidInput {
    std::string message;
  };
  struct Database {
    db::SqlError error;
  };
  std::variant<InvalidInput, Database> value;

  static SettingsError invalid_input(std::string message) { return {InvalidInput{std::move(message)}}; }
  static SettingsError database(db::SqlError error) { return {Database{std::move(error)}}; }
};

// The command's error string; logs the database kind.
std::string settings_error_reply(const SettingsError& error);

}  // namespace tobrink::services::settings
