/*
 * Checks the float conversion through f32_to_pcm16: range, truncation, special values and byte
 * order.
 */
#include "audio/pcm_convert.h"

#include <gtest/gtest.h>
#include <limits>

namespace lumaro {
namespace {

TEST(F32ToPcm16, ClampsScalesAndTruncates) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    // 0.5 times 32767 is 16383.5 and truncates to 16383, while -0.5 uses 32768 and gives exactly
    // -16384; 1/32768 falls just short of one step and gives 0.
    const struct {
        float in;
        std::int16_t out;
    } cases[] = {
        {1.0f, 32767},       {-1.0f, -32768},   {0.5f, 16383},       {-0.5f, -16384},
        {2.0f, 32767},       {-3.0f, -32768},   {std::nanf(""), 0},  {inf, 32767},
        {-inf, -32768},      {-0.0f, 0},        {0.0f, 0},           {1.0f / 32768, 0},
        {-1.0f / 32768, -1}, {0.99999f, 32766}, {-0.99999f, -32767},
    };
    std::vector<float> in;
    for (const auto& c : cases)
        in.push_back(c.in);
    const Bytes pcm = f32_to_pcm16(in);
    ASSERT_EQ(pcm.size(), 2 * in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto v = static_cast<std::int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
        EXPECT_EQ(v, cases[i].out) << "input " << cases[i].in;
    }
    EXPECT_TRUE(f32_to_pcm16({}).empty());
}

TEST(F32ToPcm16, LittleEndianBytes) {
    // 256/32767 scales back to 256, or 0x0100, whose two bytes differ and so show the order.
    const float in[] = {-1.0f, 1.0f, 256.0f / 32767};
    EXPECT_EQ(f32_to_pcm16(in), (Bytes{0x00, 0x80, 0xFF, 0x7F, 0x00, 0x01}));
}

} // namespace
} // namespace lumaro
