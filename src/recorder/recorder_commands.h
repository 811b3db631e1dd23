#pragma once

#include "support/command.h"
#include "support/command_env.h"

namespace lumaro::commands {

Reply list_input_devices(CommandRequest& request, CommandEnv& env);
Reply start_recording(CommandRequest& request, CommandEnv& env);
Reply pause_recording(CommandRequest& request, CommandEnv& env);
Reply resume_recording(CommandRequest& request, CommandEnv& env);
Reply rec_status(CommandRequest& request, CommandEnv& env);
Reply stop_recording(CommandRequest& request, CommandEnv& env);
Reply get_recordings_dir(CommandRequest& request, CommandEnv& env);
Reply recordings_free_space(CommandRequest& request, CommandEnv& env);
// Every segment file but the open recording's, each header first brought up to the samples on
// disk, so the page can list as a take what a crash left unlisted.
Reply recover_takes(CommandRequest& request, CommandEnv& env);
Reply delete_take_files(CommandRequest& request, CommandEnv& env);
// Runs on a worker: it copies the whole take.
Reply export_recording(CommandRequest& request, CommandEnv& env);

} // namespace lumaro::commands
