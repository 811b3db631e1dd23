/*
 * Turns a command name into a call: the name is looked up in one constant table, and the matching
 * body either runs at once on the calling thread or is posted to the workers. Control enters at
 * handle_command, which answers with an error when the lookup fails. On both routes the body's
 * result goes into the reply slot, so a posted command may answer after handle_command has
 * returned.
 */
#include "app/command_dispatch.h"

#include "audio/audio_commands.h"
#include "commands/shell_commands.h"
#include "recorder/recorder_commands.h"
#include "support/services.h"

#include <array>
#include <memory>

namespace lumaro {

namespace {

using namespace commands;

// The array size has to match the rows: a larger one would still compile and leave trailing
// entries with a null body.
constexpr std::array<CommandEntry, 24> kCommands = {{
    {"get_app_info", get_app_info, false},
    {"hardware_id", hardware_id, false},
    {"pick_save_path", pick_save_path, false},
    {"pick_folder", pick_folder, false},
    {"write_file_at", write_file_at, true},
    {"save_to_downloads", save_to_downloads, false},
    {"reveal_in_finder", reveal_in_finder, false},
    {"list_input_devices", list_input_devices, false},
    {"start_recording", start_recording, false},
    {"pause_recording", pause_recording, false},
    {"resume_recording", resume_recording, false},
    {"rec_status", rec_status, false},
    {"stop_recording", stop_recording, false},
    {"get_recordings_dir", get_recordings_dir, false},
    {"recordings_free_space", recordings_free_space, false},
    {"recover_takes", recover_takes, false},
    {"delete_take_files", delete_take_files, false},
    {"export_recording", export_recording, true},
    {"decode_audio", decode_audio, false},
    {"decode_waveform", decode_waveform, false},
    {"clear_decode_cache", clear_decode_cache, false},
    {"transcode_audio", transcode_audio, true},
    {"clear_transcode_cache", clear_transcode_cache, false},
    {"ffmpeg_info", ffmpeg_info, false},
}};

} // namespace

const CommandEntry* find_command(std::string_view name) {
    for (const auto& entry : kCommands)
        if (entry.name.size() == name.size() && entry.name == name)
            return &entry;
    return nullptr;
}

bool command_dispatch(CommandRequest&& request, CommandEnv& env, ReplySlot& reply) {
    const CommandEntry* entry = find_command(request.name);
    if (entry == nullptr)
        return false;
    if (entry->on_worker) {
        // Held by pointer because the lambda's captures are const while a body takes a mutable
        // request. `env` is captured by reference, so it must outlive the posted job.
        auto shared = std::make_shared<CommandRequest>(std::move(request));
        env.workers.post([shared, &env, body = entry->body, reply = std::move(reply)]() {
            reply(body(*shared, env));
        });
        return true;
    }
    reply(entry->body(request, env));
    return true;
}

void handle_command(CommandRequest&& request, CommandEnv& env, ReplySlot reply) {
    const std::string name = request.name;
    // On a false return the slot has not been moved from, so it can still be called here.
    if (!command_dispatch(std::move(request), env, reply))
        reply(fail("Command " + name + " not found"));
}

} // namespace lumaro
