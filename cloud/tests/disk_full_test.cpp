#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "test_server.h"

namespace cloud_test {
namespace {

// Moves the server's data folder onto a small tmpfs of its own; unmounted when it goes.
class SmallDisk {
  public:
    SmallDisk(TestServer& server) : dir_(server.data_dir()) {
        server.restart([this] {
            const auto saved = dir_.string() + ".saved";
            std::filesystem::rename(dir_, saved);
            std::filesystem::create_directory(dir_);
            mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=8m,mode=0700") == 0;
            error_ = mounted_ ? "" : std::strerror(errno);
            std::filesystem::copy(saved, dir_, std::filesystem::copy_options::recursive);
            std::filesystem::remove_all(saved);
        });
    }
    ~SmallDisk() {
        if (mounted_) {
            // Lazily: the server still has its files open until the test's end.
            ::umount2(dir_.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // Fills what space is left with one file.
    void fill() {
        std::ofstream out(dir_ / "filler", std::ios::binary);
        const std::string block(64 * 1024, 'f');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    void free() { std::filesystem::remove(dir_ / "filler"); }

  private:
    std::filesystem::path dir_;
    bool mounted_ = false;
    std::string error_;
};

Json push_of(const std::string& id, const std::string& text) {
    return {{"ops",
             {{{"op_id", "op-" + id},
               {"entity_type", "script"},
               {"entity_id", id},
               {"op_type", "create"},
               {"payload", {{"title", "t"}, {"content", text}}},
               {"base_version", nullptr}}}}};
}

TEST(DiskFull, WritesAreAnswered507AndReadsGoOn) {
    TestServer server;
    const Account a = sign_in(server, "13800138060");
    SmallDisk disk(server);
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error()
                     << "); the full-disk test needs root";
    }
    ASSERT_EQ(post(server, "/v1/sync/push", push_of("before", "x"), a.access).body["code"], 0);
    disk.fill();

    const std::string big(200 * 1024, 'w');
    for (int i = 0; i < 5; ++i) {
        const Http r =
            post(server, "/v1/sync/push", push_of("full" + std::to_string(i), big), a.access);
        EXPECT_EQ(r.status, 507) << r.raw;
        EXPECT_EQ(r.body["code"], 50700);
        EXPECT_EQ(r.body["message"], "云端存储空间不足，请稍后重试");
    }
    EXPECT_EQ(get(server, "/v1/member/profile", a.access).body["code"], 0);
    const Http snapshot = get(server, "/v1/sync/snapshot", a.access);
    EXPECT_EQ(snapshot.body["code"], 0);
    EXPECT_EQ(snapshot.raw.find("500 50000"), std::string::npos);
    const std::string log = server.log_text();
    const auto first = log.find("disk full");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("disk full", first + 1), std::string::npos) << "logged once, not per write";

    disk.free();
    EXPECT_EQ(post(server, "/v1/sync/push", push_of("after", big), a.access).body["code"], 0);
    const Http after = get(server, "/v1/sync/snapshot", a.access);
    EXPECT_NE(after.raw.find("\"before\""), std::string::npos);
    EXPECT_NE(after.raw.find("\"after\""), std::string::npos);
}

} // namespace
} // namespace cloud_test
