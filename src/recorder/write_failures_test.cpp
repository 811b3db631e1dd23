// What a take keeps when the disk stops taking its audio, and what the page is told when the
// writer falls so far behind that the capture queue overflows.
#include "recorder/recorder_test_fixture.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace lumaro {
namespace {

using testing::le32;
using testing::read_file_bytes;

class WriteFailures : public testing::RecorderFixture {};

// Files of this process grow no larger than `bytes`, as on a disk that is full, until it goes.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit old_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(WriteFailures, AFullDiskIsReportedAtOnceAndWhatWasWrittenIsTheTake) {
    use(one_device(8000, 1));
    ASSERT_TRUE(start(Json{{"sample_rate", 8000}, {"channels", 1}, {"bit_depth", 16}}));
    const std::vector<float> second(8000, 0.25f);
    // Room for the header and one second of 16-bit mono, through the stop.
    auto limit = std::make_unique<FileSizeLimit>(44 + 16000);
    deliver(second);
    EXPECT_FALSE(status().contains("write_error"));
    for (int i = 0; i < 3; ++i)
        deliver(second);
    const Json s = status();
    ASSERT_TRUE(s.contains("write_error")) << s.dump();
    EXPECT_EQ(s["write_error"], "File too large (os error 27)");
    auto r = stop();
    limit.reset();
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ((*r)["files"].size(), 1u);
    EXPECT_EQ((*r)["files"][0]["bytes"], 16000);
    EXPECT_EQ((*r)["files"][0]["duration_sec"], 1.0);
    EXPECT_EQ((*r)["duration_sec"], 1.0);
    const auto bytes = read_file_bytes((*r)["files"][0]["path"].get<std::string>());
    ASSERT_EQ(bytes.size(), 44u + 16000u);
    EXPECT_EQ(le32(bytes, 40), 16000u);
}

TEST_F(WriteFailures, AudioTheQueueCannotHoldIsCountedInTheStatus) {
    use(one_device(8000, 1));
    recorder->writer_delay = std::chrono::milliseconds(1500);
    ASSERT_TRUE(start(Json{{"sample_rate", 8000}, {"channels", 1}, {"bit_depth", 16}}));
    EXPECT_FALSE(status().contains("dropped_sec"));
    // 70 seconds while the writer waits: the queue holds a minute of them.
    const std::vector<float> second(8000, 0.25f);
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(input->deliver(second));
    const Json s = status();
    ASSERT_TRUE(s.contains("dropped_sec")) << s.dump();
    EXPECT_EQ(s["dropped_sec"], 10.0);
    drain();
    auto r = stop();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["duration_sec"], 60.0);
}

} // namespace
} // namespace lumaro
