/*
 * Checks that clients which request a stream and then stop reading do not keep ordinary requests
 * from being served. One file is stored and its signed address is requested over 160 raw sockets,
 * which take in little more than the reply's head. Profile requests must succeed while those
 * connections stay open, and two of the readers then drain their replies to show that nothing was
 * lost.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_files.h"
#include "polling.h"
#include "raw_client.h"
#include "test_server.h"

namespace cloud_test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Stores `bytes` as one audio file of the account; its signed stream address.
std::string stored_stream(TestServer& server, const Account& a, const std::string& bytes) {
    // Prepare comes first because its reply supplies both the upload address and the file id that
    // the stream address is asked for with.
    const Http prepared = post(server, "/v1/files/prepare", prepare_body(bytes), a.access);
    EXPECT_EQ(prepared.body["code"], 0) << prepared.raw;
    EXPECT_EQ(
        upload(server, "POST", prepared.body["data"]["upload_url"], bytes, a.access).body["code"],
        0);
    const std::string id = prepared.body["data"]["file"]["id"];
    return get(server, "/v1/files/" + id + "/url", a.access).body["data"]["url"];
}

// A computed pattern instead of zeros, so a body starting at byte 0 instead of 1000 fails the
// comparison. Index 1 gives 7919 >> 5 = 247; index 2 gives 494, cut to the low byte 238.
std::string audio(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7919) >> 5);
    }
    return bytes;
}

TEST(SlowReaders, StreamClientsThatNeverReadHoldNoWorker) {
    TestServer server;
    const Account a = sign_in(server, "13800138090");
    const std::string bytes = audio(8 * 1024 * 1024);
    const std::string url = stored_stream(server, a, bytes);
    // More than the service has workers.
    constexpr int kReaders = 160;
    std::vector<std::unique_ptr<RawClient>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(std::make_unique<RawClient>(server.port()));
        // Odd readers ask for a range and even ones for the whole file, so both kinds of reply are
        // held.
        readers.back()->send(
            request_head(server.port(), "GET", url, i % 2 ? "Range: bytes=1000-\r\n" : ""));
    }
    const auto still_held = [&] {
        return std::none_of(readers.begin(), readers.end(),
                            [](auto& r) { return r->closed_by_server(); });
    };
    // Each reader's reply has begun (its head is in), and none reads on.
    ASSERT_TRUE(eventually([&] {
        return std::all_of(readers.begin(), readers.end(), [](auto& r) {
            return r->receive(milliseconds(5)).find("\r\n\r\n") != std::string::npos;
        });
    }));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(get(server, "/v1/member/profile", a.access).body["code"], 0);
    }
    EXPECT_TRUE(still_held()) << "the normal requests were served while every reader was held";

    // A reader that reads at last gets the whole body, its kept part and the file's rest.
    for (const int i : {0, 1}) {
        RawClient& r = *readers[static_cast<std::size_t>(i)];
        std::string got = r.receive(milliseconds(5));
        const std::string expected = i % 2 ? bytes.substr(1000) : bytes;
        // This offset stays valid because the buffer only grows at its end.
        const std::size_t head_end = got.find("\r\n\r\n") + 4;
        EXPECT_TRUE(eventually(
            [&] {
                // A call adds at most 16 KiB, so 8 MiB takes about 512 calls; the 1 ms pause below
                // keeps that well inside the limit.
                got = r.receive(milliseconds(50));
                return got.size() - head_end >= expected.size() || r.closed_by_server();
            },
            seconds(20), milliseconds(1)));
        EXPECT_EQ(got.size() - head_end, expected.size()) << i;
        EXPECT_TRUE(got.compare(head_end, std::string::npos, expected) == 0) << i;
    }
}

} // namespace
} // namespace cloud_test
