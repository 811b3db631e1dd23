#include "shell/run.h"

#include "app/app_context.h"
#include "app/command_dispatch.h"
#include "commands/app_info.h"
#include "platform/folders.h"
#include "recorder/recorder_state.h"
#include "shell/app_builder.h"
#include "shell/link_opener.h"
#include "shell/main_thread.h"
#include "shell/shell_app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <pthread.h>
#include <string>

namespace lumaro {

namespace {

constexpr int kStartFailed = 101;
constexpr size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(kStartFailed);
}

ApplicationContext make_context(const AppPaths& paths) {
    return generated_context(paths);
}

struct ContextJob {
    const AppPaths* paths;
    std::optional<ApplicationContext> context;
};

void* generate_context(void* data) {
    pthread_setname_np(pthread_self(), "gen-app-context");
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->context.emplace(make_context(*job->paths));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "creating the generated application context panicked: %s\n", e.what());
        std::_Exit(kStartFailed);
    } catch (...) {
        std::fputs("creating the generated application context panicked\n", stderr);
        std::_Exit(kStartFailed);
    }
    return nullptr;
}

// The context is built on a thread of its own with a large stack; the main thread waits.
ApplicationContext context_on_own_thread(const AppPaths& paths) {
    ContextJob job{&paths, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int rc = pthread_attr_setstacksize(&attributes, kContextStack);
    pthread_t thread{};
    if (rc == 0)
        rc = pthread_create(&thread, &attributes, generate_context, &job);
    pthread_attr_destroy(&attributes);
    if (rc != 0)
        fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_join(thread, nullptr);
    return std::move(*job.context);
}

} // namespace

int run(int argc, char** argv) {
    shell::mark_main_thread();
    auto builder = shell::AppBuilder::with_defaults(shell::parse_options(argc, argv),
                                                    resolve_app_paths(kIdentifier));
    builder.plugin(shell::link_opener_plugin());
    if (auto managed = builder.manage(std::make_unique<RecorderState>()); !managed)
        fatal(managed.error());
    builder.setup([] { return Result<void>{}; });
    builder.invoke_handler(handle_command);

    ApplicationContext context = context_on_own_thread(builder.paths());

    auto app = std::move(builder).build(std::move(context));
    if (!app)
        fatal(std::string("error while running ") + kProductName + ": " + app.error());
    return (*app)->run();
}

} // namespace lumaro
