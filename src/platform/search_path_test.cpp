/*
 * Builds a scratch tree of "ffmpeg" entries, some runnable and some not, and checks both lookup
 * functions against one table of search paths. The working folder is switched to the tree while
 * the table runs, so relative entries could really find a program if they were not skipped.
 */
#include "platform/search_path.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace lumaro {
namespace {

namespace fs = std::filesystem;

TEST(SearchPath, ExecutableRegularFilesOnAbsoluteEntries) {
    const fs::path root =
        fs::temp_directory_path() / ("lumaro-search-path-" + std::to_string(::getpid()));
    // A run that ended early may have left a tree under the same process id.
    fs::remove_all(root);
    auto program = [&](const std::string& dir, fs::perms perms) {
        fs::create_directories(root / dir);
        std::ofstream(root / dir / "ffmpeg") << "#!/bin/sh\n";
        fs::permissions(root / dir / "ffmpeg", perms);
    };
    fs::create_directories(root / "empty");
    // A regular file without the execute bit, so it must be passed over.
    program("plain", fs::perms::owner_read | fs::perms::owner_write);
    // A folder called "ffmpeg" usually passes the execute check, so only the regular-file check
    // rejects it.
    fs::create_directories(root / "folder" / "ffmpeg");
    program("one", fs::perms::owner_all);
    program("two", fs::perms::owner_all);
    program("relative", fs::perms::owner_all);
    const fs::path previous = fs::current_path();
    fs::current_path(root);

    const auto at = [&](const std::string& dir) { return (root / dir).string(); };
    const auto in = [&](const std::string& d) { return root / d / "ffmpeg"; };
    // Each row gives the full ordered answer; the single-result lookup is expected to return its
    // front, or nothing when it is empty.
    const struct {
        std::string search_path;
        std::vector<fs::path> all; // the first is what find_on_search_path answers
    } cases[] = {
        {"", {}},
        {":", {}},
        {at("empty"), {}},
        {at("empty") + ":" + at("one"), {in("one")}},
        {at("one") + ":" + at("two"), {in("one"), in("two")}},
        {at("plain") + ":" + at("folder") + ":" + at("two"), {in("two")}},
        // Relative and empty entries would mean the current folder, which holds one.
        {"relative::.:" + at("two"), {in("two")}},
        {"relative", {}},
        {at("one") + "/", {in("one")}},
        {"/nonexistent:" + at("two") + ":" + at("one"), {in("two"), in("one")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(all_on_search_path("ffmpeg", c.search_path), c.all) << c.search_path;
        const auto first = c.all.empty() ? std::nullopt : std::optional<fs::path>(c.all.front());
        EXPECT_EQ(find_on_search_path("ffmpeg", c.search_path), first) << c.search_path;
    }
    // Restored before the tree is deleted, so the process is not left in a removed folder.
    fs::current_path(previous);
    fs::remove_all(root);
}

} // namespace
} // namespace lumaro
