#include "connection_stream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace cloud {

namespace {

using std::chrono::milliseconds;

constexpr std::size_t kReadChunk = 16 * 1024;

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

} // namespace

ConnectionStream::ConnectionStream(int fd, std::string received, Rest rest,
                                   milliseconds read_timeout, milliseconds write_timeout)
    : fd_(fd), received_(std::move(received)), rest_(rest), read_timeout_(read_timeout),
      write_timeout_(write_timeout) {}

bool ConnectionStream::is_readable() const {
    return has_buffered() || (rest_ == Rest::Socket && wait_for(POLLIN, read_timeout_));
}

bool ConnectionStream::is_writable() const {
    return wait_for(POLLOUT, write_timeout_);
}

ssize_t ConnectionStream::read(char* ptr, std::size_t size) {
    if (!has_buffered() && rest_ == Rest::Socket) {
        // The library reads a head byte by byte; one receive fills many of those reads.
        received_.resize(std::max(size, kReadChunk));
        offset_ = 0;
        const ssize_t n = receive(received_.data(), received_.size());
        received_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (n <= 0) {
            return n;
        }
    }
    const std::size_t n = std::min(size, received_.size() - offset_);
    std::memcpy(ptr, received_.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::receive(char* ptr, std::size_t size) {
    while (wait_for(POLLIN, read_timeout_)) {
        const ssize_t n = ::recv(fd_, ptr, size, 0);
        if (n > 0) {
            socket_bytes_ += static_cast<std::size_t>(n);
        }
        if (n >= 0 || (errno != EINTR && errno != EAGAIN)) {
            return n;
        }
    }
    return -1;
}

ssize_t ConnectionStream::write(const char* ptr, std::size_t size) {
    // The socket is non-blocking (the event loop owns it between requests).
    while (wait_for(POLLOUT, write_timeout_)) {
        const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        if (n >= 0 || (errno != EINTR && errno != EAGAIN)) {
            return n;
        }
    }
    return -1;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    address_of(fd_, true, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    address_of(fd_, false, ip, port);
}

std::optional<ConnectionStream::SteadyClock::time_point> ConnectionStream::read_deadline() const {
    if (!grace_end_ || min_rate_ == 0) {
        return std::nullopt;
    }
    return *grace_end_ +
           std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(
               static_cast<double>(socket_bytes_) / static_cast<double>(min_rate_)));
}

// Waits for the socket within `timeout`, cut short by the read deadline for reads.
bool ConnectionStream::wait_for(short events, milliseconds timeout) const {
    const auto deadline = read_deadline();
    if (deadline && events == POLLIN) {
        const auto left = std::chrono::duration_cast<milliseconds>(*deadline - SteadyClock::now());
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

} // namespace cloud
