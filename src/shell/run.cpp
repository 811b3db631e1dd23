/*
 * Starts the program: run gathers options, paths, state, a setup step and the command handler in a
 * builder, turns that into an app and enters its loop. A failure while managing state or building
 * ends the process through fatal, while a failed setup step comes back as the app's return value.
 */
#include "shell/run.h"

#include "app/app_context.h"
#include "app/command_dispatch.h"
#include "commands/app_info.h"
#include "commands/unfinished_writes.h"
#include "platform/folders.h"
#include "recorder/recorder_state.h"
#include "shell/app_builder.h"
#include "shell/context_thread.h"
#include "shell/link_opener.h"
#include "shell/main_thread.h"
#include "shell/shell_app.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumaro {

namespace {

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(shell::kStartFailed);
}

ApplicationContext make_context(const AppPaths& paths) {
    return generated_context(paths);
}

} // namespace

int run(int argc, char** argv) {
    shell::mark_main_thread();
    auto builder = shell::AppBuilder::with_defaults(shell::parse_options(argc, argv),
                                                    resolve_app_paths(kIdentifier));
    builder.plugin(shell::link_opener_plugin());
    // ShellApp::create refuses a builder that lacks this state.
    if (auto managed = builder.manage(std::make_unique<RecorderState>()); !managed)
        fatal(managed.error());
    // Temporary files that an export cut short by an earlier end left in the host's folders.
    builder.setup([paths = builder.paths()] {
        sweep_unfinished_writes(paths);
        return Result<void>{};
    });
    builder.invoke_handler(handle_command);

    // Has to finish before the builder is moved below, as the lambda reads its paths by reference.
    ApplicationContext context =
        shell::build_on_context_thread([&] { return make_context(builder.paths()); });

    auto app = std::move(builder).build(std::move(context));
    if (!app)
        fatal(std::string("error while running ") + kProductName + ": " + app.error());
    return (*app)->run();
}

} // namespace lumaro
