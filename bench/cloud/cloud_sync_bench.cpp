// Pushes and pulls 10,000 operations through a real lumaro-cloud process and compares the rate
// with raw SQLite inserts of the same rows; measures how long other requests wait meanwhile and
// under 50 concurrent clients. Prints rates, times and ratios only.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <spawn.h>
#include <sqlite3.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench_client.h"
#include "server_process.h"

namespace {

using cloud_bench::auth_headers;
using cloud_bench::free_port;
using cloud_bench::percentile;
using cloud_bench::ServerProcess;
using cloud_bench::sign_in;
using cloud_bench::wait_until_serving;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Signs one phone in as three devices of a single server and times four phases in a fixed order:
// one large push while another device keeps asking for its profile, a full pull, the same amount
// of new operations in batches, and a load of profile reads. The pull comes before the batches, so
// it fetches just the first push. The raw SQLite inserts run after the server object is gone and
// use the same song records, which makes their time the yardstick for the printed ratios.
constexpr int kOps = 10000;
// kOps has to be a multiple of this: the batched phase sends whole batches, 10000 / 100 = 100 of
// them, and its rate is computed from kOps.
constexpr int kBatch = 100;
constexpr int kLoadClients = 50;
constexpr auto kLoadTime = std::chrono::seconds(3);
constexpr const char* kPhone = "13800000000";

// Depends on nothing but `i`, so the server and the raw SQLite table get the same data for the
// same number.
Json song(int i) {
    return Json{{"id", "song-" + std::to_string(i)},
                {"playlist_id", "p1"},
                {"title", "曲目 " + std::to_string(i)},
                {"artist", "乐队"},
                {"duration_ms", 180000 + i},
                {"sort_order", i},
                {"source", "local"},
                {"version", 1},
                {"created_at", 1767000000000 + i},
                {"updated_at", 1767000000000 + i},
                {"deleted_at", nullptr}};
}

// Creates of songs first .. first + count - 1.
Json create_ops(int first, int count) {
    // An explicit array, so that a count of zero would still be sent as [] and not as null.
    Json ops = Json::array();
    for (int i = first; i < first + count; ++i) {
        ops.push_back(Json{{"op_id", "op-" + std::to_string(i)},
                           {"entity_type", "song"},
                           {"entity_id", "song-" + std::to_string(i)},
                           {"op_type", "create"},
                           {"payload", song(i)},
                           {"base_version", nullptr}});
    }
    return ops;
}

// Turns the operations into text once, which lets callers prepare their bodies before they start
// the clock.
std::string push_body(const Json& ops) {
    return Json{{"ops", ops}, {"cursor", 0}}.dump();
}

bool push_applied(httplib::Client& client, const std::string& token, const std::string& device,
                  const std::string& body, std::size_t ops) {
    const auto pushed =
        client.Post("/v1/sync/push", auth_headers(token, device), body, "application/json");
    // A push that was applied in part counts as failed. An error reply that is an object without
    // "data" gives a size of 0 and so fails as well.
    return pushed && Json::parse(pushed->body)["data"]["applied"].size() == ops;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// In this file the plain name means this function, so the chrono type is written out in full where
// it is needed.
double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Handling times the server logged for requests to `path`, in milliseconds.
std::vector<double> logged_times(const std::filesystem::path& log, const std::string& path) {
    // The path goes into the pattern unescaped, so it must not hold characters that are special in
    // a regular expression.
    const std::regex line("GET " + path + " 200 ([0-9.]+)ms .*");
    std::vector<double> out;
    std::ifstream in(log);
    std::string text;
    std::smatch m;
    while (std::getline(in, text)) {
        // The whole line has to match: "GET /v1/member/profile 200 0.412ms x" gives 0.412, while
        // another status or any text in front of GET leaves the line out.
        if (std::regex_match(text, m, line)) {
            out.push_back(std::stod(m[1]));
        }
    }
    return out;
}

struct LoadFigures {
    double client_p99_ms = 0;
    double server_p99_ms = 0;
    std::size_t requests = 0;
};

// 50 clients with their own connections ask for their profile, back to back.
LoadFigures run_load(int port, const std::string& token, const std::filesystem::path& log) {
    // One list per client, all created before the threads start, so each thread appends to its own
    // list without a lock.
    std::vector<std::vector<double>> times(kLoadClients);
    std::vector<std::thread> clients;
    const auto until = Clock::now() + kLoadTime;
    for (int c = 0; c < kLoadClients; ++c) {
        clients.emplace_back([&, c] {
            // The client is kept for the whole loop with its connection, so later samples hold no
            // connection setup.
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            // As browsers do, so the figure shows the server and not the client's socket.
            client.set_tcp_nodelay(true);
            while (Clock::now() < until) {
                const auto start = Clock::now();
                const auto res = client.Get("/v1/member/profile", auth_headers(token, "web-load"));
                // Failed requests leave no sample; they are missing from both the count and the
                // percentile.
                if (res && res->status == 200) {
                    times[static_cast<std::size_t>(c)].push_back(
                        milliseconds(Clock::now() - start));
                }
            }
        });
    }
    // The lists may be read only after every thread has ended.
    for (auto& t : clients) {
        t.join();
    }
    std::vector<double> all;
    for (const auto& t : times) {
        all.insert(all.end(), t.begin(), t.end());
    }
    // The server writes its log line as it answers; give the last ones a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return LoadFigures{percentile(all, 0.99),
                       percentile(logged_times(log, "/v1/member/profile"), 0.99), all.size()};
}

double raw_sqlite_seconds(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // Journal mode, table and statement are prepared before the clock starts, so only the inserts
    // are timed.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE records(user_id INTEGER, entity_type TEXT, entity_id TEXT, "
                 "version INTEGER, data TEXT, PRIMARY KEY(user_id, entity_type, entity_id))",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records VALUES(1, 'song', ?, 1, ?)", -1, &stmt, nullptr);
    const auto start = Clock::now();
    // One transaction around all rows; without it every insert would be a commit of its own and
    // the yardstick would be far slower.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kOps; ++i) {
        const std::string id = "song-" + std::to_string(i);
        // Building the JSON text is part of the measured time.
        const std::string data = song(i).dump();
        // SQLite makes its own copy of the text, as both strings end with this pass of the loop.
        sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, data.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        // Makes the statement ready to run again; the next pass replaces both bound values.
        sqlite3_reset(stmt);
    }
    // Inside the measured time, as the rows are not stored before the commit.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double elapsed = seconds_since(start);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return elapsed;
}

} // namespace

int main() {
    // mkdtemp writes the final name into this array, so it cannot be a pointer to a string
    // literal.
    char pattern[] = "/tmp/lumaro-cloud-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(pattern);
    const std::filesystem::path data = root / "data";
    const std::filesystem::path log = root / "server.log";
    const int port = free_port();
    double push_s = 0;
    double batched_s = 0;
    double longest_wait_ms = 0;
    double pull_s = 0;
    int pulled = 0;
    LoadFigures load;
    {
        // Sign-ins of one phone in a row need no resend pause.
        std::ofstream(root / "settings.json") << Json{{"code_resend_seconds", 0}}.dump();
        ServerProcess server(LUMARO_CLOUD_BINARY, data, root / "settings.json", log, port);
        httplib::Client client("127.0.0.1", port);
        // Allows the server up to 120 s of silence while it works on the single large push.
        client.set_read_timeout(std::chrono::seconds(120));
        wait_until_serving(port);
        // The three devices belong to one account, so the puller receives what the pusher sends.
        // Each sign-in reads its own new code from the outbox, so they run one after another.
        const std::string pusher = sign_in(client, data, kPhone, "web-pusher");
        const std::string puller = sign_in(client, data, kPhone, "web-puller");
        const std::string other = sign_in(client, data, kPhone, "web-other");

        // One request of 10,000 ops while another device keeps asking for its profile.
        const std::string body = push_body(create_ops(0, kOps));
        // Shared by two threads, hence atomic. longest_wait_ms can be a plain double because it is
        // read only after the observer has been joined.
        std::atomic<bool> pushing{true};
        std::thread observer([&] {
            httplib::Client c("127.0.0.1", port);
            while (pushing) {
                const auto start = Clock::now();
                // The reply is not looked at, only how long it took. A request still running when
                // the push ends counts in full.
                c.Get("/v1/member/profile", auth_headers(other, "web-other"));
                longest_wait_ms = std::max(longest_wait_ms, milliseconds(Clock::now() - start));
            }
        });
        // The body was built beforehand, so the time covers the request and the check of its
        // reply, not the making of 10,000 operations.
        auto start = Clock::now();
        const bool pushed = push_applied(client, pusher, "web-pusher", body, kOps);
        push_s = seconds_since(start);
        // Has to be cleared before the join, or the observer would never leave its loop.
        pushing = false;
        observer.join();
        // Checked after the join, because destroying a thread that was not joined ends the
        // program. Returning here also keeps the temporary folder, as its removal comes later.
        if (!pushed) {
            std::fprintf(stderr, "push failed\n");
            return 1;
        }

        // Starts at the beginning of the account's history; each page then gives the cursor for
        // the next one.
        std::int64_t cursor = 0;
        start = Clock::now();
        for (bool more = true; more;) {
            const auto page = client.Get(
                ("/v1/sync/pull?cursor=" + std::to_string(cursor) + "&limit=500").c_str(),
                auth_headers(puller, "web-puller"));
            const Json d = Json::parse(page->body)["data"];
            // Counts what really arrived. With full pages of 500, the 10,000 operations take 20
            // requests.
            pulled += static_cast<int>(d["ops"].size());
            cursor = d["next_cursor"];
            more = d["has_more"];
        }
        pull_s = seconds_since(start);

        // The page's queue in requests of 100, as a device catching up would send it.
        std::vector<std::string> batches;
        // Runs from 10000 to 19900, so these are new songs and not repeats of the first push.
        for (int first = kOps; first < 2 * kOps; first += kBatch) {
            batches.push_back(push_body(create_ops(first, kBatch)));
        }
        // All 100 bodies exist by now, so the clock covers the requests alone. They go out one at
        // a time, each after the reply to the one before.
        start = Clock::now();
        for (const std::string& batch : batches) {
            if (!push_applied(client, pusher, "web-pusher", batch, kBatch)) {
                std::fprintf(stderr, "batched push failed\n");
                return 1;
            }
        }
        batched_s = seconds_since(start);

        // Runs while the server is still up, since it needs both live answers and the server's
        // log.
        load = run_load(port, other, log);
    }
    // Outside the server's block, so the server object is destroyed before the raw inserts are
    // timed.
    const double raw_s = raw_sqlite_seconds(root / "raw.db");
    std::filesystem::remove_all(root);

    std::printf("cloud sync, %d operations (one push request, pull pages of 500)\n", kOps);
    std::printf("  push through server : %10.0f ops/s\n", kOps / push_s);
    std::printf("  push in batches of %d: %9.0f ops/s\n", kBatch, kOps / batched_s);
    std::printf("  pull through server : %10.0f ops/s (%d ops received)\n", pulled / pull_s,
                pulled);
    std::printf("  raw SQLite inserts  : %10.0f rows/s\n", kOps / raw_s);
    // Both sides handle kOps rows, so the ratio of the rates is the inverse ratio of the times.
    // With 0.05 s raw and 0.2 s for the push it is 0.25, a quarter of the raw speed.
    std::printf("  push / raw ratio    : %10.3f\n", raw_s / push_s);
    std::printf("  pull / raw ratio    : %10.3f\n", raw_s / pull_s);
    std::printf("  longest other request during the %d-op push: %.1f ms (push took %.1f ms)\n",
                kOps, longest_wait_ms, push_s * 1000);
    // The integer type behind a chrono count differs between platforms, so it is cast to fit the
    // format.
    std::printf("%d clients for %lld s, %zu requests\n", kLoadClients,
                static_cast<long long>(kLoadTime.count()), load.requests);
    std::printf("  p99 at the client   : %10.3f ms\n", load.client_p99_ms);
    std::printf("  p99 in the server   : %10.3f ms\n", load.server_p99_ms);
    // Prints 0 when there is no server time above zero to divide by.
    std::printf("  client / server p99 : %10.2f\n",
                load.server_p99_ms > 0 ? load.client_p99_ms / load.server_p99_ms : 0.0);
    return 0;
}
