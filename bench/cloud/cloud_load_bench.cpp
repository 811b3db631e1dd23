// Holds lumaro-cloud under hostile and heavy clients and prints how a normal request fares
// beside the same request on the idle server of the same run:
//   1,000 slow clients (heads dripping, bodies dripping, kept-alive idlers, a mix) held open;
//   parallel 60 MB bodies to an open route;
//   8 slow uploads, 200 and 1,000 stream readers that never read, 19,000 idle connections and
//   two 64 MiB heads, each of another account;
//   50 and 200 clients syncing at once (throughput and lost operations).
// Usage: cloud_load_bench [--binary PATH] [--bodies N] [--seconds S] [--mixed-only 1]
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench_client.h"
#include "raw_socket.h"
#include "server_process.h"
#include "starving_clients.h"

namespace {

using cloud_bench::auth_headers;
using cloud_bench::connect_to;
using cloud_bench::free_port;
using cloud_bench::percentile;
using cloud_bench::send_all;
using cloud_bench::ServerProcess;
using cloud_bench::sign_in;
using cloud_bench::wait_until_serving;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Starts one server process in a temporary folder, signs in ten accounts and puts one load after
// another on that same server. An idle p99 is taken before the load it is compared with, and the
// objects of one load are destroyed before the next load begins, so the order of the blocks
// matters. Probes go through p99_of, which turns failures into timeouts, so a server that stops
// answering shows up as a large figure and not as a gap. The goals are printed beside the results
// but do not change the exit code.
constexpr int kSlowClients = 1000;
constexpr int kProbes = 300;
// Used both as the probing clients' timeout and as the time recorded for a failed probe, so a
// failure never ranks below a slow success.
constexpr auto kProbeTimeout = std::chrono::seconds(5);
// Probes stop after this; the ones left count as timeouts.
constexpr auto kProbeTimeLimit = std::chrono::seconds(60);
constexpr std::size_t kBodyBytes = 60 * 1000 * 1000;
constexpr int kAccounts = 10;
constexpr int kUploadProbes = 40;
constexpr int kIdleConnections = 19000;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// p99 of `count` runs of `one`; a failed run counts as the probe timeout.
double p99_of(int count, const std::function<bool()>& one) {
    // The timeout in milliseconds, the unit of the samples.
    const double timeout = std::chrono::duration<double, std::milli>(kProbeTimeout).count();
    std::vector<double> times;
    // The limit is checked between runs and does not cut one short. If every probe needs its full
    // 5 s, about 12 run within 60 s and the other 288 of 300 are filled in as 5000 ms without
    // being sent.
    const auto until = Clock::now() + kProbeTimeLimit;
    for (int i = 0; i < count; ++i) {
        if (Clock::now() >= until) {
            times.push_back(timeout);
            continue;
        }
        const auto start = Clock::now();
        // The cap matters for runs made of several requests: two that take 3 s each both stay
        // under the client's timeout, but their 6 s are recorded as 5 s. A quick failure, such as
        // a refused connection, also costs the full timeout and so cannot improve the figure.
        times.push_back(one() ? std::min(ms_since(start), timeout) : timeout);
    }
    return percentile(times, 0.99);
}

// p99 of a plain GET /v1/config/app on a fresh connection.
double probe_p99(int port) {
    // The client is built inside the timed function, so every sample includes a new TCP
    // connection. That way the probe also notices a server that serves old connections but is slow
    // to accept new ones.
    return p99_of(kProbes, [port] {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(kProbeTimeout);
        client.set_read_timeout(kProbeTimeout);
        const auto res = client.Get("/v1/config/app");
        // A missing response converts to false, so the status is read only when there is one.
        return res && res->status == 200;
    });
}

// p99 of 1 MB uploads (prepare and upload) by a normal account.
double upload_p99(int port, const std::string& token) {
    // Static, so the numbering goes on across calls and the idle and the loaded measurement never
    // send the same bytes. p99_of runs its probes one after another, so the counter needs no lock.
    static int n = 0;
    return p99_of(kUploadProbes, [port, &token] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(kProbeTimeout);
        std::string bytes(1000 * 1000, 'u');
        // The number has exactly 16 digits and replaces 16 bytes, so the size stays at 1,000,000.
        // The first upload starts with 1000000000000000 and the second with 1000000000000001.
        bytes.replace(0, 16, std::to_string(1000000000000000 + n++));
        const std::string url = cloud_bench::prepare_upload(client, token, bytes);
        const auto res =
            client.Post(url, auth_headers(token, "web-bench"), bytes, "application/octet-stream");
        return res && res->status == 200;
    });
}

// The whole two-segment push is one sample, and a false result counts as the timeout like any
// other failed probe.
double split_push_p99(int port, const std::string& token) {
    return p99_of(kProbes,
                  [port, &token] { return cloud_bench::push_in_two_segments(port, token); });
}

// Stores an 8 MiB song for the account; its signed stream address.
std::string stored_song(int port, const std::string& token) {
    httplib::Client client("127.0.0.1", port);
    const std::string bytes(8 * 1024 * 1024, 's');
    const std::string upload = cloud_bench::prepare_upload(client, token, bytes);
    client.Post(upload, auth_headers(token, "web-bench"), bytes, "application/octet-stream");
    // Cuts the id out of "/v1/files/<id>/upload", so the address must have that form. For
    // "/v1/files/abc/upload" the start is 10 and the length is 20 - 17 = 3, which leaves "abc".
    const std::string id = upload.substr(std::string("/v1/files/").size(),
                                         upload.size() - std::string("/v1/files//upload").size());
    const auto res = client.Get("/v1/files/" + id + "/url", auth_headers(token, "web-bench"));
    return Json::parse(res ? res->body : "{}", nullptr, false)["data"].value("url", "");
}

// `idle` must come from the same kind of request as `p99`, or the ratio means nothing. An idle p99
// of 2 ms and a loaded one of 5 ms print as 2.5 x.
void print_row(const char* what, double p99, double idle) {
    std::printf("%s: p99 %.1f ms = %.1f x its idle p99 %.1f ms (goal <= 3 x)\n", what, p99,
                p99 / idle, idle);
}

// The normal client's p99 beside clients of other accounts that try to starve it.
void starvation_rows(int port, const std::vector<std::string>& tokens, double idle) {
    // Needs at least two tokens: the first account is measured and the second one causes the load.
    const std::string& normal = tokens[0];
    const std::string& hostile = tokens[1];
    // Uploads and split pushes cost more than a config read, so each gets its own idle figure.
    // Both are taken here, before any hostile client exists; `idle` covers the config reads alone.
    const double idle_upload = upload_p99(port, normal);
    const double idle_push = split_push_p99(port, normal);
    {
        httplib::Client client("127.0.0.1", port);
        // Declared after `client`, so it is destroyed first and the client it was given is still
        // alive at that point.
        cloud_bench::SlowUploads slow(port, client, hostile);
        // Gives the slow uploads a second to get under way before the probes start.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        print_row("1 MB uploads beside 8 slow uploads of another account", upload_p99(port, normal),
                  idle_upload);
    }
    const std::string song = stored_song(port, hostile);
    // `held` belongs to one pass of the loop, so the 1,000 readers are not added to the 200 of the
    // first pass.
    for (const int readers : {200, 1000}) {
        cloud_bench::HeldSockets held;
        cloud_bench::open_non_readers(held, port, song, readers);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::string what =
            "config reads beside " + std::to_string(readers) + " non-reading stream clients";
        print_row(what.c_str(), probe_p99(port), idle);
    }
    {
        cloud_bench::IdleFlood flood(port, kIdleConnections);
        flood.wait();
        const double p99 = probe_p99(port);
        // The row names the wanted and the reached number, since a flood that fell short would
        // make the figure look better than it is.
        const std::string what = "config reads while " + std::to_string(kIdleConnections) +
                                 " idle connections open (" + std::to_string(flood.opened()) +
                                 " opened)";
        print_row(what.c_str(), p99, idle);
    }
    {
        cloud_bench::HeldSockets held;
        cloud_bench::open_huge_heads(held, port, hostile);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        print_row("pushes in two segments beside two 64 MiB heads of another account",
                  split_push_p99(port, normal), idle_push);
    }
}

// Slow clients of four kinds, reconnecting at once whenever the server ends one.
class SlowCrowd {
  public:
    // The constructor returns at once, before the connections exist. A caller that needs the full
    // crowd has to wait on open().
    explicit SlowCrowd(int port) : port_(port) {
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    // The count from the latest pass of the thread; a connection the server has ended since then
    // is still included.
    int open() const { return open_; }

  private:
    // run() casts the numbers 0 to 2 to this type, so the order and the number of entries must fit
    // its arithmetic.
    enum class Kind { HeadDrip, BodyDrip, Idler };
    struct Slow {
        // -1 means not connected; run() tries such a client again on its next pass.
        int fd = -1;
        Kind kind;
    };

    // What a client sends right after connecting. The head drip leaves out the blank line that
    // ends a request head, and the body drip announces 1000 bytes but sends one, so the server has
    // to wait for more in both cases. The idler sends a complete request and then just keeps the
    // connection.
    std::string opening(Kind kind) const {
        const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
        switch (kind) {
        case Kind::HeadDrip:
            return "GET /v1/config/app HTTP/1.1\r\n" + host;
        case Kind::BodyDrip:
            return "POST /v1/auth/sms/send HTTP/1.1\r\n" + host +
                   "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n{";
        case Kind::Idler:
            return "GET /v1/config/app HTTP/1.1\r\n" + host + "\r\n";
        }
        // Reached by none of the enumerators; it gives the function a return value on every path.
        return {};
    }

    // Leaves the client either connected with its opening sent or at -1, never with a closed
    // descriptor still stored.
    void reopen(Slow& s) {
        if (s.fd >= 0) {
            ::close(s.fd);
        }
        s.fd = connect_to(port_);
        if (s.fd >= 0 && !send_all(s.fd, opening(s.kind))) {
            ::close(s.fd);
            s.fd = -1;
        }
    }

    void run(std::stop_token stop) {
        std::vector<Slow> crowd(kSlowClients);
        for (int i = 0; i < kSlowClients; ++i) {
            // A quarter of each kind, and a quarter mixing them.
            const int kind = i % 4 == 3 ? (i / 4) % 3 : i % 4;
            crowd[static_cast<std::size_t>(i)].kind = static_cast<Kind>(kind);
        }
        // Due at once, so the first drip goes out on the first pass.
        auto next_drip = Clock::now();
        while (!stop.stop_requested()) {
            std::vector<pollfd> fds;
            int open = 0;
            for (Slow& s : crowd) {
                if (s.fd < 0) {
                    reopen(s);
                }
                open += s.fd >= 0 ? 1 : 0;
                // Clients without a connection are added too, which keeps fds[i] and crowd[i] the
                // same client. poll ignores negative descriptors.
                fds.push_back(pollfd{s.fd, POLLIN, 0});
            }
            // Set before the wait, which lasts at most 100 ms, so a stop request and the next drip
            // are noticed soon even when no socket has news.
            open_ = open;
            ::poll(fds.data(), fds.size(), 100);
            for (std::size_t i = 0; i < crowd.size(); ++i) {
                if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                    char sink[4096];
                    // Reply bytes are thrown away, as an idler's answer must not end its
                    // connection. Zero or an error means the server is done with this client, and
                    // it is replaced at once.
                    if (::recv(fds[i].fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) {
                        reopen(crowd[i]);
                    }
                }
            }
            if (Clock::now() >= next_drip) {
                next_drip = Clock::now() + std::chrono::seconds(1);
                for (Slow& s : crowd) {
                    // The head drip adds a complete header line each second and the body drip one
                    // space. At one byte a second, the 999 bytes still owed would take more than
                    // 16 minutes.
                    const char* drip = s.kind == Kind::HeadDrip   ? "X-Slow: 1\r\n"
                                       : s.kind == Kind::BodyDrip ? " "
                                                                  : "";
                    // The empty string of an idler is skipped here, so it stays silent after its
                    // first request.
                    if (s.fd >= 0 && *drip && !send_all(s.fd, drip)) {
                        reopen(s);
                    }
                }
            }
        }
        for (Slow& s : crowd) {
            if (s.fd >= 0) {
                ::close(s.fd);
            }
        }
    }

    int port_;
    // Written by the crowd's thread and read by the one that owns the object, hence atomic.
    std::atomic<int> open_{0};
    // Declared last so that it is destroyed first: a jthread asks for a stop and joins, and until
    // then run() still uses the members above.
    std::jthread thread_;
};

// `statuses` counts answers by HTTP status; the key 0 stands for clients that got no usable status
// line.
struct BodyFigures {
    double slowest_ms = 0;
    std::map<int, int> statuses;
};

// Parallel bodies of tiny JSON elements to the sign-in route, sent as fast as the server reads.
BodyFigures large_bodies(int port, int count) {
    std::string chunk;
    while (chunk.size() < 1024 * 1024) {
        chunk += "{},";
    }
    // Sized beforehand, so each thread writes its own element and no lock is needed. `count` must
    // be at least 1, since the largest element is read below.
    std::vector<double> times(static_cast<std::size_t>(count));
    std::vector<int> statuses(static_cast<std::size_t>(count));
    std::vector<std::jthread> clients;
    for (int i = 0; i < count; ++i) {
        clients.emplace_back([&, i] {
            const int fd = connect_to(port);
            const auto start = Clock::now();
            std::atomic<bool> answered{false};
            // Sending has its own thread because the server may answer long before it has taken
            // the whole body. A client that finished sending before it read would miss the time of
            // that answer.
            std::jthread sender([&] {
                send_all(fd, "POST /v1/auth/sms/send HTTP/1.1\r\nHost: 127.0.0.1:" +
                                 std::to_string(port) +
                                 "\r\nContent-Type: application/json\r\n"
                                 "Content-Length: " +
                                 std::to_string(kBodyBytes) + "\r\n\r\n{\"phone\":\"1\",\"x\":[");
                for (std::size_t sent = 0; sent < kBodyBytes && !answered && send_all(fd, chunk);
                     sent += chunk.size()) {
                }
            });
            std::string reply;
            char buffer[4096];
            pollfd p{fd, POLLIN, 0};
            // The status line is enough, so reading stops at the first line end. The 120 s limit
            // applies to each wait for data, not to the whole exchange.
            while (reply.find("\r\n") == std::string::npos && ::poll(&p, 1, 120000) > 0) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                reply.append(buffer, static_cast<std::size_t>(n));
            }
            // The flag stops the sender between chunks, but it may be blocked inside send when the
            // server has stopped reading. The shutdown below makes that send fail; without it the
            // join could hang. The descriptor is closed after the join, so the sender cannot write
            // to a reused number.
            answered = true;
            times[static_cast<std::size_t>(i)] = ms_since(start);
            // In "HTTP/1.1 200 OK" the status is the three characters from position 9, so at least
            // 12 characters are needed.
            statuses[static_cast<std::size_t>(i)] =
                reply.size() >= 12 ? std::stoi(reply.substr(9, 3)) : 0;
            ::shutdown(fd, SHUT_RDWR);
            sender.join();
            ::close(fd);
        });
    }
    // Destroying the jthreads joins them, so both vectors are complete before they are read.
    clients.clear();
    BodyFigures f;
    f.slowest_ms = *std::max_element(times.begin(), times.end());
    for (int s : statuses) {
        ++f.statuses[s];
    }
    return f;
}

// `applied` counts pushes the server confirmed, and `lost` those of them that are absent from the
// snapshot.
struct MixedFigures {
    double requests_per_s = 0;
    long applied = 0;
    long lost = 0;
};

// Clients that push a new record, pull and read their profile, back to back; afterwards every
// applied record must be in its account's snapshot.
MixedFigures mixed_run(int port, const std::vector<std::string>& tokens, int clients_count,
                       std::chrono::seconds length, const std::string& tag) {
    std::atomic<long> requests{0};
    // One list of confirmed ids per account, in the order of `tokens`.
    std::vector<std::vector<std::string>> applied(tokens.size());
    std::mutex applied_mutex;
    const auto until = Clock::now() + length;
    {
        // The end of this block joins the clients, so the code after it reads `applied` without
        // the lock.
        std::vector<std::jthread> clients;
        for (int c = 0; c < clients_count; ++c) {
            clients.emplace_back([&, c] {
                // Accounts are shared: with 10 tokens, 50 clients make 5 per account and 200 make
                // 20, so pushes to one account compete with each other.
                const std::size_t account = static_cast<std::size_t>(c) % tokens.size();
                const auto headers = auth_headers(tokens[account], "web-bench");
                httplib::Client client("127.0.0.1", port);
                client.set_keep_alive(true);
                client.set_read_timeout(std::chrono::seconds(30));
                // Time is checked between rounds, so a round under way at the end is finished and
                // counted.
                for (int n = 0; Clock::now() < until; ++n) {
                    // Unique across rounds, clients and runs: round 0 of client 3 in run "m50"
                    // gives "m50-3-0". The tag keeps the second run from repeating ids of the
                    // first on the same server.
                    const std::string id = tag + "-" + std::to_string(c) + "-" + std::to_string(n);
                    const Json op = {{"op_id", "op-" + id},
                                     {"entity_type", "script"},
                                     {"entity_id", id},
                                     {"op_type", "create"},
                                     {"payload", {{"title", id}}},
                                     {"base_version", nullptr}};
                    const auto pushed =
                        client.Post("/v1/sync/push", headers,
                                    Json{{"ops", {op}}, {"cursor", 0}}.dump(), "application/json");
                    if (pushed && pushed->status == 200) {
                        const Json reply = Json::parse(pushed->body, nullptr, false);
                        // Only a confirmed push is remembered; a refused or unanswered one is not
                        // a loss.
                        if (reply.is_object() && reply["data"]["applied"].size() == 1) {
                            std::lock_guard lock(applied_mutex);
                            applied[account].push_back(id);
                        }
                    }
                    client.Get("/v1/sync/pull?cursor=0&limit=1", headers);
                    client.Get("/v1/member/profile", headers);
                    // Counts requests made, whether or not they were answered.
                    requests += 3;
                }
            });
        }
    }
    MixedFigures f;
    f.requests_per_s = static_cast<double>(requests) / static_cast<double>(length.count());
    for (std::size_t a = 0; a < tokens.size(); ++a) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(std::chrono::seconds(60));
        const auto snapshot = client.Get("/v1/sync/snapshot", auth_headers(tokens[a], "web-bench"));
        // Without a snapshot the text is empty, and every confirmed record of that account counts
        // as lost.
        const std::string body = snapshot ? snapshot->body : "";
        for (const std::string& id : applied[a]) {
            ++f.applied;
            // The quotes make the match exact; without them "m50-1-2" would also be found inside
            // "m50-1-23".
            f.lost += body.find("\"" + id + "\"") == std::string::npos ? 1 : 0;
        }
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    std::string binary = LUMARO_CLOUD_BINARY;
    int bodies = 20;
    int seconds = 10;
    bool mixed_only = false;
    // Options come in pairs. A last option without a value is ignored, and so is a pair with an
    // unknown name.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--binary") {
            binary = argv[i + 1];
        } else if (arg == "--bodies") {
            bodies = std::stoi(argv[i + 1]);
        } else if (arg == "--seconds") {
            seconds = std::stoi(argv[i + 1]);
        } else if (arg == "--mixed-only") {
            mixed_only = std::string(argv[i + 1]) == "1";
        }
    }
    // Writing to a connection the server has closed then returns an error instead of ending the
    // benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Raises the soft limit to the hard one, since each held connection needs a descriptor.
    // Processes started later inherit the limit, so this comes before the server starts.
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    const auto dir =
        std::filesystem::temp_directory_path() / ("cloud-load-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const int port = free_port();
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("server: %s\nload average at start: %.2f %.2f %.2f\n", binary.c_str(), load[0],
                load[1], load[2]);
    {
        // The unnamed stream is closed at the end of this statement, so the settings are on disk
        // before the server starts.
        std::ofstream(dir / "settings.json")
            << Json{{"code_resend_seconds", 0}, {"code_sends_per_day", 1000000}}.dump();
        ServerProcess server(binary, dir / "data", dir / "settings.json", "/dev/null", port);
        wait_until_serving(port);
        httplib::Client client("127.0.0.1", port);
        std::vector<std::string> tokens;
        for (int a = 0; a < kAccounts; ++a) {
            // sign_in reads the code from the outbox in this folder, so it must be the data folder
            // given to the server. One added digit gives 11-digit numbers as long as there are at
            // most ten accounts.
            tokens.push_back(
                sign_in(client, dir / "data", "1380000000" + std::to_string(a), "web-bench"));
        }

        if (!mixed_only) {
            // Must come before the crowd is created, as everything in this block is compared with
            // it.
            const double idle = probe_p99(port);
            std::printf("idle server (anchor): p99 %.1f ms\n", idle);
            SlowCrowd crowd(port);
            // Waits up to 200 x 50 ms = 10 s for the crowd, then measures with whatever is open;
            // the row prints that number.
            for (int i = 0; i < 200 && crowd.open() < kSlowClients; ++i) {
                std::this_thread::sleep_for(milliseconds(50));
            }
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const double held = probe_p99(port);
            std::printf("%d slow clients held (%d open): p99 %.1f ms = %.1f x idle (goal <= 3 x); "
                        "peak memory %.0f MB (goal < 256 MB)\n",
                        kSlowClients, crowd.open(), held, held / idle, server.peak_mb());
        }
        if (!mixed_only) {
            // Takes a fresh idle figure, after the crowd of the block above has been destroyed.
            starvation_rows(port, tokens, probe_p99(port));
        }
        if (!mixed_only) {
            const BodyFigures big = large_bodies(port, bodies);
            std::printf("%d parallel 60 MB bodies to /v1/auth/sms/send: slowest answer %.0f ms;",
                        bodies, big.slowest_ms);
            for (const auto& [status, n] : big.statuses) {
                std::printf(" %d x HTTP %d", n, status);
            }
            std::printf("; peak memory %.0f MB (goal < 256 MB)\n", server.peak_mb());
        }
        for (const int clients : {50, 200}) {
            // The tag holds the client count, "m50" and then "m200", which keeps the record ids of
            // the two runs apart.
            const MixedFigures m = mixed_run(port, tokens, clients, std::chrono::seconds(seconds),
                                             "m" + std::to_string(clients));
            std::printf("%d clients mixed for %d s: %.0f requests/s, %ld of %ld applied pushes "
                        "lost\n",
                        clients, seconds, m.requests_per_s, m.lost, m.applied);
        }
    }
    ::getloadavg(load, 3);
    std::printf("load average at end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    // With an error code, a failed cleanup does not throw after the results are printed.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
