#pragma once

#include "commands/file_dialogs.h"

#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <mutex>
#include <vector>

namespace lumaro::shell {

struct DialogAnswer;

// The system's file choosers (GtkFileChooserNative), shown on the main loop while the
// calling command thread waits. A dialog that cannot be shown counts as cancelled.
class GtkFileDialogs final : public FileDialogs {
  public:
    // `window` is asked on the main thread; once it answers null (the program's window is
    // gone) no dialog is shown any more.
    explicit GtkFileDialogs(std::function<GtkWindow*()> window) : parent_(std::move(window)) {}

    std::optional<std::string> save_file(const SaveDialogOptions& options) override;
    std::optional<std::string> pick_folder(const std::optional<std::string>& title,
                                           const std::optional<std::string>& start_folder) override;

    // Cancels every open question and every later one (the program is ending).
    void close();

  private:
    struct Question {
        GtkFileChooserAction action;
        SaveDialogOptions options;
        std::optional<std::string> title;
    };
    std::optional<std::string> ask(Question question);
    void show(const Question& question, const std::shared_ptr<DialogAnswer>& answer);

    std::function<GtkWindow*()> parent_;
    std::mutex mutex_;
    bool closed_ = false;
    std::vector<std::weak_ptr<DialogAnswer>> waiting_;
};

// A glob that matches the extension in any letter case ("mp3" -> "*.[mM][pP]3").
std::string extension_pattern(std::string_view extension);

} // namespace lumaro::shell
