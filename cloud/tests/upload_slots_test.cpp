#include <algorithm>
#include <chrono>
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

// One prepared upload of `size` bytes, sent by hand: the head now, the body when asked.
class HandUpload {
  public:
    HandUpload(TestServer& server, const Account& account, std::size_t size, int n)
        : body_(size, static_cast<char>('a' + n % 26)), client_(server.port()) {
        body_[0] = static_cast<char>('0' + n / 26);
        const Http prepared =
            post(server, "/v1/files/prepare", prepare_body(body_), account.access);
        EXPECT_EQ(prepared.body["code"], 0) << prepared.raw;
        client_.send(request_head(server.port(), "POST",
                                  prepared.body["data"].value("upload_url", ""),
                                  "Authorization: Bearer " + account.access +
                                      "\r\nContent-Type: application/octet-stream\r\n"
                                      "Expect: 100-continue\r\nContent-Length: " +
                                      std::to_string(size) + "\r\n"));
    }

    // The service asks for the body only once the upload holds a slot.
    bool streaming() { return client_.asked_for_body(milliseconds(0)); }
    bool answered() { return client_.final_status(milliseconds(0)).has_value(); }
    bool send(std::size_t bytes) {
        return client_.send(body_.substr(sent_, bytes)) && (sent_ += bytes);
    }
    int final_status(milliseconds wait) { return client_.final_status(wait).value_or(0); }
    void finish() { send(body_.size() - sent_); }

  private:
    std::string body_;
    RawClient client_;
    std::size_t sent_ = 0;
};

TEST(UploadSlots, SlowUploadsOfOneAccountLeaveSlotsToOthersAndAWaitingUploadGetsOne) {
    TestServer server;
    const Account a = sign_in(server, "13800138070");
    const Account b = sign_in(server, "13800138071");
    std::vector<std::unique_ptr<HandUpload>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<HandUpload>(server, a, 1000, i));
    }
    const auto streaming = [&] {
        return std::count_if(slow.begin(), slow.end(), [](auto& u) { return u->streaming(); });
    };
    // Half the slots at most go to one account; its other uploads wait, unanswered.
    ASSERT_TRUE(eventually([&] { return streaming() == 4; })) << streaming();
    for (auto& u : slow) {
        u->send(1);
    }
    EXPECT_EQ(streaming(), 4);
    EXPECT_TRUE(std::none_of(slow.begin(), slow.end(), [](auto& u) { return u->answered(); }));

    HandUpload other(server, b, 1000, 20);
    ASSERT_TRUE(eventually([&] { return other.streaming(); })) << "another account gets a slot";
    other.finish();
    EXPECT_EQ(other.final_status(seconds(10)), 200);

    // One of the streaming uploads ends; a waiting one of the same account takes its slot.
    const auto first =
        std::find_if(slow.begin(), slow.end(), [](auto& u) { return u->streaming(); });
    (*first)->finish();
    EXPECT_EQ((*first)->final_status(seconds(10)), 200);
    EXPECT_TRUE(eventually([&] { return streaming() == 5; })) << streaming();
}

TEST(UploadSlots, ATrickleEndsSoonAfterTheGraceTimeWhateverTheDeclaredSize) {
    TestServer server(Json{{"request_body_timeout_seconds", 1}});
    const Account a = sign_in(server, "13800138072");
    // At the minimum rate this size alone would be granted minutes.
    HandUpload upload(server, a, 50 * 1000 * 1000, 0);
    ASSERT_TRUE(eventually([&] { return upload.streaming(); }));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] { return !upload.send(1) || upload.answered(); }, seconds(20),
                           milliseconds(200)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(10));
}

} // namespace
} // namespace cloud_test
