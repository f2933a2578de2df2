// The one door from the pages to the core: matches the command name exactly,
// obtains the parameters and runs the handler in place or as a task; every call is
// answered exactly once. Names are grouped by length so one call compares only the
// few names of its own length.
#pragma once
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/ipc/command.hpp"

namespace tobrink::shell::ipc {

class CommandTable {
 public:
  // A second command of one name is a programming error.
  void add(Command command);
  void add_all(std::vector<Command> commands);
  const Command* find(std::string_view name) const;
  // Marks commands that only read. Such a command is delivered beside other calls
  // and reads through dbHandle's reader, so a long write never holds it up; it takes
  // no managed state but dbHandle, so it can never wait for another lock while it
  // holds the reader. A name not in the table, or a command taking other state, is
  // a programming error.
  void mark_read_only(std::span<const std::string_view> names);
  // Whether the named command may run beside other calls.
  bool is_read_only(std::string_view name) const;
  const std::vector<Command>& commands() const { return commands_; }

 private:
  std::vector<Command> commands_;
  std::unordered_map<std::size_t, std::vector<std::size_t>> by_length_;
};

// true when the name is a command (answered now or later); false leaves the call
// unanswered for the framework to reject.
bool dispatch_command(const CommandTable& table, platform::framework::InvokeCall call);

}  // namespace tobrink::shell::ipc
