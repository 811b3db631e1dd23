/*
 * Reads the name, then the bytes, and replies with the path that save_to_downloads_folder wrote.
 */
#include "commands/downloads_save.h"
#include "commands/shell_commands.h"
#include "support/command_args.h"

namespace lumaro::commands {

Reply save_to_downloads(CommandRequest& request, CommandEnv& env) {
    CommandArgs args(request);
    auto name = args.text("name");
    if (!name)
        return std::move(name).take_error();
    auto data = args.bytes("data");
    if (!data)
        return std::move(data).take_error();
    // An unknown Downloads folder is passed on empty and not refused here, so that empty data or a
    // bad name is reported first.
    std::optional<std::string> downloads;
    if (env.paths.downloads)
        downloads = env.paths.downloads->string();
    auto saved = save_to_downloads_folder(downloads, *name, *data);
    if (!saved)
        return std::move(saved).take_error();
    return Json(std::move(*saved));
}

} // namespace lumaro::commands
