/*
 * Pins down small shell helpers without opening a window: file-dialog patterns, event scripts, the
 * run key and option parsing.
 */
#include "shell/app_builder.h"
#include "shell/event_sink.h"
#include "shell/gtk_file_dialogs.h"

#include <gtest/gtest.h>

namespace lumaro::shell {
namespace {

TEST(ExtensionPattern, MatchesAnyLetterCase) {
    EXPECT_EQ(extension_pattern("mp3"), "*.[mM][pP]3");
    // A leading dot is dropped, so the pattern holds one dot, not two.
    EXPECT_EQ(extension_pattern(".WAV"), "*.[wW][aA][vV]");
    // The star is escaped and so matches only a literal star.
    EXPECT_EQ(extension_pattern("a*b"), "*.[aA]\\*[bB]");
}

TEST(DispatchEventScript, EncodesNameAndDetailAsJson) {
    EXPECT_EQ(
        dispatch_event_script("rec-level", Json{{"rms", 0.5}, {"文", "\"</script>"}}),
        R"(window.dispatchEvent(new CustomEvent("rec-level",{detail:{"rms":0.5,"文":"\"</script>"}}));)");
    // A quote in the name must not end the script's string literal, and a null detail is still
    // written out.
    EXPECT_EQ(dispatch_event_script("a\"b", nullptr),
              R"(window.dispatchEvent(new CustomEvent("a\"b",{detail:null}));)");
    // The same float texts as command replies: the library's writer gives 5.960555000000001e-08.
    EXPECT_EQ(dispatch_event_script("rec-level", Json{{"rms", 5.960555e-08}, {"x", "a\xFF"}}),
              "window.dispatchEvent(new CustomEvent(\"rec-level\",{detail:{\"rms\":5.960555e-08,"
              "\"x\":\"a\xEF\xBF\xBD\"}}));");
}

TEST(RunKey, IsFreshAndLong) {
    const std::string a = random_run_key();
    const std::string b = random_run_key();
    // 64 hex digits spell 32 bytes.
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(ParseOptions, AutomationIsTheOneOption) {
    char program[] = "lumaro";
    char automation[] = "--automation";
    char other[] = "--data-dir=/tmp/x";
    // The flag follows an unrelated argument, which must not end the search.
    char* with[] = {program, other, automation};
    char* without[] = {program};
    EXPECT_TRUE(parse_options(3, with).automation);
    EXPECT_FALSE(parse_options(1, without).automation);
}

} // namespace
} // namespace lumaro::shell
