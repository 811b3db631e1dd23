/*
 * Exercises the asset scope against a real folder tree with symbolic links, built afresh for each
 * fixture test and removed afterwards. Requests go through resolve(), mostly encoded by address(),
 * and the results are compared as canonical paths or refusal statuses. The last test checks
 * path_is_below() on plain paths without touching the disk.
 */
#include "app/asset_scope.h"
#include "app/test_env.h"
#include "support/percent_encoding.h"

#include <fstream>
#include <gtest/gtest.h>

namespace lumaro {
namespace {

namespace fs = std::filesystem;

class AssetScopeTest : public ::testing::Test {
  protected:
    // Builds files inside the scope, files beside it, and links in both directions. The resources
    // folder is itself a link, so the scope folder and the files in it match only after both are
    // resolved.
    void SetUp() override {
        fs::create_directories(dir / "appdata/recordings/day 1");
        fs::create_directories(dir / "real-resources/models");
        fs::create_symlink(dir / "real-resources", dir / "resources");
        write(dir / "appdata/recordings/day 1/婚礼 01.wav");
        write(dir / "appdata/secret.txt");
        write(dir / "real-resources/models/model.onnx");
        write(dir / "appdata/recordings-other.txt");
        // This link leads out of the scope to a file, the next one into another scope folder, and
        // the last out to the parent folder.
        fs::create_symlink(dir / "appdata/secret.txt", dir / "appdata/recordings/out-link.wav");
        fs::create_symlink(dir / "real-resources/models/model.onnx",
                           dir / "appdata/recordings/model-link.onnx");
        fs::create_symlink(dir / "appdata", dir / "appdata/recordings/up");
    }

    static void write(const fs::path& p) { std::ofstream(p) << "x"; }

    // The address the page's converter makes: "/" and the whole path as one component.
    static std::string address(const std::string& path) {
        // "/a/b" becomes "/%2Fa%2Fb", which decodes to "//a/b"; resolving the path folds the
        // doubled slash.
        return "/" + percent_encode_component(path);
    }

    // Declared before `scope`, whose initializer uses it; members are initialized in declaration
    // order.
    fs::path dir = lumaro::testing::fresh_temp_dir("asset-scope");
    // remove_all deletes the links themselves and does not follow them.
    void TearDown() override { fs::remove_all(dir); }
    // Built before SetUp creates the folders, which works because the scope resolves its folders
    // at each request.
    AssetScope scope{{dir / "appdata/recordings", dir / "resources/models"}};
};

TEST_F(AssetScopeTest, ServesCanonicalFilesInsideTheFolders) {
    const std::string root = dir.string();
    const struct {
        std::string path;
        fs::path expected;
    } cases[] = {
        {root + "/appdata/recordings/day 1/婚礼 01.wav",
         dir / "appdata/recordings/day 1/婚礼 01.wav"},
        {root + "/resources/models/model.onnx", dir / "real-resources/models/model.onnx"},
        {root + "/appdata/recordings/day 1/../day 1/婚礼 01.wav",
         dir / "appdata/recordings/day 1/婚礼 01.wav"},
        // A link that stays inside the scope is followed.
        {root + "/appdata/recordings/model-link.onnx", dir / "real-resources/models/model.onnx"},
    };
    for (const auto& c : cases) {
        auto r = scope.resolve(address(c.path));
        // The streamed text is evaluated only when the check fails, so std::get finds a refusal
        // there.
        ASSERT_TRUE(std::holds_alternative<fs::path>(r))
            << c.path << ": " << std::get<AssetRefusal>(r).text;
        EXPECT_EQ(std::get<fs::path>(r), fs::canonical(c.expected)) << c.path;
    }
}

TEST_F(AssetScopeTest, RefusesEverythingElse) {
    const std::string root = dir.string();
    // The status shows which step refused. 400 means the address could not be decoded, held a NUL
    // or was not absolute; 403 means the resolved path is not below a scope folder, which includes
    // the folder itself. 404 means it is inside but is missing or is a directory. In
    // "missing/../x.wav" the part that does not exist is folded as text, giving "day 1/x.wav",
    // which is in scope but absent.
    const struct {
        std::string request; // as it reaches the scheme, already encoded where needed
        int status;
    } cases[] = {
        {address(root + "/appdata/secret.txt"), 403},
        {address(root + "/appdata/recordings/../secret.txt"), 403},
        {"/" + root + "/appdata/recordings/%2e%2e/secret.txt", 403},
        {"/" + root + "/appdata/recordings/%2E%2E%2Fsecret.txt", 403},
        {address(root + "/appdata/recordings/out-link.wav"), 403},
        {address(root + "/appdata/recordings/up/secret.txt"), 403},
        // A sibling whose name only starts like a scope folder is outside.
        {address(root + "/appdata/recordings-other.txt"), 403},
        {address(root + "/appdata/recordings"), 403},
        {address("/etc/passwd"), 403},
        {address(root + "/appdata/recordings/missing.wav"), 404},
        {address(root + "/appdata/recordings/day 1"), 404},
        {address(root + "/appdata/recordings/day 1/missing/../x.wav"), 404},
        // Outside and missing is still outside: nothing about other folders leaks.
        {address(root + "/appdata/missing.txt"), 403},
        {"/%zz", 400},
        {"/" + root + "/appdata/recordings/a%00b", 400},
        {"relative/path.wav", 400},
    };
    for (const auto& c : cases) {
        auto r = scope.resolve(c.request);
        ASSERT_TRUE(std::holds_alternative<AssetRefusal>(r)) << c.request;
        EXPECT_EQ(std::get<AssetRefusal>(r).status, c.status) << c.request;
        EXPECT_FALSE(std::get<AssetRefusal>(r).text.empty());
    }
}

TEST_F(AssetScopeTest, ServesSingleAllowedFilesOutsideTheFoldersAndNothingBesideThem) {
    // The check receives canonical paths, so the allowed path must be canonical too or the
    // comparison could fail when the temporary folder lies behind a link.
    const fs::path allowed = fs::canonical(dir / "appdata/secret.txt");
    const AssetScope with_file({dir / "appdata/recordings"},
                               [&](const fs::path& file) { return file == allowed; });
    const std::string root = dir.string();
    // A direct path, a ".." path and a link all resolve to the one allowed file.
    for (const std::string path :
         {root + "/appdata/secret.txt", root + "/appdata/recordings/../secret.txt",
          root + "/appdata/recordings/out-link.wav"}) {
        auto r = with_file.resolve(address(path));
        ASSERT_TRUE(std::holds_alternative<fs::path>(r)) << path;
        EXPECT_EQ(std::get<fs::path>(r), allowed);
    }
    // Allowing a file opens neither its sibling nor its parent folder, with or without a trailing
    // slash.
    for (const std::string path :
         {root + "/appdata/recordings-other.txt", root + "/appdata", root + "/appdata/"}) {
        auto r = with_file.resolve(address(path));
        ASSERT_TRUE(std::holds_alternative<AssetRefusal>(r)) << path;
        EXPECT_EQ(std::get<AssetRefusal>(r).status, 403) << path;
    }
}

TEST(PathIsBelow, ComparesWholeComponents) {
    EXPECT_TRUE(path_is_below("/a/b/c", "/a/b"));
    // The trailing slash on the folder must make no difference.
    EXPECT_TRUE(path_is_below("/a/b/c", "/a/b/"));
    // A plain text prefix test would accept this pair.
    EXPECT_FALSE(path_is_below("/a/bc", "/a/b"));
    // The folder is not below itself, and in the next case the path runs out before the folder
    // does.
    EXPECT_FALSE(path_is_below("/a/b", "/a/b"));
    EXPECT_FALSE(path_is_below("/a", "/a/b"));
}

} // namespace
} // namespace lumaro
