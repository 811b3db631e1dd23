/*
 * Pins down how a `config` argument is read, normalised and expanded into stream attempts, with
 * one table for each. The first two tables go through the same helper, which wraps raw JSON in a
 * start_recording request, so they cover the lookup of `config` as well as its fields. The third
 * builds its requests directly and compares whole lists, making both order and repeats part of the
 * check.
 */
#include "recorder/rec_config.h"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

// The command name given here shows up in the error text that the malformed cases compare.
Result<RecConfigIn> read(Json args) {
    return read_rec_config(CommandRequest{"start_recording", std::move(args), std::nullopt});
}

// Each row must be read without error and then normalise to `want`, so values out of range here
// are corrected, not refused.
TEST(RecConfig, NormalisationTable) {
    struct Case {
        Json args;
        RecRequest want;
    };
    // The first four rows are the ways to give no config, including arguments that are an array
    // and not an object. The rate rows sit on both sides of the lower limit and just above the
    // upper one; 4294967295 is the largest value that still reads, and it is then clamped to
    // 192000.
    const Case cases[] = {
        {Json::object(), {48000, 2, 24, {}}},
        {Json{{"config", nullptr}}, {48000, 2, 24, {}}},
        {Json{{"config", Json::object()}}, {48000, 2, 24, {}}},
        {Json::array({1, 2}), {48000, 2, 24, {}}},
        {Json{{"config", {{"sample_rate", 0}}}}, {8000, 2, 24, {}}},
        {Json{{"config", {{"sample_rate", 7999}}}}, {8000, 2, 24, {}}},
        {Json{{"config", {{"sample_rate", 8000}}}}, {8000, 2, 24, {}}},
        {Json{{"config", {{"sample_rate", 44100}}}}, {44100, 2, 24, {}}},
        {Json{{"config", {{"sample_rate", 192001}}}}, {192000, 2, 24, {}}},
        {Json{{"config", {{"sample_rate", 4294967295u}}}}, {192000, 2, 24, {}}},
        {Json{{"config", {{"channels", 0}}}}, {48000, 1, 24, {}}},
        {Json{{"config", {{"channels", 1}}}}, {48000, 1, 24, {}}},
        {Json{{"config", {{"channels", 2}}}}, {48000, 2, 24, {}}},
        {Json{{"config", {{"channels", 8}}}}, {48000, 2, 24, {}}},
        {Json{{"config", {{"bit_depth", 16}}}}, {48000, 2, 16, {}}},
        {Json{{"config", {{"bit_depth", 24}}}}, {48000, 2, 24, {}}},
        {Json{{"config", {{"bit_depth", 8}}}}, {48000, 2, 24, {}}},
        {Json{{"config", {{"bit_depth", 20}}}}, {48000, 2, 24, {}}},
        {Json{{"config", {{"bit_depth", 32}}}}, {48000, 2, 24, {}}},
        {Json{{"config", {{"device_id", ""}}}}, {48000, 2, 24, {}}},
        {Json{{"config", {{"device_id", "Desk In"}, {"other", 1}}}}, {48000, 2, 24, "Desk In"}},
        {Json{{"config", {{"sample_rate", nullptr}, {"channels", nullptr}}}}, {48000, 2, 24, {}}},
        {Json{{"config", Json::array({44100, 1, 16, "Mic"})}}, {44100, 1, 16, "Mic"}},
        {Json{{"config", Json::array({nullptr, nullptr, nullptr, nullptr})}}, {48000, 2, 24, {}}},
    };
    for (const auto& c : cases) {
        // A row that cannot be read ends the test, since there is no config to normalise; a wrong
        // result only marks its row and the loop goes on.
        auto config = read(c.args);
        ASSERT_TRUE(config.ok()) << c.args.dump() << ": " << config.error();
        EXPECT_EQ(normalise_rec_config(*config), c.want) << c.args.dump();
    }
}

// These inputs fail while being read, before normalising could correct them.
TEST(RecConfig, MalformedConfigIsTheArgumentError) {
    struct Case {
        Json config;
        const char* reason;
    };
    // An integer outside the width is an invalid value, as with -1 or 4294967296, while another
    // JSON type is an invalid type, even for 44100.0, which is a whole number. The last row has a
    // valid first element, which shows that array elements are checked one by one with the same
    // reasons as object fields.
    const Case cases[] = {
        {"x", "invalid type: string \"x\", expected struct RecConfigIn"},
        {5, "invalid type: integer `5`, expected struct RecConfigIn"},
        {true, "invalid type: boolean `true`, expected struct RecConfigIn"},
        {Json::array({1, 2, 3}), "invalid length 3, expected struct RecConfigIn with 4 elements"},
        {Json::array({1, 2, 3, "a", 5}), "invalid length 5, expected fewer elements in array"},
        {{{"sample_rate", -1}}, "invalid value: integer `-1`, expected u32"},
        {{{"sample_rate", 4294967296}}, "invalid value: integer `4294967296`, expected u32"},
        {{{"sample_rate", 44100.0}}, "invalid type: floating point `44100.0`, expected u32"},
        {{{"sample_rate", "44100"}}, "invalid type: string \"44100\", expected u32"},
        {{{"channels", 65536}}, "invalid value: integer `65536`, expected u16"},
        {{{"bit_depth", 1.5}}, "invalid type: floating point `1.5`, expected u16"},
        {{{"device_id", 3}}, "invalid type: integer `3`, expected a string"},
        {Json::array({44100, "2", 16, nullptr}), "invalid type: string \"2\", expected u16"},
    };
    for (const auto& c : cases) {
        auto config = read(Json{{"config", c.config}});
        ASSERT_FALSE(config.ok()) << c.config.dump();
        // The whole message is compared, since read_rec_config puts the argument and command names
        // in front of the bare reason.
        EXPECT_EQ(config.error(),
                  std::string("invalid args `config` for command `start_recording`: ") + c.reason);
    }
}

// `rate` and `channels` are the normalised request; `device` is what the hardware reports as its
// default.
TEST(RecConfig, CandidateOrder) {
    struct Case {
        InputConfig device;
        std::uint32_t rate;
        std::uint16_t channels;
        std::vector<StreamConfig> want;
    };
    // In the second row the device's 8 channels are capped to 2, so the request matches the
    // default and only the first and last attempts remain, both the same. In the third the device
    // is mono, so the stereo request is tried at the device's 44100 Hz and the requested 48000 Hz
    // in mono.
    const Case cases[] = {
        {{SampleFormat::F32, 48000, 2}, 44100, 1, {{48000, 2}, {44100, 2}, {48000, 1}, {48000, 2}}},
        {{SampleFormat::F32, 48000, 8}, 48000, 2, {{48000, 2}, {48000, 2}}},
        {{SampleFormat::F32, 44100, 1}, 48000, 2, {{44100, 1}, {48000, 1}, {44100, 2}, {44100, 1}}},
        {{SampleFormat::F32, 48000, 1}, 48000, 1, {{48000, 1}, {48000, 1}}},
    };
    for (const auto& c : cases) {
        // Bit depth and device id play no part in the candidates, so they are fixed.
        RecRequest request{c.rate, c.channels, 24, {}};
        EXPECT_EQ(candidate_configs(c.device, request), c.want)
            << c.device.sample_rate << "/" << c.device.channels;
    }
}

} // namespace
} // namespace lumaro
