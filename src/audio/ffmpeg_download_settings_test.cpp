#include "audio/ffmpeg_download_settings.h"
#include "audio/sha256.h"
#include "audio/transcode_test_support.h"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

using lumaro::testing::ScopedEnv;

TEST(FfmpegDownloadSettings, SettingsText) {
    const struct {
        const char* text;
        const char* url;
        const char* sha256;
    } cases[] = {
        {"", "", ""},
        {"url=https://h/a.zip\nsha256=ab", "https://h/a.zip", "ab"},
        {"  url =  https://h/a.zip  \r\n\n# sha256 = cd\n", "https://h/a.zip", ""},
        {"sha256 = 1\nsha256 = 2\n", "", "2"},
        {"URL = https://h\nproxy = x\nnot a setting\n", "", ""},
        {"url = https://h/?a=b=c", "https://h/?a=b=c", ""},
    };
    for (const auto& c : cases) {
        FfmpegDownloadSettings s;
        apply_settings_text(c.text, s);
        EXPECT_EQ(s.url, c.url) << c.text;
        EXPECT_EQ(s.sha256, c.sha256) << c.text;
    }
}

TEST(FfmpegDownloadSettings, EnvironmentOverridesTheFile) {
    const auto dir = lumaro::testing::fresh_temp_dir("ffmpeg-settings");
    AppPaths paths{.app_data = dir};
    lumaro::testing::write_text(dir / kFfmpegSettingsFile,
                                "url = https://file/a.zip\nsha256 = from-file\n");
    {
        ScopedEnv url("LUMARO_FFMPEG_URL", std::nullopt);
        ScopedEnv sha("LUMARO_FFMPEG_SHA256", std::nullopt);
        ScopedEnv ca("LUMARO_FFMPEG_CA_FILE", std::nullopt);
        const auto s = load_ffmpeg_download_settings(paths);
        EXPECT_EQ(s.url, "https://file/a.zip");
        EXPECT_EQ(s.sha256, "from-file");
        EXPECT_FALSE(s.ca_file.has_value());
    }
    {
        ScopedEnv url("LUMARO_FFMPEG_URL", " https://env/b.zip ");
        ScopedEnv sha("LUMARO_FFMPEG_SHA256", "from-env");
        ScopedEnv ca("LUMARO_FFMPEG_CA_FILE", "/tmp/ca.pem");
        const auto s = load_ffmpeg_download_settings(paths);
        EXPECT_EQ(s.url, "https://env/b.zip");
        EXPECT_EQ(s.sha256, "from-env");
        EXPECT_EQ(s.ca_file, std::filesystem::path("/tmp/ca.pem"));
    }
    std::filesystem::remove_all(dir);
}

TEST(FfmpegDownloadSettings, ExpectedDigestMustBe64HexDigits) {
    const std::string good = sha256_hex("archive");
    std::string upper = good;
    for (auto& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const struct {
        std::string configured;
        std::optional<std::string> expected;
    } cases[] = {
        {good, good},
        {upper, good},
        {"", std::nullopt},
        {good.substr(1), std::nullopt},
        {good + "0", std::nullopt},
        {"g" + good.substr(1), std::nullopt},
        {" " + good.substr(1), std::nullopt},
    };
    for (const auto& c : cases) {
        FfmpegDownloadSettings s;
        s.sha256 = c.configured;
        EXPECT_EQ(expected_sha256(s), c.expected) << c.configured;
    }
}

TEST(FfmpegDownloadSettings, KeepOnlyFlag) {
    const struct {
        std::optional<std::string> value;
        bool keep_only;
    } cases[] = {
        {std::nullopt, false}, {"true", true}, {"TRUE", true},  {"tRuE", true},
        {"1", true},           {"yes", false}, {"01", false},   {" true", false},
        {"", false},           {"0", false},   {"\xFF", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keep_only_ffmpeg(c.value), c.keep_only) << c.value.value_or("(unset)");
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 pieces;
    pieces.update("a", 1);
    pieces.update("bc", 2);
    EXPECT_EQ(pieces.hex_digest(), sha256_hex("abc"));
}

} // namespace
} // namespace lumaro
