/*
 * Runs the record helper as a child process, ends it with a signal and reads the segment file it
 * leaves behind. After SIGKILL the header may lag behind the samples by up to a second; after
 * SIGTERM, SIGINT or SIGHUP it must match the file size exactly. In both cases the declared
 * samples are compared with the tone, computed again here.
 */
#include "recorder/capture_processing.h"
#include "recorder/recorder_test_fixture.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace lumaro {
namespace {

using testing::le32;
using testing::read_file_bytes;

// The helper recording 8 kHz mono 16-bit audio in real time, as a child process.
struct Helper {
    pid_t pid = -1;
    std::string segment;

    // Returns once the helper has written a line to its standard output, which is taken as the
    // path of the segment. If the output ends early, segment keeps what came, which may be
    // nothing; the tests check for that.
    explicit Helper(const std::filesystem::path& app_data) {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string dir = app_data.string();
        const char* argv[] = {LUMARO_RECORD_HELPER, dir.c_str(), "8000", "1", "16", nullptr};
        EXPECT_EQ(posix_spawn(&pid, LUMARO_RECORD_HELPER, &actions, nullptr,
                              const_cast<char**>(argv), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char c;
        // The parent's copy of the write end has to be closed by now: with it open, read would
        // never report the end of the output, and a helper that died early would hang the test.
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            segment += c;
        ::close(out[0]);
    }

    // Returns the raw wait status for the WIF macros. The child has been reaped by then, so it no
    // longer writes to the file.
    int end_with(int signal_number) {
        ::kill(pid, signal_number);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
};

// The helper's tone, as the recorder writes it.
std::int16_t tone_sample(std::uint64_t frame) {
    return to_pcm16(synthetic_tone_sample(SyntheticTone{.block_frames = 80}, 8000, frame));
}

void expect_tone(const std::vector<std::uint8_t>& bytes, std::uint32_t data_bytes) {
    // 97 shares no factor with the tone's 80-frame blocks, so the checks fall on changing places
    // within them. Frame 97 is read from bytes 238 and 239, low byte first.
    for (std::uint64_t frame = 0; frame < data_bytes / 2; frame += 97) {
        const auto v =
            static_cast<std::int16_t>(bytes[44 + 2 * frame] | (bytes[45 + 2 * frame] << 8));
        ASSERT_EQ(v, tone_sample(frame)) << "frame " << frame;
    }
}

TEST(CrashSafety, KilledMidRecordingLeavesAValidWavOfAllButTheLastSecond) {
    const auto dir = testing::recorder_temp_dir("crash");
    Helper helper(dir);
    ASSERT_FALSE(helper.segment.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    const int status = helper.end_with(SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status));

    const auto bytes = read_file_bytes(helper.segment);
    ASSERT_GE(bytes.size(), 44u);
    const std::uint64_t on_disk = bytes.size() - 44;
    const std::uint32_t declared = le32(bytes, 40);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(le32(bytes, 4), declared + 36);
    EXPECT_EQ(declared % 2, 0u);
    EXPECT_LE(declared, on_disk);
    // Without the refreshed header nothing of the (at least) 2.5 seconds would be declared;
    // what is not is never more than the last second.
    ASSERT_GE(on_disk, 16000u * 5 / 2);
    EXPECT_GE(declared + 16000u, on_disk) << "more than the last second undeclared";
    expect_tone(bytes, declared);
    std::filesystem::remove_all(dir);
}

TEST(CrashSafety, TerminatedMidRecordingFinishesTheHeaderExactly) {
    const auto dir = testing::recorder_temp_dir("term");
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        Helper helper(dir);
        ASSERT_FALSE(helper.segment.empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        const int status = helper.end_with(signal_number);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << signal_number;

        const auto bytes = read_file_bytes(helper.segment);
        // At 16000 bytes a second this asks for over half a second of samples, so the exact sizes
        // below are not met by a bare header.
        ASSERT_GT(bytes.size(), 44u + 8000);
        EXPECT_EQ(le32(bytes, 40), bytes.size() - 44) << signal_number;
        EXPECT_EQ(le32(bytes, 4), bytes.size() - 8) << signal_number;
        expect_tone(bytes, le32(bytes, 40));
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace lumaro
