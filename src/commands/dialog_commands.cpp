#include "commands/save_dialog.h"
#include "commands/shell_commands.h"
#include "platform/path_status.h"
#include "support/command_args.h"

namespace lumaro::commands {

Reply pick_save_path(CommandRequest& request, CommandEnv& env) {
    CommandArgs args(request);
    auto name = args.text("defaultName");
    if (!name)
        return std::move(name).take_error();
    // A separator in the suggested name would open the dialog in another folder, which one
    // Return would then approve.
    if (name->find_first_of("/\\") != std::string::npos)
        return fail("建议的文件名不能包含路径分隔符");
    auto filter_name = args.optional_text("filterName");
    if (!filter_name)
        return std::move(filter_name).take_error();
    auto filter_exts = args.optional_text_list("filterExts");
    if (!filter_exts)
        return std::move(filter_exts).take_error();

    std::optional<std::string> start_folder;
    if (env.paths.downloads && is_existing_folder(env.paths.downloads->string()))
        start_folder = env.paths.downloads->string();
    const auto options =
        save_dialog_options({std::move(*name), std::move(*filter_name), std::move(*filter_exts)},
                            std::move(start_folder));
    return choose_save_path(env.dialogs, approved_dirs(), options);
}

Reply pick_folder(CommandRequest& request, CommandEnv& env) {
    CommandArgs args(request);
    auto title = args.optional_text("title");
    if (!title)
        return std::move(title).take_error();
    return choose_folder(env.dialogs, approved_dirs(), *title);
}

} // namespace lumaro::commands
