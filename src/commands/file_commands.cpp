/*
 * Answers the file commands with not_available after checking their arguments, without showing a
 * dialog or touching a file. Some of these functions are also defined in dialog_commands.cpp and
 * downloads_command.cpp with the same signatures, so one program can link one definition of each,
 * not both.
 */
#include "commands/shell_commands.h"

#include "support/command_args.h"
#include "support/not_available.h"

namespace lumaro::commands {

Reply pick_save_path(CommandRequest& request, CommandEnv&) {
    CommandArgs args(request);
    // The value is dropped; it is read so that a bad argument is reported before not_available, in
    // the order the arguments are read.
    if (auto name = args.text("defaultName"); !name)
        return std::move(name).take_error();
    if (auto filter = args.optional_text("filterName"); !filter)
        return std::move(filter).take_error();
    if (auto exts = args.optional_text_list("filterExts"); !exts)
        return std::move(exts).take_error();
    return not_available(request.name);
}

// No argument is read, so the reply is the same whatever title was sent.
Reply pick_folder(CommandRequest& request, CommandEnv&) {
    return not_available(request.name);
}

Reply write_file_at(CommandRequest& request, CommandEnv&) {
    CommandArgs args(request);
    if (auto path = args.text("path"); !path)
        return std::move(path).take_error();
    if (auto data = args.bytes("data"); !data)
        return std::move(data).take_error();
    return not_available(request.name);
}

Reply save_to_downloads(CommandRequest& request, CommandEnv&) {
    CommandArgs args(request);
    if (auto name = args.text("name"); !name)
        return std::move(name).take_error();
    if (auto data = args.bytes("data"); !data)
        return std::move(data).take_error();
    return not_available(request.name);
}

Reply reveal_in_finder(CommandRequest& request, CommandEnv&) {
    CommandArgs args(request);
    if (auto path = args.text("path"); !path)
        return std::move(path).take_error();
    return not_available(request.name);
}

} // namespace lumaro::commands
