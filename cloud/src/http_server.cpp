#include "http_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include "connection_stream.h"

namespace cloud {

namespace {

std::chrono::milliseconds duration_of(time_t sec, time_t usec) {
    return std::chrono::milliseconds(sec * 1000 + usec / 1000);
}

// The library's default (SO_REUSEPORT) lets a second service bind the same port and take a share
// of the requests, sign-ins included, without a word: the port must be this service's alone.
void reuse_address_only(socket_t sock) {
    int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

} // namespace

HttpServer::HttpServer(FrontHooks hooks, FrontLimits limits)
    : hooks_(std::move(hooks)), limits_(limits) {
    set_socket_options(reuse_address_only);
}

bool HttpServer::bind_loopback(int port) {
    // A listen queue that holds a burst of connections; the library's own queue of five drops
    // connections a local client opens at once.
    return bind_to_port("127.0.0.1", port) && ::listen(svr_sock_, SOMAXCONN) == 0;
}

void HttpServer::stop_serving() {
    stopping_ = true;
}

bool HttpServer::serve_request(int fd, std::string received, bool streamed, bool last,
                               std::optional<std::chrono::steady_clock::time_point> streamed_from,
                               ReplyRest& rest) {
    ConnectionStream stream(fd, std::move(received),
                            streamed ? ConnectionStream::Rest::Socket : ConnectionStream::Rest::End,
                            duration_of(read_timeout_sec_, read_timeout_usec_),
                            duration_of(write_timeout_sec_, write_timeout_usec_));
    if (streamed_from) {
        stream.set_minimum_rate(*streamed_from + limits_.body_time, kMinUploadBytesPerSecond);
    }
    bool connection_closed = false;
    const bool ok =
        process_request(stream, last || streamed, connection_closed, [](httplib::Request& req) {
            // Handlers that serve ranges resolve them against the
            // real size; the library's own handling neither clamps
            // nor refuses ranges past the end.
            req.ranges.clear();
        });
    rest = stream.take_rest();
    return ok && !connection_closed && !streamed;
}

} // namespace cloud
