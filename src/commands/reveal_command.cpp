/*
 * Checks in order that a text argument named path was given and that it exists, then shows it;
 * each failed step returns its own error, and success replies null.
 */
#include "commands/shell_commands.h"
#include "platform/path_status.h"
#include "platform/reveal_file.h"
#include "support/command_args.h"

namespace lumaro::commands {

Reply reveal_in_finder(CommandRequest& request, CommandEnv&) {
    CommandArgs args(request);
    auto path = args.text("path");
    if (!path)
        return std::move(path).take_error();
    if (!path_exists(*path))
        return fail("文件不存在");
    if (auto shown = reveal_file(*path); !shown)
        return fail("打开资源管理器失败: " + shown.error());
    return reply_null();
}

} // namespace lumaro::commands
