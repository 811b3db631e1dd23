/*
 * Declares audio command handlers with one shared signature: each gets the request and environment
 * by mutable reference and answers with a Reply.
 */
#pragma once

#include "support/command.h"
#include "support/command_env.h"

namespace lumaro::commands {

Reply decode_audio(CommandRequest& request, CommandEnv& env);
Reply decode_waveform(CommandRequest& request, CommandEnv& env);
Reply clear_decode_cache(CommandRequest& request, CommandEnv& env);
Reply transcode_audio(CommandRequest& request, CommandEnv& env);
Reply ffmpeg_info(CommandRequest& request, CommandEnv& env);
Reply clear_transcode_cache(CommandRequest& request, CommandEnv& env);

} // namespace lumaro::commands
