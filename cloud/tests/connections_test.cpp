#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "test_server.h"

namespace cloud_test {
namespace {

using SteadyClock = std::chrono::steady_clock;

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_text(int fd, const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Sends a request line, then one header line a second, until the server hangs up or `give_up`
// passes. Returns how long the server let the connection live.
std::chrono::milliseconds trickle_headers(int port, std::chrono::seconds give_up) {
    const auto start = SteadyClock::now();
    const int fd = connect_to(port);
    if (fd < 0) {
        return std::chrono::milliseconds::zero();
    }
    bool open = send_text(
        fd, "GET /v1/config/app HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n");
    while (open && SteadyClock::now() - start < give_up) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) > 0) {
            char buffer[4096];
            open = ::recv(fd, buffer, sizeof buffer, 0) > 0;
        } else {
            open = send_text(fd, "X-Slow: 1\r\n");
        }
    }
    ::close(fd);
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
}

TEST(Connections, SlowHeaderSendersAreCutOffWhileOthersAreServed) {
    TestServer server;
    constexpr int kSlow = 20;
    constexpr auto kGiveUp = std::chrono::seconds(15);
    std::vector<std::chrono::milliseconds> lived(kSlow);
    std::vector<std::thread> slow;
    for (int i = 0; i < kSlow; ++i) {
        slow.emplace_back([&, i] {
            lived[static_cast<std::size_t>(i)] = trickle_headers(server.port(), kGiveUp);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(std::chrono::seconds(10));
    const auto asked = SteadyClock::now();
    const auto res = client.Get("/v1/config/app", {{"X-Device-Id", "web-test1"}});
    const auto waited = SteadyClock::now() - asked;
    EXPECT_TRUE(res && res->status == 200);
    EXPECT_LT(waited, std::chrono::seconds(1)) << "a normal request waits for no slow one";

    for (auto& t : slow) {
        t.join();
    }
    for (int i = 0; i < kSlow; ++i) {
        EXPECT_GT(lived[static_cast<std::size_t>(i)].count(), 0) << i;
        EXPECT_LT(lived[static_cast<std::size_t>(i)], std::chrono::seconds(6))
            << "slow connection " << i << " was not cut off";
    }
}

} // namespace
} // namespace cloud_test
