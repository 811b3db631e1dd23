#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "polling.h"
#include "raw_client.h"
#include "test_server.h"

namespace cloud_test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t MiB = 1024 * 1024;

// A push of exactly `size` bytes sent by hand: the head first, asking to be asked for the body.
class HandPush {
  public:
    HandPush(const TestServer& server, const Account& account, std::size_t size)
        : body_(R"({"ops":[],"pad":")" + std::string(size - 20, 'p') + R"("})"),
          client_(server.port()) {
        client_.send(request_head(server.port(), "POST", "/v1/sync/push",
                                  "Authorization: Bearer " + account.access +
                                      "\r\nContent-Type: application/json\r\n"
                                      "Expect: 100-continue\r\nContent-Length: " +
                                      std::to_string(body_.size()) + "\r\n"));
    }
    bool asked_for_body() { return client_.asked_for_body(seconds(10)); }
    // Sends all but `held_back` of the body's bytes still unsent.
    bool send_all_but(std::size_t held_back) {
        const std::size_t until = body_.size() - held_back;
        const bool sent = client_.send(body_.substr(sent_, until - sent_));
        sent_ = until;
        return sent;
    }
    std::optional<int> status(milliseconds wait) { return client_.final_status(wait); }

  private:
    std::string body_;
    RawClient client_;
    std::size_t sent_ = 0;
};

// Two signed-in accounts: a sends the large bodies, b the ordinary ones.
class BodyBudget : public ::testing::Test {
  protected:
    TestServer server;
    const Account a = sign_in(server, "13800138080");
    const Account b = sign_in(server, "13800138081");
};

TEST_F(BodyBudget, HeadsThatOnlyDeclareLargeBodiesLeaveRoomForEveryoneElse) {
    HandPush first(server, a, 64 * MiB);
    HandPush second(server, a, 64 * MiB);
    ASSERT_TRUE(first.asked_for_body());
    ASSERT_TRUE(second.asked_for_body());

    // Its body in a segment of its own, after the head.
    HandPush small(server, b, 1000);
    ASSERT_TRUE(small.asked_for_body()) << "answered " << small.status(milliseconds(0)).value_or(0);
    small.send_all_but(0);
    EXPECT_EQ(small.status(seconds(10)), 200);
}

TEST_F(BodyBudget, OneAccountsBodiesAreHeldToItsShareWhileOthersGoOn) {
    HandPush first(server, a, 40 * MiB);
    HandPush second(server, a, 40 * MiB);
    ASSERT_TRUE(first.asked_for_body());
    ASSERT_TRUE(second.asked_for_body());
    // Together past the account's share of 64 MiB: whichever comes second is told the service
    // is busy.
    first.send_all_but(1);
    second.send_all_but(1);
    HandPush* refused = nullptr;
    ASSERT_TRUE(eventually([&] {
        for (HandPush* p : {&first, &second}) {
            if (p->status(milliseconds(20))) {
                refused = p;
            }
        }
        return refused != nullptr;
    }));
    EXPECT_EQ(refused->status(milliseconds(0)), 503);
    HandPush& kept = refused == &first ? second : first;

    HandPush other(server, b, 8 * MiB);
    ASSERT_TRUE(other.asked_for_body());
    other.send_all_but(0);
    EXPECT_EQ(other.status(seconds(10)), 200);
    kept.send_all_but(0);
    EXPECT_EQ(kept.status(seconds(10)), 200);
}

} // namespace
} // namespace cloud_test
