/*
 * Runs split_save_path over a table of paths and compares parent and name as optionals, so a
 * missing part and an empty one count as different results.
 */
#include "commands/save_path_parts.h"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

TEST(SavePathParts, SplitsByComponents) {
    struct Case {
        const char* path;
        std::optional<std::string> parent;
        std::optional<std::string> name;
    };
    // Spellings of the root lose both parts, while "." and ".." keep an empty parent and lack only
    // the name. "..." and ".mp3" are ordinary names despite their leading dots.
    const Case cases[] = {
        {"/home/u/Music/a.mp3", "/home/u/Music", "a.mp3"},
        {"/a.mp3", "/", "a.mp3"},
        {"a.mp3", "", "a.mp3"},
        {"./a.mp3", ".", "a.mp3"},
        {"Music/a.mp3", "Music", "a.mp3"},
        {"/home/u/Music/a.mp3/", "/home/u/Music", "a.mp3"},
        {"/home//u/./Music/./a.mp3", "/home/u/Music", "a.mp3"},
        {"//a.mp3", "/", "a.mp3"},
        {"/", std::nullopt, std::nullopt},
        {"///", std::nullopt, std::nullopt},
        {"/.", std::nullopt, std::nullopt},
        {"/home/u/..", "/home/u", std::nullopt},
        {"..", "", std::nullopt},
        {".", "", std::nullopt},
        {"a/./", "", "a"},
        // A backslash is an ordinary character of a name here, not a separator.
        {"/home/u/a\\b.mp3", "/home/u", "a\\b.mp3"},
        {"/home/u/...", "/home/u", "..."},
        {"/home/u/.mp3", "/home/u", ".mp3"},
    };
    for (const auto& c : cases) {
        const auto parts = split_save_path(c.path);
        // The path is printed on failure because the loop would otherwise hide which row went
        // wrong.
        EXPECT_EQ(parts.parent, c.parent) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
    }
}

} // namespace
} // namespace lumaro
