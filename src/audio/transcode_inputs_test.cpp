/*
 * Table-driven tests that pin the accepted output names, the bit rate limits, the source extension
 * rules and the Unicode lower-casing beneath them. Names and extensions pass through their
 * lower-casing step before the lookup or check, because those two compare bytes exactly. Each loop
 * adds its input to the failure message.
 */
#include "audio/transcode_inputs.h"
#include "audio/unicode_lower.h"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

TEST(TranscodeInputs, TargetsAfterLowerCasing) {
    const struct {
        std::string target;
        const char* codec; // nullptr: refused
    } cases[] = {
        {"flac", "flac"},     {"FLAC", "flac"},
        {"Wav", "pcm_s16le"}, {"mp3", "libmp3lame"},
        {"ogg", nullptr},     {" mp3", nullptr},
        {"mp3 ", nullptr},    {"", nullptr},
        {"mp4", nullptr},     {std::string("flac\0", 5), nullptr},
    };
    // The explicit length 5 in the last row keeps the NUL in the string, so the lookup compares
    // five characters with "flac" and must refuse them. Without the length the text would end at
    // the NUL and match.
    for (const auto& c : cases) {
        const TranscodeTarget* target = find_transcode_target(unicode_lower(c.target));
        if (c.codec == nullptr) {
            EXPECT_EQ(target, nullptr) << c.target;
        } else {
            // An ASSERT, not an EXPECT: the lines below dereference the pointer, so the test must
            // stop here if it is null.
            ASSERT_NE(target, nullptr) << c.target;
            EXPECT_EQ(target->codec, c.codec);
            EXPECT_EQ(target->takes_bitrate, std::string_view(c.codec) == "libmp3lame");
        }
    }
}

TEST(TranscodeInputs, Mp3BitrateIsClampedTo64Through320) {
    const struct {
        std::optional<std::uint32_t> kbps;
        const char* arg;
    } cases[] = {
        {std::nullopt, "320k"},
        {320, "320k"},
        {1000, "320k"},
        {4294967295u, "320k"},
        {0, "64k"},
        {10, "64k"},
        {64, "64k"},
        {63, "64k"},
        {65, "65k"},
        {128, "128k"},
        {319, "319k"},
    };
    // 9999 only labels the row without a rate in a failure message; the function itself receives
    // the empty optional.
    for (const auto& c : cases)
        EXPECT_EQ(mp3_bitrate_arg(c.kbps), c.arg) << c.kbps.value_or(9999);
}

TEST(TranscodeInputs, SourceExtension) {
    const struct {
        std::optional<std::string> ext;
        const char* normalized;
        bool valid;
    } cases[] = {
        {std::nullopt, "bin", true},
        {"..MP3", "mp3", true},
        {"", "", false},
        {"...", "", false},
        {"tar.gz", "tar.gz", false},
        {"abcdef", "abcdef", false},
        {"aiff", "aiff", true},
        {"m4a", "m4a", true},
        {"12345", "12345", true},
        {".FlAc", "flac", true},
        {"mp3.", "mp3.", false},
        {" mp3", " mp3", false},
        {"a-b", "a-b", false},
        {"\xE2\x84\xAA", "k", true}, // the Kelvin sign lower-cases to a plain "k"
        {"\xC3\x96GG", "\xC3\xB6gg", false},
    };
    for (const auto& c : cases) {
        const std::string normalized = normalized_source_ext(c.ext);
        EXPECT_EQ(normalized, c.normalized) << c.ext.value_or("(none)");
        // Validity is judged on the normalized text, so the three bytes of the Kelvin sign count
        // as the single "k" they became. "mp3." is refused because only leading dots are removed.
        EXPECT_EQ(is_valid_source_ext(normalized), c.valid) << c.ext.value_or("(none)");
    }
}

TEST(UnicodeLower, FullCaseMappingWithoutLocale) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"OGG", "ogg"},
        {"\xC3\x96GG", "\xC3\xB6gg"}, // ÖGG
        {"\xC4\xB0", "i\xCC\x87"},    // İ becomes i and a combining dot
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"}, // ΣΑΣ with a final sigma
        {"", ""},
        {"a\xFF", "a\xEF\xBF\xBD"},
    };
    // The final sigma row shows that the mapping looks at context: the same capital gives two
    // different small letters. In the last row 0xFF, which cannot occur in UTF-8, comes back as
    // the three bytes of U+FFFD.
    for (const auto& c : cases)
        EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
}

} // namespace
} // namespace lumaro
