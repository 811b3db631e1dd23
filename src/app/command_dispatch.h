#pragma once

#include "support/command.h"
#include "support/command_env.h"

#include <optional>
#include <string_view>

namespace lumaro {

using CommandBody = Reply (*)(CommandRequest&, CommandEnv&);

struct CommandEntry {
    std::string_view name;
    CommandBody body;
    bool on_worker; // runs on the worker pool instead of the command thread
};

// The entry whose name equals `name` byte for byte, if any.
const CommandEntry* find_command(std::string_view name);

// Hands the request to its body and returns true, or returns false (leaving `reply`
// uncalled) when the name is not a command of the program.
bool command_dispatch(CommandRequest&& request, CommandEnv& env, ReplySlot& reply);

// command_dispatch, answering an unknown name with the shell's "Command {} not found".
void handle_command(CommandRequest&& request, CommandEnv& env, ReplySlot reply);

} // namespace lumaro
