/*
 * Checks that the server bounds what a client can make it read or hold: body size, header size,
 * body framing and waiting for a body. Most cases go through RawClient, which writes bytes
 * straight to the socket, because they need requests that are unfinished, malformed or refused
 * midway. request_head builds the head, reply_status waits a limited time for the answer, and the
 * text received is then searched for the envelope's code. Two tests also compare the server's peak
 * memory with one shared bound.
 */
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "polling.h"
#include "raw_client.h"
#include "test_server.h"

namespace cloud_test {
namespace {

using std::chrono::milliseconds;

// Counted in KiB, so 131072 here means 128 MiB.
constexpr std::int64_t kMemoryBoundKib = 128 * 1024;

// Four clients each announce 60 million bytes, 240 million together. That is well above the memory
// bound, so a server that buffered the raw bodies would already fail before parsing them.
TEST(Limits, LargeBodiesToOpenRoutesAreRefusedBeforeTheyAreRead) {
    TestServer server;
    constexpr std::size_t kBody = 60 * 1000 * 1000;
    constexpr int kClients = 4;
    // A bomb of tiny elements: parsed whole it would cost many times its size.
    std::string chunk;
    // Repeats a 3-byte element until the chunk reaches 1 MiB, so each send carries about 350000
    // tiny objects.
    while (chunk.size() < 1024 * 1024) {
        chunk += "{},";
    }
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>(server.port()));
        // Heads go out before a thread exists. A failed assertion leaves the test function at
        // once, which would terminate the process if threads were still unjoined.
        ASSERT_TRUE(
            clients.back()->send(request_head(server.port(), "POST", "/v1/auth/sms/send",
                                              "Content-Type: application/json\r\nContent-Length: " +
                                                  std::to_string(kBody) + "\r\n")));
    }
    std::vector<std::thread> senders;
    for (auto& c : clients) {
        // Sending runs on its own thread because the answer is expected while the body is still on
        // its way. The loop ends at the announced size or when send reports failure, as it may
        // once the server has closed. The captured references stay valid because the vector no
        // longer changes and the threads are joined below.
        senders.emplace_back([&c, &chunk] {
            c->send(R"({"phone":"13800138000","x":[)");
            for (std::size_t sent = 0; sent < kBody && c->send(chunk); sent += chunk.size()) {
            }
        });
    }
    for (auto& c : clients) {
        // These are expectations on purpose: an assertion would return before the join and destroy
        // running threads.
        EXPECT_EQ(c->reply_status(milliseconds(10000)), 413);
        EXPECT_NE(c->receive(milliseconds(0)).find("\"code\":41300"), std::string::npos);
    }
    for (auto& t : senders) {
        t.join();
    }
    // Measured after the senders have finished, so the peak covers the whole load.
    EXPECT_LT(server.peak_memory_kib(), kMemoryBoundKib);
    EXPECT_EQ(get(server, "/v1/config/app").status, 200);
}

// Covers three separate bounds: the number of lines, the length of one line and the size of the
// whole head.
TEST(Limits, OversizedHeadsAreAnswered431) {
    TestServer server;
    std::string many_lines;
    for (int i = 0; i < 101; ++i) {
        many_lines += "X-Line-" + std::to_string(i) + ": 1\r\n";
    }
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"101 header lines", many_lines},
        {"one 9 KiB line", "X-Long: " + std::string(9 * 1024, 'a') + "\r\n"},
        {"33 KiB in all", [] {
             std::string lines;
             // Each line is just over 1000 bytes and there are 33 of them, so the line count and
             // line length stay modest. Together they come to 33419 bytes, above 32 KiB, and the
             // total is what must be refused.
             for (int i = 0; i < 33; ++i) {
                 lines += "X-Part-" + std::to_string(i) + ": " + std::string(1000, 'b') + "\r\n";
             }
             return lines;
         }()}};
    for (const auto& [name, extra] : cases) {
        RawClient c(server.port());
        c.send(request_head(server.port(), "GET", "/v1/config/app", extra));
        EXPECT_EQ(c.reply_status(milliseconds(5000)), 431) << name;
        EXPECT_NE(c.receive(milliseconds(0)).find("\"code\":43100"), std::string::npos) << name;
    }
    // At the bound: a head of 100 lines (request line and Host included) is answered, 101 not.
    for (const auto& [lines, status] : {std::pair{100, 200}, std::pair{101, 431}}) {
        std::string extra;
        // The request line and Host take two of the counted lines, so 100 lines means 98 added
        // here and 101 means 99.
        for (int i = 0; i < lines - 2; ++i) {
            extra += "X-Line-" + std::to_string(i) + ": 1\r\n";
        }
        RawClient c(server.port());
        c.send(request_head(server.port(), "GET", "/v1/config/app", extra));
        EXPECT_EQ(c.reply_status(milliseconds(5000)), status) << lines << " lines";
    }
    // A browser's ordinary head is well inside the bounds.
    RawClient ok(server.port());
    ok.send(request_head(server.port(), "GET", "/v1/config/app",
                         "User-Agent: " + std::string(300, 'u') + "\r\nAccept: */*\r\n"));
    EXPECT_EQ(ok.reply_status(milliseconds(5000)), 200);

    // A million header lines never reach the memory of the service.
    RawClient flood(server.port());
    flood.send(request_head(server.port(), "GET", "/v1/config/app", many_lines));
    for (int i = 0; i < 1000 && flood.send(many_lines); ++i) {
    }
    EXPECT_LT(server.peak_memory_kib(), kMemoryBoundKib);
}

// Sends a well-formed body under framing headers that leave its length in doubt. Each case must be
// refused, even two equal Content-Length lines that agree with each other.
TEST(Limits, AmbiguousBodyFramingIsRefused) {
    TestServer server;
    const std::string body = R"({"phone":"13800138011"})";
    // The body is 23 bytes, so the cases send lengths such as "23abc" and "-23". A lenient number
    // parser would read 23 from the first one.
    const std::string length = std::to_string(body.size());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"two lengths", "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n"},
        {"a length with trailing junk", "Content-Length: " + length + "abc\r\n"},
        {"a negative length", "Content-Length: -" + length + "\r\n"},
        {"chunked together with a length",
         "Transfer-Encoding: chunked\r\nContent-Length: " + length + "\r\n"}};
    for (const auto& [name, framing] : cases) {
        RawClient c(server.port());
        c.send(request_head(server.port(), "POST", "/v1/auth/sms/send",
                            "Content-Type: application/json\r\n" + framing) +
               body);
        EXPECT_EQ(c.reply_status(milliseconds(5000)), 400) << name;
        // The connection must close as well, since after unclear framing the remaining bytes could
        // be taken for a new request. Closing may lag behind the reply, so this polls.
        EXPECT_TRUE(eventually([&] { return c.closed_by_server(); })) << name;
    }
    // Existence is tested first because is_empty throws on a missing path. A file that is absent
    // or empty both count as no message sent.
    EXPECT_TRUE(!std::filesystem::exists(server.data_dir() / "sms-outbox.jsonl") ||
                std::filesystem::is_empty(server.data_dir() / "sms-outbox.jsonl"))
        << "no framing reached the route";
}

TEST(Limits, BodiesForSignedInRoutesWaitForAValidSession) {
    TestServer server;
    RawClient c(server.port());
    // The head promises a body that never comes: the answer must not wait for it.
    c.send(request_head(server.port(), "POST", "/v1/sync/push",
                        "Authorization: Bearer at_forged\r\nContent-Type: "
                        "application/json\r\nContent-Length: 100000\r\n"));
    // With 100000 bytes promised and none sent, a server that read the body before checking the
    // token would run into this 2-second wait.
    EXPECT_EQ(c.reply_status(milliseconds(2000)), 401);
    EXPECT_NE(c.receive(milliseconds(0)).find("\"code\":401"), std::string::npos);
}

// Tests each limit from both sides: a body of exactly the limit must not get 413, and one byte
// more must.
TEST(Limits, EachRouteTakesTheBodiesItsClientSends) {
    TestServer server;
    const Account a = sign_in(server, "13800138010");
    // A refused size of 0 means that the oversized body is not sent here; those two routes are
    // tested by their head alone at the end.
    struct Case {
        std::string method;
        std::string path;
        std::size_t fits;
        std::size_t refused;
    };
    const std::vector<Case> cases = {{"POST", "/v1/auth/sms/login", 8 * 1024, 8 * 1024 + 1},
                                     {"PUT", "/v1/member/profile", 64 * 1024, 64 * 1024 + 1},
                                     {"POST", "/v1/logs/crash", 256 * 1024, 256 * 1024 + 1},
                                     {"POST", "/v1/ai/script/generate", 4 * 1024 * 1024, 0},
                                     {"POST", "/v1/sync/push", 1024 * 1024, 0}};
    for (const Case& k : cases) {
        for (const std::size_t size : {k.fits, k.refused}) {
            if (size == 0) {
                continue;
            }
            Call c;
            c.method = k.method;
            c.path = k.path;
            c.token = a.access;
            // Valid JSON of exactly `size` bytes, refused by its content where it is read.
            const std::string head = R"({"pad":")";
            // The opening text takes 8 bytes and the closing quote and brace 2, so a size of 8192
            // gets 8182 letters of padding. The subtraction is unsigned, so size must be at least
            // 10.
            c.raw_body = head + std::string(size - head.size() - 2, 'p') + "\"}";
            const Http r = call(server, c);
            // At the limit any status but 413 passes, because the padding is not a meaningful
            // request and the route may still reject its content.
            if (size == k.fits) {
                EXPECT_NE(r.status, 413) << k.path << " " << size;
            } else {
                EXPECT_EQ(r.status, 413) << k.path << " " << size;
                EXPECT_EQ(r.body["code"], 41300) << k.path;
                EXPECT_EQ(r.body["message"], "请求内容过大") << k.path;
            }
        }
    }
    // Bodies too large to send whole before the answer: the head alone is refused.
    for (const auto& [path, refused] : {std::pair{"/v1/ai/script/generate", 4 * 1024 * 1024 + 1},
                                        std::pair{"/v1/sync/push", 64 * 1024 * 1024 + 1}}) {
        // The valid token rules out a 401, so the announced length alone decides the answer:
        // 4194305 bytes for the script route and 67108865 for sync, each one past its limit.
        RawClient c(server.port());
        c.send(request_head(server.port(), "POST", path,
                            "Authorization: Bearer " + a.access +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(refused) + "\r\n"));
        EXPECT_EQ(c.reply_status(milliseconds(5000)), 413) << path;
        EXPECT_NE(c.receive(milliseconds(0)).find("\"code\":41300"), std::string::npos) << path;
    }
}
} // namespace
} // namespace cloud_test
