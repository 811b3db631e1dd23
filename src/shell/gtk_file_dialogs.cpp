#include "shell/gtk_file_dialogs.h"

#include "shell/gobject_ptr.h"
#include "shell/main_thread.h"

#include <algorithm>
#include <cctype>
#include <future>

namespace lumaro::shell {

// The one answer of one dialog; whichever side comes first sets it.
struct DialogAnswer {
    std::promise<std::optional<std::string>> promise;
    std::once_flag once;

    void set(std::optional<std::string> value) {
        std::call_once(once, [&] { promise.set_value(std::move(value)); });
    }
};

namespace {

// Lives as long as the dialog's response handler; a dialog that goes away unanswered
// leaves the question cancelled.
struct ResponseContext {
    std::shared_ptr<DialogAnswer> answer;
    ~ResponseContext() { answer->set(std::nullopt); }
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* context = static_cast<ResponseContext*>(data);
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (name)
            chosen = std::string(name.get());
    }
    context->answer->set(std::move(chosen));
    g_object_unref(dialog);
}

} // namespace

std::string extension_pattern(std::string_view extension) {
    if (!extension.empty() && extension.front() == '.')
        extension.remove_prefix(1);
    std::string pattern = "*.";
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            pattern += '\\';
            pattern += static_cast<char>(c);
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

std::optional<std::string> GtkFileDialogs::save_file(const SaveDialogOptions& options) {
    return ask({GTK_FILE_CHOOSER_ACTION_SAVE, options});
}

std::optional<std::string> GtkFileDialogs::pick_folder() {
    return ask({GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {}});
}

void GtkFileDialogs::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& weak : waiting_)
        if (auto answer = weak.lock())
            answer->set(std::nullopt);
    waiting_.clear();
}

std::optional<std::string> GtkFileDialogs::ask(Question question) {
    auto answer = std::make_shared<DialogAnswer>();
    auto future = answer->promise.get_future();
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return std::nullopt;
        std::erase_if(waiting_, [](const auto& w) { return w.expired(); });
        waiting_.push_back(answer);
    }
    post_to_main([this, question = std::move(question), answer] { show(question, answer); });
    return future.get();
}

void GtkFileDialogs::show(const Question& question, const std::shared_ptr<DialogAnswer>& answer) {
    if (parent_() == nullptr) {
        answer->set(std::nullopt);
        return;
    }
    // The system's dialog as it comes: no owner window and no title of its own.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, nullptr, question.action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (question.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        const SaveDialogOptions& options = question.options;
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (options.start_folder)
            gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
        gtk_file_chooser_set_current_name(chooser, options.default_name.c_str());
        if (options.filter_name && !options.filter_exts.empty()) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, options.filter_name->c_str());
            for (const auto& ext : options.filter_exts)
                gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
            gtk_file_chooser_add_filter(chooser, filter);
        }
    }
    auto context = std::make_unique<ResponseContext>();
    context->answer = answer;
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_response), context.release(),
        [](gpointer data, GClosure*) {
            std::unique_ptr<ResponseContext>(static_cast<ResponseContext*>(data));
        },
        GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace lumaro::shell
