/*
 * Tests the derived machine GUID with small id files in the temporary directory: a valid id must
 * give a stable, well-formed value that differs from another machine's, and unreadable or
 * malformed input must give none.
 */
#include "platform/machine_id.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

namespace lumaro {
namespace {

std::filesystem::path write_temp(const std::string& name, const std::string& content) {
    auto p = std::filesystem::temp_directory_path() / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

TEST(MachineId, StableUpperCaseGuidThatHidesTheRawId) {
    const std::string raw = "0123456789abcdef0123456789abcdef";
    const auto file = write_temp("lumaro-machine-id-a", raw + "\n");
    const auto a = app_specific_machine_guid(file);
    const auto b = app_specific_machine_guid(file);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(std::regex_match(
        *a, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
    // Without hyphens a run of raw digits cannot hide across groups. The raw id is the same 16
    // digits twice, so this search covers either half.
    std::string compact = *a;
    compact.erase(std::remove(compact.begin(), compact.end(), '-'), compact.end());
    EXPECT_EQ(compact.find("0123456789ABCDEF"), std::string::npos);

    const auto other = app_specific_machine_guid(
        write_temp("lumaro-machine-id-b", "fedcba9876543210fedcba9876543210\n"));
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *a);
}

TEST(MachineId, MissingOrMalformedGivesNothing) {
    EXPECT_FALSE(app_specific_machine_guid("/nonexistent/machine-id"));
    EXPECT_FALSE(app_specific_machine_guid(write_temp("lumaro-machine-id-c", "xyz\n")));
    // An empty file opens without error and is turned down by its length.
    EXPECT_FALSE(app_specific_machine_guid(write_temp("lumaro-machine-id-d", "")));
    // The right length, but upper-case digits are not accepted.
    EXPECT_FALSE(app_specific_machine_guid(
        write_temp("lumaro-machine-id-e", "0123456789ABCDEF0123456789ABCDEF\n")));
}

} // namespace
} // namespace lumaro
