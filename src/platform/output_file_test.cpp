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
    EXPECT_EQ(contents(dir / "existing"), "kept");
    EXPECT_EQ(contents(dir / "target"), "kept");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    fs::remove_all(dir);
}

} // namespace
} // namespace lumaro
