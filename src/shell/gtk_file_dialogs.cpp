#include "shell/gtk_file_dialogs.h"

#include "commands/save_dialog.h"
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
    SaveDialogOptions options;
    std::string replacing;    // the existing file a replace question is about
    bool handed_over = false; // a follow-up dialog answers instead
    ~ResponseContext() {
        if (!handed_over)
            answer->set(std::nullopt);
    }
};

void connect_response(gpointer dialog, GCallback handler,
                      std::unique_ptr<ResponseContext> context) {
    g_signal_connect_data(
        dialog, "response", handler, context.release(),
        [](gpointer data, GClosure*) {
            std::unique_ptr<ResponseContext>(static_cast<ResponseContext*>(data));
        },
        GConnectFlags(0));
}

std::string base_name(const std::string& path) {
    GCharPtr name(g_path_get_basename(path.c_str()));
    return name.get();
}

std::string dir_name(const std::string& path) {
    GCharPtr dir(g_path_get_dirname(path.c_str()));
    return dir.get();
}

void show_save_chooser(std::unique_ptr<ResponseContext> context,
                       const std::optional<std::string>& folder, const std::string& name);

std::optional<std::string> chosen_file(GtkNativeDialog* dialog, gint response) {
    if (response != GTK_RESPONSE_ACCEPT)
        return std::nullopt;
    GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (!name)
        return std::nullopt;
    return std::string(name.get());
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    static_cast<ResponseContext*>(data)->answer->set(chosen_file(dialog, response));
    g_object_unref(dialog);
}

std::unique_ptr<ResponseContext> follow_up(ResponseContext& context) {
    auto next = std::make_unique<ResponseContext>();
    next->answer = context.answer;
    next->options = context.options;
    context.handed_over = true;
    return next;
}

// After a declined replacement the save dialog comes back with the extended name, as GTK's
// own question does.
void on_replace_answer(GtkDialog* question, gint response, gpointer data) {
    auto* context = static_cast<ResponseContext*>(data);
    if (response == GTK_RESPONSE_ACCEPT)
        context->answer->set(context->replacing);
    else
        show_save_chooser(follow_up(*context), dir_name(context->replacing),
                          base_name(context->replacing));
    gtk_widget_destroy(GTK_WIDGET(question));
}

void ask_before_replacing(std::unique_ptr<ResponseContext> context, std::string path) {
    const std::string name = base_name(path);
    GtkWidget* question =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                               "“%s”已存在，要替换它吗？", name.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(question), "取消(_C)", GTK_RESPONSE_CANCEL, "替换(_R)",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
    context->replacing = std::move(path);
    connect_response(question, G_CALLBACK(on_replace_answer), std::move(context));
    gtk_widget_show_all(question);
}

// The guarded write refuses a folder or a link, so asking whether to replace one would promise
// what cannot happen; the choice goes through and the write's refusal says why.
bool write_refuses(const char* path) {
    return g_file_test(path, G_FILE_TEST_IS_DIR) || g_file_test(path, G_FILE_TEST_IS_SYMLINK);
}

// The replace question is asked here rather than by GTK: the native chooser never lets its
// caller veto the question, and the filter's extension added to a typed name changes which
// file would be replaced.
void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* context = static_cast<ResponseContext*>(data);
    std::optional<std::string> chosen = chosen_file(dialog, response);
    if (chosen) {
        std::string extended = with_default_extension(*chosen, context->options);
        if (g_file_test(extended.c_str(), G_FILE_TEST_EXISTS) && !write_refuses(extended.c_str())) {
            ask_before_replacing(follow_up(*context), std::move(extended));
            g_object_unref(dialog);
            return;
        }
        chosen = std::move(extended);
    }
    context->answer->set(std::move(chosen));
    g_object_unref(dialog);
}

void show_save_chooser(std::unique_ptr<ResponseContext> context,
                       const std::optional<std::string>& folder, const std::string& name) {
    const SaveDialogOptions& options = context->options;
    // The system's dialog as it comes: no owner window and no title of its own.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (folder)
        gtk_file_chooser_set_current_folder(chooser, folder->c_str());
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    if (options.filter_name && !options.filter_exts.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, options.filter_name->c_str());
        for (const auto& ext : options.filter_exts)
            gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    connect_response(dialog, G_CALLBACK(on_save_response), std::move(context));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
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

std::optional<std::string>
GtkFileDialogs::pick_folder(const std::optional<std::string>& title,
                            const std::optional<std::string>& start_folder) {
    return ask({GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {.start_folder = start_folder}, title});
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
    auto context = std::make_unique<ResponseContext>();
    context->answer = answer;
    context->options = question.options;
    if (question.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        // The suggested name carries the extension the answer will have.
        const SaveDialogOptions& options = question.options;
        const std::string name = options.default_name.empty()
                                     ? options.default_name
                                     : with_default_extension(options.default_name, options);
        show_save_chooser(std::move(context), options.start_folder, name);
        return;
    }
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(question.title ? question.title->c_str() : nullptr, nullptr,
                                    question.action, nullptr, nullptr);
    // Without a folder of its own the chooser would open in the program's working folder.
    if (question.options.start_folder)
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog),
                                            question.options.start_folder->c_str());
    connect_response(dialog, G_CALLBACK(on_response), std::move(context));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace lumaro::shell
