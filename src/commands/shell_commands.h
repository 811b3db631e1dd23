/*
 * Declares command bodies that share one signature, so a caller such as the dialog tests can take
 * any of them as a plain function pointer.
 */
#pragma once

#include "support/command.h"
#include "support/command_env.h"

namespace lumaro::commands {

Reply get_app_info(CommandRequest& request, CommandEnv& env);
Reply hardware_id(CommandRequest& request, CommandEnv& env);
Reply pick_save_path(CommandRequest& request, CommandEnv& env);
Reply pick_folder(CommandRequest& request, CommandEnv& env);
Reply write_file_at(CommandRequest& request, CommandEnv& env);
Reply save_to_downloads(CommandRequest& request, CommandEnv& env);
Reply reveal_in_finder(CommandRequest& request, CommandEnv& env);

} // namespace lumaro::commands
