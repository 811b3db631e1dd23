/*
 * Turns a page's request into dialog options, shows the dialogs and records the folder of a choice
 * as approved. The save path is first made valid text, then gets its extension, and only then is
 * its parent taken, so the approved folder and the returned path come from the same string. A
 * cancel returns before anything is recorded.
 */
#include "commands/save_dialog.h"

#include "commands/save_path_parts.h"
#include "support/text_checks.h"

namespace lumaro {

SaveDialogOptions save_dialog_options(const SaveDialogRequest& request,
                                      std::optional<std::string> start_folder) {
    SaveDialogOptions options;
    options.default_name = request.default_name;
    options.start_folder = std::move(start_folder);
    // An empty label still counts, since only its presence is tested.
    if (request.filter_name && request.filter_exts && !request.filter_exts->empty()) {
        options.filter_name = request.filter_name;
        options.filter_exts = *request.filter_exts;
    }
    return options;
}

std::string with_default_extension(std::string chosen, const SaveDialogOptions& options) {
    if (!options.filter_name || options.filter_exts.empty())
        return chosen;
    const auto name = split_save_path(chosen).name;
    // Searching from index 1 skips a leading dot: "song.wav" stays as it is, while ".notes"
    // becomes ".notes.mp3" when mp3 comes first.
    if (!name || name->find('.', 1) != std::string::npos)
        return chosen;
    return chosen + "." + options.filter_exts.front();
}

Json choose_save_path(FileDialogs& dialogs, ApprovedDirQueue& approved,
                      const SaveDialogOptions& options) {
    const auto chosen = dialogs.save_file(options);
    if (!chosen)
        return nullptr;
    std::string path = with_default_extension(lossy_utf8(*chosen), options);
    if (auto parent = split_save_path(path).parent)
        approved.remember(std::move(*parent));
    return path;
}

Json choose_folder(FileDialogs& dialogs, ApprovedDirQueue& approved,
                   const std::optional<std::string>& title,
                   const std::optional<std::string>& start_folder) {
    const auto chosen = dialogs.pick_folder(title, start_folder);
    if (!chosen)
        return nullptr;
    std::string folder = lossy_utf8(*chosen);
    approved.remember(folder);
    return folder;
}

} // namespace lumaro
