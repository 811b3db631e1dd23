#include "platform/search_path.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace lumaro {
namespace {

namespace fs = std::filesystem;

TEST(SearchPath, FirstExecutableRegularFileOnAbsoluteEntries) {
    const fs::path root =
        fs::temp_directory_path() / ("lumaro-search-path-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto program = [&](const std::string& dir, fs::perms perms) {
        fs::create_directories(root / dir);
        std::ofstream(root / dir / "ffmpeg") << "#!/bin/sh\n";
        fs::permissions(root / dir / "ffmpeg", perms);
    };
    fs::create_directories(root / "empty");
    program("plain", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(root / "folder" / "ffmpeg");
    program("one", fs::perms::owner_all);
    program("two", fs::perms::owner_all);
    program("relative", fs::perms::owner_all);
    const fs::path previous = fs::current_path();
    fs::current_path(root);

    const auto at = [&](const std::string& dir) { return (root / dir).string(); };
    const struct {
        std::string search_path;
        std::optional<fs::path> found;
    } cases[] = {
        {"", std::nullopt},
        {":", std::nullopt},
        {at("empty"), std::nullopt},
        {at("empty") + ":" + at("one"), root / "one" / "ffmpeg"},
        {at("one") + ":" + at("two"), root / "one" / "ffmpeg"},
        {at("plain") + ":" + at("folder") + ":" + at("two"), root / "two" / "ffmpeg"},
        // Relative and empty entries would mean the current folder, which holds one.
        {"relative::.:" + at("two"), root / "two" / "ffmpeg"},
        {"relative", std::nullopt},
        {at("one") + "/", root / "one" / "ffmpeg"},
        {"/nonexistent:" + at("two") + ":", root / "two" / "ffmpeg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_on_search_path("ffmpeg", c.search_path), c.found) << c.search_path;
    }
    fs::current_path(previous);
    fs::remove_all(root);
}

} // namespace
} // namespace lumaro
