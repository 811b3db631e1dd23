#include "http_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace cloud {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kStopCheckInterval{100};
constexpr std::size_t kReadBufferSize = 16 * 1024;

void address_of(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    auto* raw = reinterpret_cast<sockaddr*>(&addr);
    if ((peer ? ::getpeername(fd, raw, &len) : ::getsockname(fd, raw, &len)) != 0) {
        return;
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

// A socket stream whose reads also stop at a deadline, while one is set.
class DeadlineStream final : public httplib::Stream {
  public:
    DeadlineStream(int fd, milliseconds read_timeout, milliseconds write_timeout)
        : fd_(fd), read_timeout_(read_timeout), write_timeout_(write_timeout),
          buffer_(kReadBufferSize) {}

    void set_deadline(SteadyClock::time_point at) { deadline_ = at; }
    void clear_deadline() { deadline_.reset(); }

    bool has_buffered() const { return offset_ < filled_; }

    bool is_readable() const override { return has_buffered() || wait_for(POLLIN, read_timeout_); }
    bool is_writable() const override { return wait_for(POLLOUT, write_timeout_); }

    ssize_t read(char* ptr, std::size_t size) override {
        if (has_buffered()) {
            const std::size_t n = std::min(size, filled_ - offset_);
            std::memcpy(ptr, buffer_.data() + offset_, n);
            offset_ += n;
            return static_cast<ssize_t>(n);
        }
        if (!wait_for(POLLIN, read_timeout_)) {
            return -1;
        }
        if (size >= buffer_.size()) {
            return receive(ptr, size);
        }
        const ssize_t n = receive(buffer_.data(), buffer_.size());
        if (n <= 0) {
            return n;
        }
        const std::size_t given = std::min(size, static_cast<std::size_t>(n));
        std::memcpy(ptr, buffer_.data(), given);
        offset_ = given;
        filled_ = static_cast<std::size_t>(n);
        return static_cast<ssize_t>(given);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        ssize_t n = 0;
        do {
            n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address_of(fd_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address_of(fd_, false, ip, port);
    }
    socket_t socket() const override { return fd_; }

  private:
    // Waits for the socket within `timeout`, cut short by the deadline.
    bool wait_for(short events, milliseconds timeout) const {
        if (deadline_) {
            const auto left =
                std::chrono::duration_cast<milliseconds>(*deadline_ - SteadyClock::now());
            if (left <= milliseconds::zero()) {
                return false;
            }
            timeout = std::min(timeout, left);
        }
        pollfd p{fd_, events, 0};
        int rc = 0;
        do {
            rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
        } while (rc < 0 && errno == EINTR);
        return rc > 0;
    }

    ssize_t receive(char* ptr, std::size_t size) {
        ssize_t n = 0;
        do {
            n = ::recv(fd_, ptr, size, 0);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    int fd_;
    milliseconds read_timeout_;
    milliseconds write_timeout_;
    std::optional<SteadyClock::time_point> deadline_;
    std::vector<char> buffer_;
    std::size_t offset_ = 0;
    std::size_t filled_ = 0;
};

milliseconds duration_of(time_t sec, time_t usec) {
    return milliseconds(sec * 1000 + usec / 1000);
}

} // namespace

HttpServer::HttpServer() {
    new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // Headers and body go out in separate writes; without this the body of a small reply on a
    // kept-alive connection waits for the client's delayed acknowledgement (about 40 ms).
    set_tcp_nodelay(true);
}

bool HttpServer::bind_loopback(int port) {
    return bind_to_port("127.0.0.1", port) && ::listen(svr_sock_, SOMAXCONN) == 0;
}

bool HttpServer::process_and_close_socket(socket_t sock) {
    DeadlineStream stream(sock, duration_of(read_timeout_sec_, read_timeout_usec_),
                          duration_of(write_timeout_sec_, write_timeout_usec_));
    // The first request's headers are timed from the connection, so a silent one ends too.
    stream.set_deadline(SteadyClock::now() + kHeaderTimeLimit);
    bool ok = false;
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        if (left != keep_alive_max_count_) {
            // Idle between requests: wait for the next one, noticing a stopping server.
            const auto idle_until =
                SteadyClock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
            bool ready = stream.has_buffered();
            while (!ready && svr_sock_ != INVALID_SOCKET && SteadyClock::now() < idle_until) {
                pollfd p{sock, POLLIN, 0};
                ready = ::poll(&p, 1, static_cast<int>(kStopCheckInterval.count())) > 0;
            }
            if (!ready || svr_sock_ == INVALID_SOCKET) {
                break;
            }
            stream.set_deadline(SteadyClock::now() + kHeaderTimeLimit);
        }
        bool connection_closed = false;
        ok =
            process_request(stream, left == 1, connection_closed, [&stream](httplib::Request& req) {
                // The headers are in; the body has its own read timeout.
                stream.clear_deadline();
                // Handlers that serve ranges resolve them against the real size; the library's own
                // handling neither clamps nor refuses ranges past the end.
                req.ranges.clear();
            });
        if (!ok || connection_closed) {
            break;
        }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace cloud
