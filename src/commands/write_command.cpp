#include "commands/guarded_write.h"
#include "commands/shell_commands.h"
#include "support/command_args.h"

namespace lumaro::commands {

Reply write_file_at(CommandRequest& request, CommandEnv&) {
    CommandArgs args(request);
    auto path = args.text("path");
    if (!path)
        return std::move(path).take_error();
    auto data = args.bytes("data");
    if (!data)
        return std::move(data).take_error();
    if (auto written = guarded_write(approved_dirs(), *path, *data); !written)
        return std::move(written).take_error();
    return reply_null();
}

} // namespace lumaro::commands
