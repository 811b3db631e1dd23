#pragma once

#include "commands/approved_dir_queue.h"
#include "commands/file_dialogs.h"
#include "support/command.h"

#include <optional>
#include <string>
#include <vector>

namespace lumaro {

// What the page asks of a save dialog.
struct SaveDialogRequest {
    std::string default_name;
    std::optional<std::string> filter_name;
    std::optional<std::vector<std::string>> filter_exts;
};

// The dialog's options: the name box holds the default name unchanged, the start folder is
// `start_folder` when given, and there is one filter only when it has both a label and at
// least one extension.
SaveDialogOptions save_dialog_options(const SaveDialogRequest& request,
                                      std::optional<std::string> start_folder);

// The chosen path with the filter's first extension appended when the user typed a name
// without any (a leading dot alone, as in ".notes", is no extension).
std::string with_default_extension(std::string chosen, const SaveDialogOptions& options);

// Shows the save dialog and approves the chosen file's folder. Null on cancel.
Json choose_save_path(FileDialogs& dialogs, ApprovedDirQueue& approved,
                      const SaveDialogOptions& options);

// Shows the folder dialog, titled `title` and opened in `start_folder` when given, and approves
// the chosen folder. Null on cancel.
Json choose_folder(FileDialogs& dialogs, ApprovedDirQueue& approved,
                   const std::optional<std::string>& title = std::nullopt,
                   const std::optional<std::string>& start_folder = std::nullopt);

} // namespace lumaro
