#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <httplib.h>

#include "body_budget.h"
#include "reply.h"
#include "reply_rest.h"
#include "upload_slots.h"

namespace cloud {

// What the service says of a request's head before its body is read.
struct HeadCheck {
    std::optional<std::string> refusal; // the bytes to send instead of reading the body
    std::int64_t account = 0;           // the signed-in account; 0 when none
};

// What the event loop asks of the service about a request before its body is read.
struct FrontHooks {
    // Runs on a worker once the head of a request with a body is in: a refusal to send instead
    // of reading the body (too large, not signed in), and whose body it is.
    std::function<HeadCheck(const httplib::Request&)> check_head;
    // The bytes of a refusal the loop sends itself (head too large, service busy).
    std::function<std::string(const httplib::Request&, const Reply&)> refusal;
    // Whether the route takes its body as a stream (uploads too large to buffer).
    std::function<bool(const httplib::Request&)> streams_body;
};

struct FrontLimits {
    std::chrono::milliseconds head_time{3000};  // a head must arrive within this
    std::chrono::milliseconds body_time{30000}; // a buffered body, and the start of an upload
    std::size_t body_budget_bytes = 128 * 1024 * 1024; // bodies being received, all together
    std::size_t body_share_bytes = 64 * 1024 * 1024;   // of that, for one account
    std::size_t max_connections = 8192;
};

// The HTTP service: one event loop holds every connection while heads and bodies arrive,
// however slowly, and hands only complete requests to the worker pool, where the library's
// own request handling runs the routes. Uploads, streamed to disk, hold a worker each; there
// are few of those slots and each must keep up a minimum rate.
class HttpServer : public httplib::Server {
  public:
    static constexpr std::size_t kWorkers = 128;
    // Loops share the connections; one alone becomes the bottleneck on a busy machine.
    static constexpr std::size_t kLoops = 4;
    static constexpr std::size_t kUploadSlots = 8;
    static constexpr std::size_t kMinUploadBytesPerSecond = 256 * 1024;
    // How long an upload waits for a slot before it is told the service is busy.
    static constexpr std::chrono::milliseconds kUploadSlotWait{5000};

    HttpServer(FrontHooks hooks, FrontLimits limits);
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool bind_loopback(int port);
    // Serves until stop_serving; false when the loop could not start.
    bool serve();
    // Safe from any thread, a signal watcher's included; the loops notice within a sweep.
    void stop_serving();

  private:
    class Loop;
    friend class Loop;
    // Runs one whole request through the library; true when the connection may carry another.
    // A streamed body must keep up a minimum rate once its grace time from `streamed_from` is
    // over.
    // What the client did not take at once is left in `rest` for the loop.
    bool serve_request(int fd, std::string received, bool streamed, bool last,
                       std::optional<std::chrono::steady_clock::time_point> streamed_from,
                       ReplyRest& rest);

    FrontHooks hooks_;
    FrontLimits limits_;
    std::atomic<bool> stopping_{false};
    // Shared by the loops: body bytes being received, uploads being streamed.
    BodyBudget body_budget_{limits_.body_budget_bytes, limits_.body_share_bytes};
    UploadSlots upload_slots_{kUploadSlots};
};

} // namespace cloud
