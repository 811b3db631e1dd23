/*
 * Checks the asset folders through generated_context(), so the tests cover both the folder list
 * and its place in the finished context.
 */
#include "app/app_context.h"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

namespace fs = std::filesystem;

// The downloads and executable folders are set too, which shows that neither enters the scope by
// itself.
TEST(AssetScopeFolders, TheProgramReadsExactlyTheThreeDataAndThreeResourceFolders) {
    const AppPaths paths{.app_data = fs::path("/data/com.orvane.desktop"),
                         .resource_dir = "/opt/lumaro/resources",
                         .downloads = fs::path("/home/u/Downloads"),
                         .executable_dir = "/opt/lumaro"};
    const std::vector<fs::path> expected = {
        "/data/com.orvane.desktop/recordings",
        "/data/com.orvane.desktop/decode-cache",
        "/data/com.orvane.desktop/transcode-cache",
        "/opt/lumaro/resources/models",
        "/opt/lumaro/resources/ort",
        "/opt/lumaro/resources/demo-audio",
    };
    // Vector equality compares length and order as well, so an extra, missing or moved folder
    // fails the test.
    EXPECT_EQ(generated_context(paths).asset_scope, expected);
}

// With app_data empty the list must shrink to three entries, not hold relative paths such as
// "recordings".
TEST(AssetScopeFolders, WithoutADataFolderOnlyTheResourcesAreReadable) {
    const AppPaths paths{.app_data = std::nullopt,
                         .resource_dir = "/opt/lumaro/resources",
                         .downloads = std::nullopt,
                         .executable_dir = "/opt/lumaro"};
    const std::vector<fs::path> expected = {"/opt/lumaro/resources/models",
                                            "/opt/lumaro/resources/ort",
                                            "/opt/lumaro/resources/demo-audio"};
    EXPECT_EQ(generated_context(paths).asset_scope, expected);
}

} // namespace
} // namespace lumaro
