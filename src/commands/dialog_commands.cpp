/*
 * Answers the two dialog commands: arguments are read first, then a start folder is worked out,
 * the dialog is shown, and its Json result is the reply. A string result means a path was chosen,
 * and its folder is then stored in env.last_folders, where the next dialog of the same kind looks
 * first. Both commands pass approved_dirs() to the chooser.
 */
#include "commands/dialog_start.h"
#include "commands/save_dialog.h"
#include "commands/save_path_parts.h"
#include "commands/shell_commands.h"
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

    // Taken before filter_exts is moved into the options below; afterwards the list could be
    // empty.
    const std::string kind = save_kind(*filter_exts);
    const auto options =
        save_dialog_options({std::move(*name), std::move(*filter_name), std::move(*filter_exts)},
                            dialog_start_folder(kind, *env.last_folders, env.paths));
    Json chosen = choose_save_path(env.dialogs, approved_dirs(), options);
    // Any other result leaves the last folder as it was, and so does a chosen path without a
    // parent.
    if (chosen.is_string())
        if (auto parent = split_save_path(chosen.get<std::string>()).parent)
            env.last_folders->remember(kind, std::move(*parent));
    return chosen;
}

Reply pick_folder(CommandRequest& request, CommandEnv& env) {
    CommandArgs args(request);
    auto title = args.optional_text("title");
    if (!title)
        return std::move(title).take_error();
    Json chosen = choose_folder(env.dialogs, approved_dirs(), *title,
                                dialog_start_folder(kFolderKind, *env.last_folders, env.paths));
    if (chosen.is_string())
        env.last_folders->remember(kFolderKind, chosen.get<std::string>());
    return chosen;
}

} // namespace lumaro::commands
