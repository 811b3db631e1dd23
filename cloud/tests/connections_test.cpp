/*
 * Checks that slow, idle or half-closed connections neither block ordinary requests nor outlive
 * their limits. Raw socket clients send incomplete requests bit by bit, while a normal request
 * made alongside them must succeed. The tests then poll until the server has closed the
 * stragglers, with time bounds that tell a server's cut-off from a client that merely gave up.
 */
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "polling.h"
#include "raw_client.h"
#include "test_server.h"

namespace cloud_test {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Connections of slow clients the server still holds, and those that got a second line out.
struct SlowCounts {
    std::atomic<int> held{0};
    // Rises once per client, after its first extra header line went out, which places that client
    // in the middle of its head.
    std::atomic<int> dripping{0};
};

// Sends a request line, then one header line a second, until the server hangs up or `give_up`
// passes. Returns how long the server let the connection live.
std::chrono::milliseconds trickle_headers(int port, std::chrono::seconds give_up,
                                          SlowCounts& counts) {
    const auto start = SteadyClock::now();
    RawClient client(port);
    if (!client.connected()) {
        // Zero marks a connection that never opened; the test demands a lifetime above zero.
        return std::chrono::milliseconds::zero();
    }
    bool open = client.send(
        "GET /v1/config/app HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n");
    counts.held += open ? 1 : 0;
    bool counted_drip = false;
    // The blank line that ends a head is never sent, so the request stays incomplete and only the
    // server or the time limit ends the loop.
    while (open && SteadyClock::now() - start < give_up) {
        // Waiting for data doubles as the pause between two header lines.
        client.receive(std::chrono::seconds(1));
        open = !client.closed_by_server() && client.send("X-Slow: 1\r\n");
        if (open && !counted_drip) {
            counted_drip = true;
            ++counts.dripping;
        }
    }
    --counts.held;
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
}

TEST(Connections, SlowHeaderSendersAreCutOffWhileOthersAreServed) {
    TestServer server;
    constexpr int kSlow = 20;
    constexpr auto kGiveUp = std::chrono::seconds(15);
    // Sized before the threads start, so each writes its own element and no lock is needed.
    std::vector<std::chrono::milliseconds> lived(kSlow);
    std::vector<std::thread> slow;
    SlowCounts counts;
    for (int i = 0; i < kSlow; ++i) {
        slow.emplace_back([&, i] {
            lived[static_cast<std::size_t>(i)] = trickle_headers(server.port(), kGiveUp, counts);
        });
    }
    // Every slow client is in the middle of its head, held by the server.
    ASSERT_TRUE(eventually([&] { return counts.dripping == kSlow; }));

    httplib::Client client("127.0.0.1", server.port());
    // Longer than the one second allowed below, so a late answer shows up as a slow one and not as
    // a failed request.
    client.set_read_timeout(std::chrono::seconds(10));
    const auto asked = SteadyClock::now();
    const auto res = client.Get("/v1/config/app", {{"X-Device-Id", "web-test1"}});
    const auto waited = SteadyClock::now() - asked;
    EXPECT_TRUE(res && res->status == 200);
    EXPECT_LT(waited, std::chrono::seconds(1)) << "a normal request waits for no slow one";
    // Without this, the quick answer might only mean that the slow clients had already been cut
    // off.
    EXPECT_EQ(counts.held, kSlow) << "the slow clients were all held while it was served";

    for (auto& t : slow) {
        t.join();
    }
    for (int i = 0; i < kSlow; ++i) {
        EXPECT_GT(lived[static_cast<std::size_t>(i)].count(), 0) << i;
        // Well under the 15-second limit: a client that the server never cut off would report
        // about 15 seconds and fail here.
        EXPECT_LT(lived[static_cast<std::size_t>(i)], std::chrono::seconds(6))
            << "slow connection " << i << " was not cut off";
    }
}

// Many clients that each send a head and then drip their body, one byte at a time.
class BodyDrippers {
  public:
    // Opens all the connections and sends each head at once, leaving the promised body
    // outstanding.
    BodyDrippers(int port, int count, const std::string& head) {
        for (int i = 0; i < count; ++i) {
            clients_.push_back(std::make_unique<RawClient>(port));
            clients_.back()->send(head);
        }
    }
    // One more byte on every connection still open; how many are open.
    std::size_t drip() {
        std::size_t open = 0;
        for (auto& c : clients_) {
            // A failed send counts as closed too, so the result covers only connections that still
            // took a byte.
            if (!c->closed_by_server() && c->send("{")) {
                ++open;
            }
        }
        return open;
    }

  private:
    std::vector<std::unique_ptr<RawClient>> clients_;
};

TEST(Connections, SlowBodiesAreCutOffAtTheirDeadlineWhileOthersAreServed) {
    // A one-second body deadline keeps the test short.
    TestServer server(Json{{"request_body_timeout_seconds", 1}});
    const Account a = sign_in(server, "13800138020");
    // More drippers than the service has workers, on an open and on a signed-in route.
    constexpr int kEach = 80;
    // The head promises 1000 bytes. At one byte every 200 ms the body would take 200 seconds, so
    // these requests can't finish on their own within the test.
    BodyDrippers open_route(server.port(), kEach,
                            request_head(server.port(), "POST", "/v1/auth/sms/send",
                                         "Content-Type: application/json\r\n"
                                         "Content-Length: 1000\r\n"));
    BodyDrippers signed_in(server.port(), kEach,
                           request_head(server.port(), "POST", "/v1/sync/push",
                                        "Authorization: Bearer " + a.access +
                                            "\r\nContent-Type: application/json\r\n"
                                            "Content-Length: 1000\r\n"));
    // One byte each gets all 160 bodies started before the normal request is timed.
    open_route.drip();
    signed_in.drip();

    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(std::chrono::seconds(10));
    const auto asked = SteadyClock::now();
    const auto res = client.Get("/v1/config/app", {{"X-Device-Id", "web-test1"}});
    EXPECT_TRUE(res && res->status == 200);
    EXPECT_LT(SteadyClock::now() - asked, std::chrono::seconds(1))
        << "a normal request waits for no slow body";

    // Dripping a byte every 200 ms keeps none of them alive past the one-second deadline.
    const auto started = SteadyClock::now();
    // Each poll also sends the next byte, so the polling interval is the drip rate. The sum calls
    // drip on both groups every time, so neither is left silent.
    EXPECT_TRUE(eventually([&] { return open_route.drip() + signed_in.drip() == 0; },
                           std::chrono::seconds(15), std::chrono::milliseconds(200)));
    EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(6));
}

TEST(Connections, SlowUploadsHoldNoWorkerPastTheirDeadline) {
    TestServer server(Json{{"request_body_timeout_seconds", 1}});
    const Account a = sign_in(server, "13800138021");
    std::vector<std::string> heads;
    // Twelve prepared uploads whose hashes differ only in the last digit: 63 times 'a' plus one of
    // 0 to b gives 64 hex digits, the length of a SHA-256, and a separate file each.
    for (int i = 0; i < 12; ++i) {
        const Http prepared = post(server, "/v1/files/prepare",
                                   {{"file_name", "a.mp3"},
                                    {"hash", std::string(63, 'a') + "0123456789ab"[i]},
                                    {"size", 1000},
                                    {"mime_type", "audio/mpeg"},
                                    {"kind", "audio"}},
                                   a.access);
        ASSERT_EQ(prepared.body["code"], 0) << prepared.raw;
        // The head is built around the address that the prepare reply returned for this file.
        heads.push_back(request_head(server.port(), "POST",
                                     prepared.body["data"]["upload_url"].get<std::string>(),
                                     "Authorization: Bearer " + a.access +
                                         "\r\nContent-Type: application/octet-stream\r\n"
                                         "Content-Length: 1000\r\n"));
    }
    // Connections open only after every file is prepared, so the uploads start close together and
    // compete for the same slots.
    std::vector<std::unique_ptr<RawClient>> uploads;
    for (const std::string& head : heads) {
        uploads.push_back(std::make_unique<RawClient>(server.port()));
        uploads.back()->send(head);
    }
    // The same account's ordinary request is still answered while its twelve uploads are
    // unfinished.
    EXPECT_EQ(get(server, "/v1/member/profile", a.access).body["code"], 0);
    const auto started = SteadyClock::now();
    EXPECT_TRUE(eventually(
        [&] {
            // none_of stops at the first upload that still takes a byte, so each poll drips to
            // that one alone; the poll succeeds once none is left open.
            return std::none_of(uploads.begin(), uploads.end(),
                                [](auto& u) { return !u->closed_by_server() && u->send("x"); });
        },
        std::chrono::seconds(20), std::chrono::milliseconds(200)));
    // Uploads past the account's share of the slots waited for one and were cut in turn.
    EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(10));
}

TEST(Connections, AFullTableLetsIdleConnectionsGiveWayToNewClients) {
    TestServer server(Json{{"max_connections", 40}});
    // Each served once and then kept alive, saying nothing more. (While the service still holds
    // a connection just served, a burst may find no idle one to close.)
    std::vector<std::unique_ptr<RawClient>> idle;
    // Three times as many connections as the table allows, so most of them must have been closed
    // to admit the later ones.
    for (int i = 0; i < 120; ++i) {
        idle.push_back(std::make_unique<RawClient>(server.port()));
        idle.back()->send(request_head(server.port(), "GET", "/v1/config/app"));
        // Waiting for the reply before opening the next connection gives this one time to become
        // idle, and only idle ones can give way.
        idle.back()->reply_status(std::chrono::seconds(5));
    }
    const auto open = [&] {
        return std::count_if(idle.begin(), idle.end(),
                             [](auto& c) { return !c->closed_by_server(); });
    };
    // At least 80 of the 120 must have been closed by the server.
    EXPECT_TRUE(eventually([&] { return open() <= 40; })) << open();
    // The remaining idle connections may still fill the table, yet each of these newcomers must be
    // served.
    for (int i = 0; i < 20; ++i) {
        RawClient fresh(server.port());
        fresh.send(request_head(server.port(), "GET", "/v1/config/app"));
        EXPECT_EQ(fresh.reply_status(std::chrono::seconds(5)), 200) << i;
    }
}

TEST(Connections, AClientThatHalfClosesAfterItsRequestIsAnswered) {
    TestServer server;
    const Account a = sign_in(server, "13800138022");
    const std::string push = R"({"ops":[]})";
    // Both requests are complete before the client closes its sending side: the push carries its
    // body in the same send as its head.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a read", request_head(server.port(), "GET", "/v1/config/app")},
        {"a push with its body",
         request_head(server.port(), "POST", "/v1/sync/push",
                      "Authorization: Bearer " + a.access +
                          "\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(push.size()) + "\r\n") +
             push}};
    for (const auto& [name, request] : cases) {
        RawClient c(server.port());
        ASSERT_TRUE(c.send(request)) << name;
        ::shutdown(c.fd(), SHUT_WR);
        // The server now sees the end of the client's stream, but the other direction is still
        // open and must carry the answer.
        EXPECT_EQ(c.reply_status(std::chrono::seconds(5)), 200) << name;
        // No further request can arrive on this connection, so the server has to close it instead
        // of keeping it alive.
        EXPECT_TRUE(eventually([&] { return c.closed_by_server(); })) << name;
    }
}

} // namespace
} // namespace cloud_test
