/*
 * Checks OutputFile against real files in a temporary folder named after the process id. The first
 * test runs create over free, taken and linked names and then looks at what the links point to;
 * the second sends buffers of chosen sizes through write_consuming and compares the file with a
 * copy taken beforehand.
 */
#include "platform/output_file.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace lumaro {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(OutputFile, CreatesOnlyNewFilesAndNeverWritesThroughALink) {
    const fs::path dir =
        fs::temp_directory_path() / ("lumaro-output-file-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "existing") << "kept";
    std::ofstream(dir / "target") << "kept";
    fs::create_symlink(dir / "target", dir / "link");
    // A link to nothing: an open that followed it would create the file nowhere, which is checked
    // at the end.
    fs::create_symlink(dir / "nowhere", dir / "dangling");

    const struct {
        const char* name;
        std::optional<std::errc> error;
    } cases[] = {
        {"new", std::nullopt},
        {"existing", std::errc::file_exists},
        {"link", std::errc::file_exists},
        {"dangling", std::errc::file_exists},
        {"missing-folder/new", std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        OutputFile file;
        const std::error_code ec = file.create(dir / c.name, 0600);
        if (c.error) {
            EXPECT_EQ(ec, *c.error) << c.name;
        } else {
            ASSERT_FALSE(ec) << c.name << ": " << ec.message();
            EXPECT_FALSE(file.write("abc", 3));
            EXPECT_FALSE(file.close());
            EXPECT_EQ(contents(dir / c.name), "abc");
            EXPECT_EQ(fs::status(dir / c.name).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write);
        }
    }
    // The error code alone would not show a truncated file, so the old contents are read back as
    // well.
    EXPECT_EQ(contents(dir / "existing"), "kept");
    EXPECT_EQ(contents(dir / "target"), "kept");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    fs::remove_all(dir);
}

TEST(OutputFile, AConsumingWriteKeepsEveryByteAndEmptiesTheBuffer) {
    const fs::path dir =
        fs::temp_directory_path() / ("lumaro-consuming-write-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Around a page, the part handed back at a time, and several parts with a ragged end.
    const std::size_t sizes[] = {0, 1, 4095, 4097, 1 << 20, (1 << 20) + 1, (3 << 20) + 12345};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> data(size);
        // i * 131 repeats every 256 bytes, so alone it would make all pages equal. The i / 4096
        // term shifts each one: byte 0 is 1 and byte 4096 is 2, so swapped or repeated pages show
        // up.
        for (std::size_t i = 0; i < size; ++i)
            data[i] = static_cast<std::uint8_t>(i * 131 + i / 4096 + 1);
        // Copied first, because the call empties data.
        const std::string expected(data.begin(), data.end());
        const fs::path path = dir / std::to_string(size);
        OutputFile file;
        ASSERT_FALSE(file.create(path));
        EXPECT_FALSE(file.write_consuming(data));
        EXPECT_FALSE(file.close());
        EXPECT_TRUE(data.empty());
        EXPECT_EQ(contents(path), expected);
    }
    // Without a create each write fails at once, yet the buffer must still come back empty.
    std::vector<std::uint8_t> unwritten(3 << 20, 7);
    OutputFile never_created;
    EXPECT_EQ(never_created.write_consuming(unwritten), std::errc::bad_file_descriptor);
    EXPECT_TRUE(unwritten.empty());
    fs::remove_all(dir);
}

} // namespace
} // namespace lumaro
