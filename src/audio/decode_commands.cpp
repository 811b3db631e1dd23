#include "audio/audio_commands.h"

#include "support/command_args.h"
#include "support/not_available.h"

namespace lumaro::commands {

Reply decode_audio(CommandRequest& request, CommandEnv&) {
    CommandArgs args(request);
    if (auto data = args.bytes("data"); !data)
        return std::move(data).take_error();
    return not_available(request.name);
}

Reply decode_waveform(CommandRequest& request, CommandEnv&) {
    CommandArgs args(request);
    if (auto data = args.bytes("data"); !data)
        return std::move(data).take_error();
    if (auto width = args.unsigned_size("width"); !width)
        return std::move(width).take_error();
    return not_available(request.name);
}

Reply clear_decode_cache(CommandRequest& request, CommandEnv&) {
    return not_available(request.name);
}

} // namespace lumaro::commands
