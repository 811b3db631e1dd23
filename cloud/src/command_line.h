#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cloud {

struct CommandLine {
    std::string command; // "serve" or "sms-outbox"
    std::filesystem::path data_dir;
    std::optional<int> port;
    std::optional<std::filesystem::path> config_file;
    std::optional<std::filesystem::path> test_clock_file;
    std::string phone;
};

// Parses argv; on failure returns nullopt and sets `error` to a usage line.
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args,
                                              std::string& error);
std::string usage_text();

} // namespace cloud
