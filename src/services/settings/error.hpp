// The error of the settings services: a refused input (answered with its reason,
// without a log) or a failed statement (logged once by the command layer).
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

}  // namespace tobrink::services::settings
