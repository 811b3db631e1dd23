#pragma once

#include <chrono>
#include <cstddef>

#include <httplib.h>

namespace cloud {

// The HTTP server with limits the library lacks: a request's headers must arrive within a
// short time, however slowly they trickle in, and the worker pool and listen queue are large
// enough that the connections one local client opens never leave others waiting.
class HttpServer : public httplib::Server {
  public:
    static constexpr std::chrono::seconds kHeaderTimeLimit{3};
    static constexpr std::size_t kWorkers = 128;

    HttpServer();

    // bind_to_port with a listen queue that holds a burst of connections; the library's own
    // queue of five drops connections a local client opens at once.
    bool bind_loopback(int port);

  protected:
    bool process_and_close_socket(socket_t sock) override;
};

} // namespace cloud
