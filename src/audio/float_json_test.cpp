/*
 * Checks the JSON numbers made from floats in three ways. A fixed table pins the exact text, a
 * long random run proves that the text reads back bit for bit with no needless digits, and a short
 * array checks order and the empty case. The random run compares digits through a helper, since
 * the JSON writer and std::to_chars may place the point or exponent differently.
 */
#include "audio/float_json.h"

#include "support/json_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace lumaro {
namespace {

TEST(FloatJson, ShortestTextOfTheFloat) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.1f, "0.1"},
        {-0.3f, "-0.3"},
        {0.5f, "0.5"},
        {1.0f, "1.0"},
        {-1.0f, "-1.0"},
        {0.0f, "0.0"},
        {3277.0f / 32768, "0.1000061"},
        {1e-7f, "1e-07"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_text(float_json(c.value)), c.text) << c.text;
}

// The significant digits of a number's text: "-0.0120e5" gives "12".
std::string significant_digits(const std::string& text) {
    std::string d;
    // Without an exponent the search gives npos and substr keeps the whole text.
    for (char c : text.substr(0, text.find_first_of("eE")))
        if (c >= '0' && c <= '9')
            d += c;
    // For "-0.0120e5" the digits are "00120", then "120" here and "12" below. A zero has no other
    // digit, so this erase empties the string, and npos + 1 wraps to 0 below.
    d.erase(0, d.find_first_not_of('0'));
    d.erase(d.find_last_not_of('0') + 1);
    return d;
}

// Every text reads back as the same float and carries exactly the digits of the float's
// shortest text (the notation may differ).
TEST(FloatJson, ReadsBackAsTheSameFloat) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> peaks(-1.0f, 1.0f);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 200000; ++i) {
        // Odd rounds draw ordinary sample values, even ones any bit pattern, which also reaches
        // subnormals and huge exponents.
        float f = i % 2 ? peaks(gen) : std::bit_cast<float>(bits(gen));
        if (!std::isfinite(f))
            continue;
        const std::string text = json_text(float_json(f));
        float back = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(parsed.ec, std::errc()) << text;
        // Comparing bits tells -0.0 from 0.0, which == would not.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(f)) << text;
        char shortest[64];
        const auto end = std::to_chars(shortest, shortest + sizeof shortest, f).ptr;
        ASSERT_EQ(significant_digits(text), significant_digits(std::string(shortest, end))) << text;
    }
}

TEST(FloatJson, ArrayKeepsOrder) {
    const float values[] = {0.25f, -0.1f};
    EXPECT_EQ(json_text(float_json_array(values)), "[0.25,-0.1]");
    EXPECT_EQ(float_json_array({}).dump(), "[]");
}

} // namespace
} // namespace lumaro
