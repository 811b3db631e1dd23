/*
 * Brings the HTTP service up in a fixed order, keeps it running until a stop signal, and takes it
 * down again; a second command looks up a sign-in code and exits. Setup runs from process limits
 * through settings, private directories and the server key to storage, and each failed step ends
 * with a message on stderr and exit code 1. The objects the service shares live on the stack of
 * one function, and the request hooks, route handlers and two background threads refer to them.
 * Declaration order therefore matters: the threads come last, so they are joined before the server
 * and storage they use are destroyed.
 */
#include "serve.h"

#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

#include "account_lifecycle.h"
#include "handlers.h"
#include "http_guard.h"
#include "http_server.h"
#include "private_files.h"

namespace cloud {

namespace {

constexpr auto kSweepInterval = std::chrono::hours(1);
// Enough for many sign-ins and token renewals on a full disk.
constexpr std::uint64_t kSpaceReserveBytes = 2 * 1024 * 1024;

// A path given on the command line is returned without checking that it exists, so a mistyped one
// becomes a load error. An absent config.json in the data folder just yields nullopt, which means
// defaults.
std::optional<std::filesystem::path> settings_file(const CommandLine& cl) {
    if (cl.config_file) {
        return cl.config_file;
    }
    const auto in_data = cl.data_dir / "config.json";
    if (std::filesystem::exists(in_data)) {
        return in_data;
    }
    return std::nullopt;
}

// Fills envelopes for answers httplib makes itself (unknown routes, bad requests).
void add_error_envelopes(httplib::Server& server, const Router& router) {
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [&router](const httplib::Request& req, httplib::Response& res) {
            // A body is already present when a handler wrote its own error reply, and that reply
            // must reach the client unchanged.
            if (!res.body.empty()) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            // The fallback keeps the status httplib chose, so a plain 400 goes out as 400 with
            // code 40000.
            Reply reply = Reply::fail(res.status, 40000, "请求参数不合法");
            if (res.status == 404) {
                // httplib answers 404 when no route matches both method and path. If the path is
                // registered under another method, for example GET but not DELETE, the answer
                // becomes 405.
                reply = router.knows_path(req.path) ? Reply::fail(405, 40500, "不支持的请求方法")
                                                    : not_found("接口不存在");
            } else if (res.status == 413) {
                reply = Reply::fail(413, 41300, "请求内容过大");
            } else if (res.status == 416) {
                reply = Reply::fail(416, 41600, "请求范围不合法");
            } else if (res.status >= 500) {
                reply = internal_error();
            }
            write_reply(reply, res);
            return httplib::Server::HandlerResponse::Handled;
        }));
}

// Stops the server on SIGINT/SIGTERM; the signals are blocked in every thread and taken here.
class SignalWatcher {
  public:
    explicit SignalWatcher(HttpServer& server) {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        // New threads inherit the signal mask, so this must run before the threads that should
        // leave these signals to the watcher are started.
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        thread_ = std::jthread([this, &server] {
            int signal = 0;
            // Takes one signal and then lets the thread end. A further SIGINT or SIGTERM stays
            // pending because both remain blocked.
            sigwait(&set_, &signal);
            server.stop_serving();
        });
    }
    // When serving ends without a signal, for example because the port is taken, the thread still
    // sits in sigwait, which ignores the jthread stop request. The SIGTERM sent here wakes it so
    // the join in the jthread destructor can finish. The thread then calls stop_serving(), so the
    // server must outlive this object.
    ~SignalWatcher() {
        if (thread_.joinable()) {
            pthread_kill(thread_.native_handle(), SIGTERM);
        }
    }
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

  private:
    sigset_t set_{};
    std::jthread thread_;
};

// Purges accounts past their cooling-off period, at start and then hourly.
class AccountSweeper {
  public:
    explicit AccountSweeper(AppContext& app)
        : thread_([this, &app](std::stop_token stop) {
              std::unique_lock lock(mutex_);
              while (!stop.stop_requested()) {
                  try {
                      // The first sweep starts at once on the background thread. An exception
                      // leaving the thread function would terminate the process, so a failed sweep
                      // is logged and tried again after the next interval.
                      sweep_deleted_accounts(app);
                  } catch (const std::exception& e) {
                      std::cerr << "lumaro-cloud: account sweep failed: " << e.what() << "\n";
                  }
                  // The predicate is constantly false, so spurious wakeups do not cut the wait
                  // short; it ends after the full interval or as soon as a stop is requested.
                  wake_.wait_for(lock, stop, kSweepInterval, [] { return false; });
              }
          }) {}

  private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    // Declared last so that the thread starts after the mutex and condition variable exist, and is
    // stopped and joined before they are destroyed.
    std::jthread thread_;
};

} // namespace

int run_serve(const CommandLine& cl) {
    // A client that hangs up mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Slow and idle connections cost a descriptor each and no thread; allow many.
    rlimit files{};
    // Raises the soft limit to the hard one, for example from 1024 to 4096. If that fails, the
    // service goes on with the limit it had.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // Everything the service writes (database, keys, uploads) is for its owner only.
    ::umask(077);
    std::string error;
    const auto settings_path = settings_file(cl);
    auto settings = load_settings(settings_path, error);
    if (!settings) {
        std::cerr << "lumaro-cloud: " << error << "\n";
        return 1;
    }
    if (cl.port) {
        settings->port = *cl.port;
    }
    // The data folder comes first because the others lie inside it. Evaluation stops at the first
    // failure, so the message belongs to that directory.
    if (!make_private_dir(cl.data_dir, error) || !make_private_dir(cl.data_dir / "media", error) ||
        !make_private_dir(cl.data_dir / "files", error) ||
        !make_private_dir(cl.data_dir / "archives", error)) {
        std::cerr << "lumaro-cloud: " << error << "\n";
        return 1;
    }
    const auto key = ServerKey::load_or_create(cl.data_dir / "server.key", error);
    if (!key) {
        std::cerr << "lumaro-cloud: " << error << "\n";
        return 1;
    }
    try {
        Storage storage(cl.data_dir / "cloud.db");
        const Clock clock(cl.test_clock_file);
        AiCallSlots ai_slots(static_cast<std::size_t>(settings->ai_calls_in_flight),
                             static_cast<std::size_t>(settings->ai_calls_per_account));
        SpaceReserve space(cl.data_dir / "space-reserve", kSpaceReserveBytes);
        // The initializers are positional and must follow the field order of AppContext. The
        // "files" and "archives" paths have the same type, so swapping them would still compile.
        AppContext app{*settings,
                       storage,
                       clock,
                       *key,
                       cl.data_dir,
                       SmsOutbox(cl.data_dir / "sms-outbox.jsonl"),
                       MediaStore(cl.data_dir / "media"),
                       cl.data_dir / "files",
                       cl.data_dir / "archives",
                       ai_slots,
                       space};

        const int port = settings->port;
        // The server needs its hooks when it is constructed, but the router needs the server. The
        // head hook captures this pointer by reference and dereferences it, so it must be set
        // before serving starts.
        const Router* routes = nullptr;
        FrontHooks hooks{
            [&app, &routes, port](const httplib::Request& head) {
                return check_request_head(app, port, *routes, head);
            },
            [&app](const httplib::Request& head, const Reply& reply) {
                return refusal_bytes(app, head, reply);
            },
            [&app](const httplib::Request& head) { return streams_body(app.settings, head); }};
        FrontLimits limits;
        limits.head_time = std::chrono::seconds(settings->request_head_timeout_s);
        limits.body_time = std::chrono::seconds(settings->request_body_timeout_s);
        // load_settings() refuses values below 4, so the cast cannot turn a negative number into a
        // huge limit.
        limits.max_connections = static_cast<std::size_t>(settings->max_connections);
        HttpServer server(std::move(hooks), limits);
        // There is one limit for the whole server, so it has to admit the larger kind of body:
        // with the defaults, 1 GiB for uploads against 64 MiB for JSON. This call alone does not
        // hold JSON to its smaller limit.
        server.set_payload_max_length(static_cast<std::size_t>(
            std::max(settings->max_upload_bytes, settings->max_json_bytes)));
        server.set_pre_routing_handler(
            [&app, port](const httplib::Request& req, httplib::Response& res) {
                return guard_request(app, port, req, res);
            });
        server.set_post_routing_handler(
            [&app](const httplib::Request& req, httplib::Response& res) {
                finish_reply(app, req, res);
            });
        Router router(server, app);
        routes = &router;
        add_auth_routes(router, app);
        add_device_routes(router, app);
        add_member_routes(router, app);
        add_config_routes(router, app);
        add_log_routes(router, app);
        add_sync_routes(router, app);
        add_file_routes(router, app);
        add_ai_routes(router, app);
        add_error_envelopes(server, router);

        // Built before the sweeper so that the sweeper's thread inherits the blocked signals, and
        // after the server so that it is destroyed first.
        SignalWatcher signals(server);
        AccountSweeper sweeper(app);
        // Loopback only: the service holds sign-in state and is not meant for a network.
        if (!server.bind_loopback(port)) {
            std::cerr << "lumaro-cloud: cannot listen on 127.0.0.1:" << port << "\n";
            return 1;
        }
        std::cerr << "lumaro-cloud: listening on http://127.0.0.1:" << port
                  << "/v1; sign-in codes go to " << app.outbox.file().string() << "\n";
        // Blocks until the watcher calls stop_serving() or the loop fails.
        if (!server.serve()) {
            std::cerr << "lumaro-cloud: the connection loop failed\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "lumaro-cloud: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

int run_sms_outbox(const CommandLine& cl) {
    const Clock clock(cl.test_clock_file);
    const SmsOutbox outbox(cl.data_dir / "sms-outbox.jsonl");
    // Expiry is judged by the same kind of clock the service uses, including the test clock file
    // if one is given. Only the code goes to stdout, so a script can capture it.
    const auto code = outbox.latest_code(cl.phone, clock.now_ms());
    if (!code) {
        std::cerr << "lumaro-cloud: no unexpired code for that phone\n";
        return 1;
    }
    std::cout << *code << "\n";
    return 0;
}

} // namespace cloud
