/*
 * Turns the argument list into a CommandLine, or into an error text. The first argument must name
 * the command, because the options accepted afterwards depend on it. The data directory starts
 * from a default taken from the environment and is replaced by --data.
 */
#include "command_line.h"

#include <charconv>
#include <cstdlib>

namespace cloud {

namespace {

// An empty XDG_DATA_HOME counts as unset. Without HOME the path is relative to the working
// directory.
std::filesystem::path default_data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return std::filesystem::path(xdg) / "lumaro-cloud";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".local" / "share" / "lumaro-cloud";
}

} // namespace

std::string usage_text() {
    return "usage: lumaro-cloud serve [--data DIR] [--port N] [--config FILE]\n"
           "       lumaro-cloud sms-outbox [--data DIR] PHONE\n";
}

std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args,
                                              std::string& error) {
    if (args.empty() || (args[0] != "serve" && args[0] != "sms-outbox")) {
        error = "expected a command";
        return std::nullopt;
    }
    CommandLine cl;
    cl.command = args[0];
    cl.data_dir = default_data_dir();
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An option that comes last without its value matches no branch that needs one and ends as
        // an unexpected argument.
        const bool has_value = i + 1 < args.size();
        if (arg == "--data" && has_value) {
            cl.data_dir = args[++i];
        } else if (arg == "--port" && has_value && cl.command == "serve") {
            int port = 0;
            const std::string& text = args[++i];
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
            // The whole text must be a number: "8080x" parses as 8080 but stops before the end, so
            // it is refused.
            if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
                error = "invalid port " + text;
                return std::nullopt;
            }
            cl.port = port;
        } else if (arg == "--config" && has_value && cl.command == "serve") {
            cl.config_file = args[++i];
        } else if (arg == "--test-clock-file" && has_value) {
            cl.test_clock_file = args[++i];
        } else if (cl.command == "sms-outbox" && cl.phone.empty() && !arg.starts_with("--")) {
            // Only the first plain argument is the phone; a second one finds it filled and is
            // refused.
            cl.phone = arg;
        } else {
            error = "unexpected argument " + arg;
            return std::nullopt;
        }
    }
    if (cl.command == "sms-outbox" && cl.phone.empty()) {
        error = "sms-outbox needs a phone number";
        return std::nullopt;
    }
    return cl;
}

} // namespace cloud
