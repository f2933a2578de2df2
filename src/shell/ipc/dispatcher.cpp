/*
 * Looks up commands by name and runs them on the calling thread or the shared runtime. Setup comes
 * first: add fills the table, then mark_read_only flags entries already in it. Dispatch afterwards
 * uses pointers into that table.
 */
#include "shell/ipc/dispatcher.hpp"

#include <optional>

#include "core/programming_error.hpp"
#include "core/runtime.hpp"
#include "db/db_handle.hpp"

namespace tobrink::shell::ipc {

void CommandTable::add(Command command) {
  if (find(command.name)) throw ProgrammingError("command registered twice: " + command.name);
  // The index is taken before the push, when the current size is the slot the command will get.
  by_length_[command.name.size()].push_back(commands_.size());
  commands_.push_back(std::move(command));
}

void CommandTable::add_all(std::vector<Command> commands) {
  for (auto& c : commands) add(std::move(c));
}

// Only names of equal length are compared. The pointer refers into commands_, which may move its
// elements when it grows, so none may be kept across a later add.
const Command* CommandTable::find(std::string_view name) const {
  auto it = by_length_.find(name.size());
  if (it == by_length_.end()) return nullptr;
  for (std::size_t i : it->second)
    if (commands_[i].name == name) return &commands_[i];
  return nullptr;
}

void CommandTable::mark_read_only(std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    const Command* found = find(name);
    if (!found) throw ProgrammingError("read-only command not in the table: " + std::string(name));
    // The table's own entry: find() gives it const to callers outside.
    Command* command = &commands_[static_cast<std::size_t>(found - commands_.data())];
    // Window, app and other state parameters are refused, since a read-only command may run beside
    // other calls.
    for (const auto& p : command->params)
      if (p.source != ParamInfo::Source::payload && !(p.source == ParamInfo::Source::state && p.key == "dbHandle"))
        throw ProgrammingError("read-only command takes more than dbHandle: " + command->name);
    command->read_only = true;
  }
}

bool CommandTable::is_read_only(std::string_view name) const {
  const Command* command = find(name);
  return command && command->read_only;
}

namespace {

void run_command(const Command& command, platform::framework::InvokeCall& call) {
  if (!command.read_only) {
    command.run(call);
    return;
  }
  // The handle is held past the scope: the reader goes back to it when the scope ends.
  std::shared_ptr<db::DbHandle> handle = call.app ? call.app->try_state<db::DbHandle>() : nullptr;
  db::ReadScope reading(handle.get());
  command.run(call);
}

}  // namespace

// False means an unknown name: the call has not been answered here.
bool dispatch_command(const CommandTable& table, platform::framework::InvokeCall call) {
  const Command* command = table.find(call.command);
  if (!command) return false;
  // Both in_place and dispatcher take the other branch and finish before this returns; a task may
  // still be running.
  if (command->mode == RunMode::task) {
    // The table outlives every call: it is built once and kept by the application.
    runtime::spawn([command, call = std::move(call)]() mutable { run_command(*command, call); });
  } else {
    run_command(*command, call);
  }
  return true;
}

}  // namespace tobrink::shell::ipc
