/*
 * Serves one request on a non-blocking socket: reads drain the bytes already received and then
 * poll the socket, while writes send what fits and keep the rest. A thread-local pointer lets
 * handler code reach the stream of its own thread and declare the body to be a file. Once the head
 * is out, such a body is handed over at the first byte the socket refuses. What is kept, bytes
 * first and then the file stretch, is left in rest_out_ for take_rest().
 */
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
// Reply bytes kept for the event loop per connection; past it a write waits for the client.
constexpr std::size_t kKeptReplyBytes = 256 * 1024;

// One stream at a time per thread: the constructor sets it and the destructor clears it, so both
// must run on the thread that runs the handler.
thread_local ConnectionStream* current_stream = nullptr;

// If the socket call fails, ip and port keep their former values.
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
      write_timeout_(write_timeout) {
    current_stream = this;
}

ConnectionStream::~ConnectionStream() {
    current_stream = nullptr;
}

// Has to be called before body bytes are written, because write() treats the body as a file only
// from then on. The offset and length describe the full stretch and are moved forward at the
// handover.
void ConnectionStream::set_file_body(const std::filesystem::path& file, std::int64_t offset,
                                     std::int64_t length) {
    file_body_ = true;
    rest_out_.file = file;
    rest_out_.file_offset = offset;
    rest_out_.file_length = length;
}

// Does nothing on a thread that has no stream.
void body_is_file(const std::filesystem::path& file, std::int64_t offset, std::int64_t length) {
    if (current_stream) {
        current_stream->set_file_body(file, offset, length);
    }
}

// From the moment this is true, write() reports success for bytes it drops, as the loop takes them
// from the file.
bool body_left_to_loop() {
    return current_stream && current_stream->body_handed_over();
}

bool ConnectionStream::is_readable() const {
    return has_buffered() || (rest_ == Rest::Socket && wait_for(POLLIN, read_timeout_));
}

// A plain body polls the socket only once the kept bytes have reached their bound.
bool ConnectionStream::is_writable() const {
    return handed_over_ || file_body_ || rest_out_.bytes.size() < kKeptReplyBytes ||
           wait_for(POLLOUT, write_timeout_);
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
    // With Rest::End and an empty buffer this gives 0, which the caller sees as the end of the
    // stream.
    const std::size_t n = std::min(size, received_.size() - offset_);
    std::memcpy(ptr, received_.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
}

// Counts only bytes taken from the socket, which the minimum rate is measured by; those passed to
// the constructor are left out. A timeout returns -1.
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

ssize_t ConnectionStream::send_now(const char* ptr, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The socket is full, which is no error: the caller learns from the shorter count what
            // is left.
            break;
        } else {
            return -1;
        }
    }
    return static_cast<ssize_t>(sent);
}

// Counts the body's bytes: all that comes after the head's blank line.
void ConnectionStream::note_written(const char* ptr, std::size_t size) {
    if (head_out_) {
        body_accepted_ += static_cast<std::int64_t>(size);
        return;
    }
    // The blank line may be split over two writes, so the last three bytes are carried along: a
    // tail of "\r\n\r" is completed by a following "\n".
    const std::string seen = head_tail_ + std::string(ptr, size);
    const std::size_t end = seen.find("\r\n\r\n");
    if (end == std::string::npos) {
        head_tail_ = seen.substr(seen.size() > 3 ? seen.size() - 3 : 0);
        return;
    }
    head_out_ = true;
    // If 120 bytes were seen and the blank line starts at 96, then 20 bytes belong to the body.
    body_accepted_ = static_cast<std::int64_t>(seen.size() - end - 4);
}

ssize_t ConnectionStream::write(const char* ptr, std::size_t size) {
    if (handed_over_) {
        return static_cast<ssize_t>(size);
    }
    if (file_body_ && head_out_) {
        // Body bytes go out while the socket takes them; the rest of the file is the loop's.
        const ssize_t sent = rest_out_.bytes.empty() ? send_now(ptr, size) : 0;
        if (sent < 0) {
            return -1;
        }
        body_accepted_ += sent;
        if (static_cast<std::size_t>(sent) < size) {
            handed_over_ = true;
            // The file continues after the body bytes already sent or kept: offset 1000 and length
            // 5000 with 1200 accepted become 2200 and 3800.
            rest_out_.file_offset += body_accepted_;
            rest_out_.file_length -= body_accepted_;
        }
        return static_cast<ssize_t>(size);
    }
    ssize_t sent = 0;
    // Sending past kept bytes would put the reply out of order.
    if (rest_out_.bytes.empty()) {
        sent = send_now(ptr, size);
        if (sent < 0) {
            return -1;
        }
    }
    const std::size_t left = size - static_cast<std::size_t>(sent);
    if (left > 0 && rest_out_.bytes.size() + left > kKeptReplyBytes) {
        // Too much to keep: wait for the client as a plain stream would.
        if (write_waiting(rest_out_.bytes.data(), rest_out_.bytes.size()) < 0 ||
            write_waiting(ptr + sent, left) < 0) {
            return -1;
        }
        rest_out_.bytes.clear();
    } else {
        rest_out_.bytes.append(ptr + sent, left);
    }
    // Counts the full size, kept bytes included, since the file stretch must start after them.
    note_written(ptr, size);
    return static_cast<ssize_t>(size);
}

// Sends everything or fails. Each partial send starts a new wait, so the write timeout bounds a
// pause and not the whole transfer.
ssize_t ConnectionStream::write_waiting(const char* ptr, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = write_blocking(ptr + sent, size - sent);
        if (n <= 0) {
            return -1;
        }
        sent += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(sent);
}

ssize_t ConnectionStream::write_blocking(const char* ptr, std::size_t size) {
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

// At a minimum of 1000 bytes per second, 5000 bytes received put the deadline 5 seconds after the
// grace end. A rate of 0 means no deadline and avoids the division.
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
    // Errors and hang-ups also make poll return a positive count, so the recv or send that follows
    // reports them.
    return rc > 0;
}

} // namespace cloud
