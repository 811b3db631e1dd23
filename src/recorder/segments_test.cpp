#include "recorder/recorder_test_fixture.h"
#include "recorder/segment_file.h"

#include <gtest/gtest.h>
#include <thread>

namespace lumaro {
namespace {

using testing::le32;
using testing::read_file_bytes;

class Segments : public testing::RecorderFixture {
  protected:
    // Pushes `blocks` blocks of `frames` mono frames, draining as it goes so the queue
    // never overflows.
    void push_blocks(int blocks, std::size_t frames, float value = 0.25f) {
        const std::vector<float> block(frames, value);
        for (int i = 0; i < blocks; ++i) {
            ASSERT_TRUE(input->deliver(block));
            if (i % 10 == 9)
                drain();
        }
        drain();
    }
};

TEST_F(Segments, RollsAtThirtyMinutesIncludingAFailedRoll) {
    constexpr std::size_t kBlock = 7000; // does not divide the limit of 14,400,000 frames
    use(one_device(8000, 1));
    ASSERT_TRUE(start({{"bit_depth", 16}}).ok());
    push_blocks(2057, kBlock);
    EXPECT_EQ(status()["duration_sec"], 2057.0 * kBlock / 8000);

    // The folder goes away: the next file cannot be created and the segment runs on.
    const auto away = dir / "appdata" / "recordings-away";
    std::filesystem::rename(recordings(), away);
    std::ofstream(recordings()) << "in the way";
    ::testing::internal::CaptureStderr();
    push_blocks(3, kBlock);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "录音分段开新文件失败，当前段继续累积\n"
                                                        "录音分段开新文件失败，当前段继续累积\n"
                                                        "录音分段开新文件失败，当前段继续累积\n");
    std::filesystem::remove(recordings());
    std::filesystem::rename(away, recordings());

    push_blocks(1, kBlock); // takes the segment past its limit again: the roll succeeds
    push_blocks(2, kBlock, -0.5f);
    auto r = stop();
    ASSERT_TRUE(r.ok()) << r.error();
    const Json& files = (*r)["files"];
    ASSERT_EQ(files.size(), 2u);
    const std::uint64_t first_frames = 2061 * kBlock;
    EXPECT_EQ(files[0]["duration_sec"], double(first_frames) / 8000);
    EXPECT_EQ(files[0]["bytes"], 2 * first_frames);
    EXPECT_EQ(files[1]["duration_sec"], 2.0 * kBlock / 8000);
    EXPECT_EQ(files[1]["bytes"], 4 * kBlock);
    EXPECT_EQ((*r)["duration_sec"], double(first_frames + 2 * kBlock) / 8000);
    EXPECT_TRUE(files[0]["path"].get<std::string>().ends_with("-0.wav"));
    // Three failed openings used up indexes 1 to 3.
    EXPECT_TRUE(files[1]["path"].get<std::string>().ends_with("-4.wav"));

    for (const auto& f : files) {
        const std::string path = f["path"];
        EXPECT_EQ(std::filesystem::file_size(path), 44 + f["bytes"].get<std::uint64_t>());
        const auto bytes = read_file_bytes(path);
        EXPECT_EQ(le32(bytes, 40), f["bytes"].get<std::uint64_t>());
        EXPECT_EQ(le32(bytes, 4), 36 + f["bytes"].get<std::uint64_t>());
    }
    const auto second = read_file_bytes(files[1]["path"].get<std::string>());
    EXPECT_EQ(second[44], 0x00);
    EXPECT_EQ(second[45], 0xC0); // -0.5 as 16-bit
}

TEST_F(Segments, AnExistingNameTakesTheNextIndex) {
    std::ofstream(dir / "rec-5-0.wav") << "old take";
    std::ofstream(dir / "rec-5-1.wav") << "older take";
    std::atomic<std::uint64_t> next{0};
    auto file = SegmentFile::create(dir, 5, next, {8000, 1, 16});
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ((*file)->path(), dir / "rec-5-2.wav");
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(std::filesystem::file_size(dir / "rec-5-0.wav"), 8u);
    EXPECT_EQ(std::filesystem::file_size(dir / "rec-5-1.wav"), 10u);
    EXPECT_EQ(std::filesystem::file_size(dir / "rec-5-2.wav"), 44u);

    auto missing = SegmentFile::create(dir / "nowhere", 5, next, {8000, 1, 16});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    EXPECT_EQ(next, 4u); // a failed opening still uses up its index
}

// What a crash leaves at any moment: the header may lag what is on disk by at most a second
// of audio, and writes go out in batches of at least 100 ms rather than block by block.
// Where a quarter second fills a page or more, each write also ends on a boundary of up to
// 64 KiB of the file, no further apart than a quarter second, and nothing waits in memory
// longer than the batch and the boundary need.
TEST_F(Segments, WritesInBatchesAndNeverLeavesASecondUndeclared) {
    const struct {
        WavFormat format;
        std::size_t block_frames;
        std::uint64_t boundary; // 1: a batch goes as soon as it holds 100 ms
    } cases[] = {
        {{8000, 1, 16}, 80, 1},
        {{16000, 1, 16}, 160, 4096},
        {{48000, 1, 16}, 480, 16 * 1024},
        {{48000, 2, 24}, 480, 64 * 1024},
        {{44100, 2, 16}, 441, 32 * 1024},
        {{48000, 2, 24}, 1024, 64 * 1024}, // blocks that do not divide the batch
        {{96000, 4, 24}, 4800, 64 * 1024}, // a batch longer than the boundary
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.format.sample_rate) + " Hz, " +
                     std::to_string(c.format.channels) + " channels, block " +
                     std::to_string(c.block_frames));
        std::atomic<std::uint64_t> next{0};
        auto file = SegmentFile::create(dir, 7, next, c.format);
        ASSERT_TRUE(file.ok()) << file.error();
        const std::size_t frame = c.format.channels * (c.format.bit_depth == 16 ? 2u : 3u);
        const std::uint64_t second = std::uint64_t(c.format.sample_rate) * frame;
        const std::vector<std::uint8_t> block(c.block_frames * frame, 0x11);
        std::uintmax_t last_size = 44;
        int writes = 0;
        const int blocks = int(3 * c.format.sample_rate / c.block_frames);
        for (int i = 0; i < blocks; ++i) {
            ASSERT_TRUE((*file)->append(block).ok());
            const auto bytes = read_file_bytes((*file)->path());
            const std::uint64_t on_disk = bytes.size() - 44;
            ASSERT_LE(le32(bytes, 40), on_disk) << "block " << i;
            ASSERT_LE(on_disk - le32(bytes, 40), second) << "block " << i;
            // A write may end inside a frame; the header still declares whole ones.
            ASSERT_EQ(le32(bytes, 40) % frame, 0u) << "block " << i;
            if (bytes.size() != last_size) {
                ++writes;
                EXPECT_GE(bytes.size() - last_size, second / 10) << "block " << i;
                EXPECT_EQ(bytes.size() % c.boundary, 0u) << "block " << i;
            }
            last_size = bytes.size();
            const std::uint64_t waiting = (i + 1) * block.size() - on_disk;
            ASSERT_LT(waiting, second / 10 + c.boundary + block.size()) << "block " << i;
        }
        EXPECT_LE(writes, 31);
        ASSERT_TRUE((*file)->sync().ok());
        const auto bytes = read_file_bytes((*file)->path());
        EXPECT_EQ(bytes.size(), 44 + std::uint64_t(blocks) * block.size());
        EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
        std::filesystem::remove((*file)->path());
    }
}

TEST_F(Segments, HeaderFollowsTheDataAboutOnceASecond) {
    use(one_device(8000, 1));
    ASSERT_TRUE(start({{"bit_depth", 16}}).ok());
    std::filesystem::path path;
    {
        std::lock_guard lock(recorder->session->shared->segment_path_mutex);
        path = *recorder->session->shared->segment_path;
    }
    push_blocks(4, 800);
    EXPECT_EQ(le32(read_file_bytes(path), 40), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 6400);
    clock.advance(std::chrono::seconds(1));
    for (int i = 0; i < 400 && le32(read_file_bytes(path), 40) != 6400u; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto bytes = read_file_bytes(path);
    EXPECT_EQ(le32(bytes, 40), 6400u);
    EXPECT_EQ(le32(bytes, 4), 6436u);
    ASSERT_TRUE(stop().ok());
}

TEST_F(Segments, DestroyingTheStateFinishesTheOpenSegment) {
    use(one_device(8000, 1));
    ASSERT_TRUE(start({{"bit_depth", 16}}).ok());
    std::filesystem::path path;
    {
        std::lock_guard lock(recorder->session->shared->segment_path_mutex);
        path = *recorder->session->shared->segment_path;
    }
    // Delivered but possibly not yet written: the teardown still drains it.
    ASSERT_TRUE(input->deliver(std::vector<float>(1000, 0.5f)));
    env.reset();
    recorder.reset();
    EXPECT_EQ(input->open_streams(), 0);
    const auto bytes = read_file_bytes(path);
    ASSERT_EQ(bytes.size(), 44u + 2000);
    EXPECT_EQ(le32(bytes, 40), 2000u);
    EXPECT_EQ(le32(bytes, 4), 2036u);
}

} // namespace
} // namespace lumaro
