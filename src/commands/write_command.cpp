/*
 * Handles a command that writes bytes to a path, either creating a new file only or replacing what
 * stands there. The first argument or write that fails ends it, and that error becomes the reply.
 */
#include "commands/guarded_write.h"
#include "commands/shell_commands.h"
#include "commands/unfinished_writes.h"
#include "support/command_args.h"

namespace lumaro::commands {

Reply write_file_at(CommandRequest& request, CommandEnv& env) {
    CommandArgs args(request);
    auto path = args.text("path");
    if (!path)
        return std::move(path).take_error();
    auto data = args.bytes("data");
    if (!data)
        return std::move(data).take_error();
    auto create_new = args.optional_bool("createNew");
    if (!create_new)
        return std::move(create_new).take_error();
    // Asked to create only, the reply says whether the file was made or the name was taken.
    if (create_new->value_or(false)) {
        auto created = guarded_create(approved_dirs(), *path, *data);
        if (!created)
            return std::move(created).take_error();
        return Json(*created == NewFile::created);
    }
    // Needs a name to live until the function returns: the note must stand before the write starts
    // and go after it ends, on failure too.
    const UnfinishedWrite noted(env.paths, *path);
    if (auto written = guarded_write(approved_dirs(), *path, *data); !written)
        return std::move(written).take_error();
    return reply_null();
}

} // namespace lumaro::commands
