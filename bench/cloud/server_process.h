/*
 * Picks a loopback port from the kernel, runs a server child on a given port and reduces samples
 * to percentiles. The ServerProcess constructor returns once the child is spawned, not once it
 * listens, so callers must wait for it to answer. Memory has to be read while the object lives,
 * since its destructor stops and reaps the child.
 */
#pragma once

// What the cloud benchmarks share: a free loopback port, a lumaro-cloud process that ends with
// its scope, and percentiles.
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace cloud_bench {

// Port 0 in addr makes bind choose an unused port, which getsockname writes back. Closing the
// socket lets the server bind that number itself.
inline int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

class ServerProcess {
  public:
    ServerProcess(const std::string& binary, const std::filesystem::path& data,
                  const std::filesystem::path& settings, const std::filesystem::path& log,
                  int port) {
        std::vector<std::string> args = {binary,        "serve",          "--data",
                                         data.string(), "--port",         std::to_string(port),
                                         "--config",    settings.string()};
        // These pointers reach into the strings of args, which must stay unchanged until the
        // spawn.
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only stderr goes to the log, emptied at each start; stdout is inherited.
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ServerProcess() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would signal and reap the same pid twice.
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Peak resident memory so far, in MB.
    double peak_mb() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.starts_with("VmHWM:")) {
                // The kernel reports kB, so 204800 gives 200; stod skips the padding and stops at
                // the unit.
                return std::stod(line.substr(6)) / 1024.0;
            }
        }
        return 0;
    }

  private:
    pid_t pid_ = -1;
};

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // p is a fraction from 0 to 1, and the rank rounds down without interpolation: ten values at
    // 0.95 give 8.55, so index 8, the second largest.
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

} // namespace cloud_bench
