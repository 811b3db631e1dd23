#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumaro {

struct SaveDialogOptions {
    std::string default_name;
    std::optional<std::string> start_folder;
    // Shown only when both a name and at least one extension are given.
    std::optional<std::string> filter_name;
    std::vector<std::string> filter_exts;
};

// The system's file dialogs. Called from the command thread; each call blocks until the
// user answers. nullopt is a cancel (also when the dialog cannot be shown).
class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    virtual std::optional<std::string> save_file(const SaveDialogOptions& options) = 0;
    // `title` says what the folder is asked for (without one the system's own title shows); the
    // dialog opens in `start_folder` when given.
    virtual std::optional<std::string>
    pick_folder(const std::optional<std::string>& title,
                const std::optional<std::string>& start_folder) = 0;
};

} // namespace lumaro
