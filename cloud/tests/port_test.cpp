#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "polling.h"
#include "test_server.h"

extern char** environ;

namespace {

// Runs a second service on `port` and returns its exit status, or -1 when it was still running
// after `limit` (it then served on a port that was not its own, and is stopped).
int second_service_exit(int port, const std::filesystem::path& data,
                        std::chrono::milliseconds limit) {
    std::vector<std::string> args = {LUMARO_CLOUD_BINARY, "serve",  "--data",
                                     data.string(),       "--port", std::to_string(port)};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -2;
    int status = 0;
    if (cloud_test::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit))
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

} // namespace

TEST(Port, ASecondServiceOnATakenPortRefusesToStart) {
    cloud_test::TestServer first;
    const auto data =
        std::filesystem::temp_directory_path() / ("lumaro-port-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(data);
    const int exit_status = second_service_exit(first.port(), data, std::chrono::seconds(30));
    std::filesystem::remove_all(data);
    EXPECT_EQ(exit_status, 1);
    EXPECT_EQ(cloud_test::get(first, "/v1/config/app").status, 200);
}
