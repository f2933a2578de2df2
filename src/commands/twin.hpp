// What the twin's commands share: the user every twin command resolves and the
// lock-check-user shape they all begin with (with_user, its failed lookup logged as
// "twin: get_or_create_user failed").
#pragma once
#include <string>
#include <utility>

#include "commands/common.hpp"

namespace tobrink::commands {

inline constexpr const char* kTwinTarget = "tobrink_lib::commands::twin";
inline constexpr UserLookup kTwinUser{kTwinTarget, "twin: get_or_create_user failed"};

template <typename Fn>
shell::ipc::CommandResult with_twin_user(db::DbHandle& handle, Fn&& fn) {
  return with_user(handle, kTwinUser, std::forward<Fn>(fn));
}

}  // namespace tobrink::commands
