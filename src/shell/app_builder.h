#pragma once

#include "app/app_context.h"
#include "shell/ipc_scheme.h"
#include "shell/managed_state.h"
#include "support/app_paths.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumaro::shell {

class ShellApp;

struct ShellOptions {
    bool automation = false; // driven by WebKitWebDriver
};

// The program's one option, "--automation"; anything else is reported and ignored.
ShellOptions parse_options(int argc, char** argv);

// A plugin: page scripts of its own and commands reached as "plugin:<name>|<command>".
struct Plugin {
    std::string name;
    std::string page_script;
    std::function<Reply(std::string_view command, CommandRequest& request)> handle;
};

using SetupHook = std::function<Result<void>()>;

// Collects what the application is built from: the run key, plugins, managed state, the
// setup hook and the command handler.
class AppBuilder {
  public:
    // The shell's defaults: a fresh random key for this run and the folders of the process.
    static AppBuilder with_defaults(ShellOptions options, AppPaths paths);

    AppBuilder& plugin(Plugin plugin);
    template <class T> Result<void> manage(std::unique_ptr<T> object) {
        return state_.manage(std::move(object));
    }
    AppBuilder& setup(SetupHook hook);
    AppBuilder& invoke_handler(CommandHandler handler);

    const AppPaths& paths() const { return paths_; }

    // Builds the window and everything behind it; GTK must be able to open a display.
    Result<std::unique_ptr<ShellApp>> build(ApplicationContext context) &&;

  private:
    friend class ShellApp;
    AppBuilder(ShellOptions options, AppPaths paths, std::string key)
        : options_(options), paths_(std::move(paths)), key_(std::move(key)) {}

    ShellOptions options_;
    AppPaths paths_;
    std::string key_;
    std::vector<Plugin> plugins_;
    ManagedState state_;
    SetupHook setup_ = [] { return Result<void>{}; };
    CommandHandler handler_ = nullptr;
};

// A random key for this run of the process.
std::string random_run_key();

} // namespace lumaro::shell
