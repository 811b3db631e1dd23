#include "recorder/capture_processing.h"
#include "recorder/rec_status.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace lumaro {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(CaptureProcessing, SixteenBitTruncatesAndClamps) {
    struct Case {
        float in;
        std::int16_t out;
    };
    const Case cases[] = {
        {1.0f, 32767},   {-1.0f, -32768}, {0.5f, 16383},     {-0.5f, -16384},   {1.5f, 32767},
        {-7.0f, -32768}, {0.0f, 0},       {1.0f / 32767, 1}, {0.99999f, 32766}, {-0.00002f, 0},
        {kNaN, 0},       {kInf, 32767},   {-kInf, -32768},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_pcm16(c.in), c.out) << c.in;
}

TEST(CaptureProcessing, TwentyFourBitTruncatesAndClamps) {
    struct Case {
        float in;
        std::int32_t out;
    };
    const Case cases[] = {
        {1.0f, 8388607},   {-1.0f, -8388608}, {0.5f, 4194303}, {-0.5f, -4194304}, {2.0f, 8388607},
        {-2.0f, -8388608}, {0.0f, 0},         {kNaN, 0},       {kInf, 8388607},   {-kInf, -8388608},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_pcm24(c.in), c.out) << c.in;
}

TEST(CaptureProcessing, BlockBytesAreLittleEndian) {
    std::vector<std::uint8_t> out;
    convert_block(std::vector<float>{1.0f, -1.0f, 0.5f}, 16, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x3F}));
    convert_block(std::vector<float>{1.0f, -1.0f}, 24, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}));
    // Any width but 16 writes three bytes a sample.
    convert_block(std::vector<float>{-0.5f}, 32, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x00, 0x00, 0xC0}));
}

TEST(CaptureProcessing, LevelsOfABlock) {
    struct Case {
        std::vector<float> block;
        float peak;
        float rms;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 0, 0},
        {{0.5f, -0.5f}, 0.5f, 0.5f},
        {{-1.0f, 0, 0, 0}, 1.0f, 0.5f},
        {{3.0f, 4.0f}, 4.0f, static_cast<float>(std::sqrt(12.5))},
    };
    for (const auto& c : cases) {
        const BlockLevels l = measure_block(c.block);
        EXPECT_EQ(l.peak, c.peak);
        EXPECT_EQ(l.rms, c.rms);
    }
    // NaN does not raise the peak but spoils the RMS.
    const BlockLevels nan = measure_block(std::vector<float>{kNaN, 0.25f});
    EXPECT_EQ(nan.peak, 0.25f);
    EXPECT_TRUE(std::isnan(nan.rms));
}

TEST(RecStatusJson, CompactWithShortestSinglePrecisionFloats) {
    RecStatus s{"recording", 1.5, 288000, 0.1f, 0.999f, true, false};
    EXPECT_EQ(
        rec_status_json(s).dump(),
        R"({"state":"recording","duration_sec":1.5,"bytes":288000,"rms":0.1,"peak":0.999,"clip":true,"silent_detected":false})");
    s.rms = kNaN;
    s.peak = kInf;
    EXPECT_EQ(
        rec_status_json(s).dump(),
        R"({"state":"recording","duration_sec":1.5,"bytes":288000,"rms":null,"peak":null,"clip":true,"silent_detected":false})");
}

} // namespace
} // namespace lumaro
