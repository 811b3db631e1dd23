#include "shell/app_builder.h"
#include "shell/event_sink.h"
#include "shell/gobject_ptr.h"
#include "shell/gtk_file_dialogs.h"
#include "shell/request_body.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace lumaro::shell {
namespace {

TEST(ExtensionPattern, MatchesAnyLetterCase) {
    EXPECT_EQ(extension_pattern("mp3"), "*.[mM][pP]3");
    EXPECT_EQ(extension_pattern(".WAV"), "*.[wW][aA][vV]");
    EXPECT_EQ(extension_pattern("a*b"), "*.[aA]\\*[bB]");
}

TEST(DispatchEventScript, EncodesNameAndDetailAsJson) {
    EXPECT_EQ(
        dispatch_event_script("rec-level", Json{{"rms", 0.5}, {"文", "\"</script>"}}),
        R"(window.dispatchEvent(new CustomEvent("rec-level",{detail:{"rms":0.5,"文":"\"</script>"}}));)");
    EXPECT_EQ(dispatch_event_script("a\"b", nullptr),
              R"(window.dispatchEvent(new CustomEvent("a\"b",{detail:null}));)");
    // The same float texts as command replies: the library's writer gives 5.960555000000001e-08.
    EXPECT_EQ(dispatch_event_script("rec-level", Json{{"rms", 5.960555e-08}, {"x", "a\xFF"}}),
              "window.dispatchEvent(new CustomEvent(\"rec-level\",{detail:{\"rms\":5.960555e-08,"
              "\"x\":\"a\xEF\xBF\xBD\"}}));");
}

TEST(RequestBody, EveryByteWhateverLengthTheRequestStates) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const struct {
        std::size_t size;
        std::optional<std::size_t> stated;
    } cases[] = {
        {0, 0},
        {0, std::nullopt},
        {1, 1},
        {kMiB, kMiB},
        {kMiB + 1, kMiB + 1},
        {3 * kMiB + 5, 3 * kMiB + 5},
        {10, 4},
        {3 * kMiB + 5, 1},
        {3 * kMiB + 5, std::nullopt},
        {10, 1000},
        {kMiB - 1, std::nullopt},
        {10, 64 * kMiB},
        {3 * kMiB + 5, 64 * kMiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, stated " +
                     (c.stated ? std::to_string(*c.stated) : "nothing"));
        Bytes sent(c.size);
        for (std::size_t i = 0; i < sent.size(); ++i)
            sent[i] = static_cast<std::uint8_t>(i * 131 + 7);
        GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(
            sent.data(), static_cast<gssize>(sent.size()), nullptr));
        const Bytes body = read_request_body(stream.get(), c.stated);
        EXPECT_EQ(body, sent);
        // Nothing sized ahead for a false length outlives the read.
        EXPECT_LE(body.capacity(), std::max(2 * body.size(), body.size() + kMiB));
    }
}

TEST(RunKey, IsFreshAndLong) {
    const std::string a = random_run_key();
    const std::string b = random_run_key();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(ParseOptions, AutomationIsTheOneOption) {
    char program[] = "lumaro";
    char automation[] = "--automation";
    char other[] = "--data-dir=/tmp/x";
    char* with[] = {program, other, automation};
    char* without[] = {program};
    EXPECT_TRUE(parse_options(3, with).automation);
    EXPECT_FALSE(parse_options(1, without).automation);
}

} // namespace
} // namespace lumaro::shell
