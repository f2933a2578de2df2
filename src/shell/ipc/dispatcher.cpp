#include "shell/ipc/dispatcher.hpp"

#include "core/programming_error.hpp"
#include "core/runtime.hpp"

namespace tobrink::shell::ipc {

void CommandTable::add(Command command) {
  if (find(command.name)) throw ProgrammingError("command registered twice: " + command.name);
  by_length_[command.name.size()].push_back(commands_.size());
  commands_.push_back(std::move(command));
}

void CommandTable::add_all(std::vector<Command> commands) {
  for (auto& c : commands) add(std::move(c));
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = by_length_.find(name.size());
  if (it == by_length_.end()) return nullptr;
  for (std::size_t i : it->second)
    if (commands_[i].name == name) return &commands_[i];
  return nullptr;
}

bool dispatch_command(const CommandTable& table, platform::framework::InvokeCall call) {
  const Command* command = table.find(call.command);
  if (!command) return false;
  if (command->mode == RunMode::task) {
    // The table outlives every call: it is built once and kept by the application.
    runtime::spawn([command, call = std::move(call)]() mutable { command->run(call); });
  } else {
    command->run(call);
  }
  return true;
}

}  // namespace tobrink::shell::ipc
