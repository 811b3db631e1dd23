/*
 * Drives one loopback TCP connection by hand and collects what arrives in a single buffer. The
 * reading methods append to that buffer and the status methods parse it from its start, so an
 * object suits one request and its reply. Once a read reports the end or an error, `ended_` stays
 * set and later waits return at once with what was collected.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cloud_test {

using SteadyClock = std::chrono::steady_clock;

RawClient::RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close();
    }
}

RawClient::~RawClient() {
    close();
}

void RawClient::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Resetting the descriptor makes a second close harmless, as when the destructor follows
        // an explicit one.
        fd_ = -1;
    }
}

bool RawClient::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to
        // a closed connection into an error instead of a signal that would end the test process.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

// Returns everything collected so far, not just the new bytes. Once a head is in the buffer, each
// call makes at most one read of up to 16 KiB, so a long body needs repeated calls.
std::string RawClient::receive(std::chrono::milliseconds wait) {
    const auto until = SteadyClock::now() + wait;
    while (fd_ >= 0 && !ended_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[16 * 1024];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ended_ = true;
            break;
        }
        received_.append(buffer, static_cast<std::size_t>(n));
        if (received_.find("\r\n\r\n") != std::string::npos) {
            break;
        }
    }
    return received_;
}

std::optional<int> RawClient::reply_status(std::chrono::milliseconds wait) {
    const auto until = SteadyClock::now() + wait;
    while (received_.find("\r\n\r\n") == std::string::npos && !ended_ &&
           SteadyClock::now() < until) {
        receive(std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()));
    }
    if (!received_.starts_with("HTTP/1.1 ") || received_.size() < 12) {
        return std::nullopt;
    }
    // "HTTP/1.1 " takes 9 characters, so the status is at positions 9 to 11 and 12 characters are
    // needed.
    return std::stoi(received_.substr(9, 3));
}

bool RawClient::closed_by_server() {
    if (fd_ < 0 || ended_) {
        return true;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        // Zero bytes means an orderly end, while EAGAIN only means nothing is waiting. Data that
        // was read is kept, and the connection then counts as open until a later call.
        ended_ = n == 0 || (n < 0 && errno != EAGAIN);
    }
    return ended_;
}

namespace {

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// Gives the offset of the first byte after any interim replies. Each is 25 bytes long, so after
// one of them the final status is at 25 + 9 = 34.
std::size_t after_continues(const std::string& received) {
    std::size_t from = 0;
    while (received.compare(from, kContinue.size(), kContinue) == 0) {
        from += kContinue.size();
    }
    return from;
}

} // namespace

bool RawClient::asked_for_body(std::chrono::milliseconds wait) {
    const auto until = SteadyClock::now() + wait;
    do {
        receive(std::chrono::milliseconds(5));
    } while (!received_.starts_with(kContinue) && !ended_ && SteadyClock::now() < until);
    return received_.starts_with(kContinue);
}

std::optional<int> RawClient::final_status(std::chrono::milliseconds wait) {
    const auto until = SteadyClock::now() + wait;
    const auto complete = [&] {
        return received_.find("\r\n\r\n", after_continues(received_)) != std::string::npos;
    };
    while (!complete() && !ended_ && SteadyClock::now() < until) {
        receive(std::chrono::milliseconds(20));
    }
    const std::size_t from = after_continues(received_);
    if (received_.compare(from, 9, "HTTP/1.1 ") != 0 || received_.size() < from + 12) {
        return std::nullopt;
    }
    return std::stoi(received_.substr(from + 9, 3));
}

// Each line in `extra` must bring its own line ending; the last one added here closes the head.
std::string request_head(int port, const std::string& method, const std::string& path,
                         const std::string& extra) {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
           extra + "\r\n";
}

} // namespace cloud_test
