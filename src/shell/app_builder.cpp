/*
 * Gathers the parts of the shell and hands them to ShellApp::create. with_defaults gives the
 * builder a new run key, the chained setters add to it, and build consumes it. A command handler
 * must be installed before build, while the setup hook may be left at its default.
 */
#include "shell/app_builder.h"

#include "shell/shell_app.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/random.h>

namespace lumaro::shell {

ShellOptions parse_options(int argc, char** argv) {
    ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--automation")
            options.automation = true;
        else
            std::fprintf(stderr, "ignoring unknown option %s\n", argv[i]);
    }
    return options;
}

std::string random_run_key() {
    unsigned char bytes[32];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        // May deliver fewer bytes than asked for, so the loop goes on from where the last call
        // stopped.
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got > 0) {
            filled += static_cast<size_t>(got);
        } else if (errno != EINTR) {
            // There is no weaker source to fall back on: without a key the process ends.
            std::perror("unable to make the run key");
            std::exit(101);
        }
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        // High half first, so 0xAF becomes "af" and 32 bytes make 64 characters.
        key += digits[b >> 4];
        key += digits[b & 15];
    }
    return key;
}

AppBuilder AppBuilder::with_defaults(ShellOptions options, AppPaths paths) {
    return AppBuilder(options, std::move(paths), random_run_key());
}

AppBuilder& AppBuilder::plugin(Plugin plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
    handler_ = handler;
    return *this;
}

Result<std::unique_ptr<ShellApp>> AppBuilder::build(ApplicationContext context) && {
    if (handler_ == nullptr)
        return fail("no command handler installed");
    // Unlike gtk_init, this returns false when no display opens, so the caller gets an error and
    // the process lives on.
    if (!gtk_init_check(nullptr, nullptr))
        return fail("failed to initialise GTK: cannot open the display");
    return ShellApp::create(std::move(*this), std::move(context));
}

} // namespace lumaro::shell
