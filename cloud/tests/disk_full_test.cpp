#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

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

// A server with one signed-in account whose data folder sits on a small disk of its own.
class DiskFull : public ::testing::Test {
  protected:
    void SetUp() override {
        account_ = sign_in(server_, "13800138060");
        disk_.emplace(server_);
        if (!disk_->mounted()) {
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk_->error()
                         << "); the full-disk tests need root";
        }
    }

    TestServer server_;
    Account account_;
    std::optional<SmallDisk> disk_;
};

void expect_storage_full(const Http& r) {
    EXPECT_EQ(r.status, 507) << r.raw;
    EXPECT_EQ(r.body["code"], 50700);
    EXPECT_EQ(r.body["message"], "云端存储空间不足，请稍后重试");
}

TEST_F(DiskFull, WritesAreAnswered507AndReadsGoOn) {
    ASSERT_EQ(post(server_, "/v1/sync/push", push_of("before", "x"), account_.access).body["code"],
              0);
    disk_->fill();

    const std::string big(200 * 1024, 'w');
    for (int i = 0; i < 5; ++i) {
        expect_storage_full(post(server_, "/v1/sync/push", push_of("full" + std::to_string(i), big),
                                 account_.access));
    }
    EXPECT_EQ(get(server_, "/v1/member/profile", account_.access).body["code"], 0);
    const Http snapshot = get(server_, "/v1/sync/snapshot", account_.access);
    EXPECT_EQ(snapshot.body["code"], 0);
    EXPECT_EQ(snapshot.raw.find("500 50000"), std::string::npos);
    const std::string log = server_.log_text();
    const auto first = log.find("disk full");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("disk full", first + 1), std::string::npos) << "logged once, not per write";

    disk_->free();
    EXPECT_EQ(post(server_, "/v1/sync/push", push_of("after", big), account_.access).body["code"],
              0);
    const Http after = get(server_, "/v1/sync/snapshot", account_.access);
    EXPECT_NE(after.raw.find("\"before\""), std::string::npos);
    EXPECT_NE(after.raw.find("\"after\""), std::string::npos);
}

TEST_F(DiskFull, SignInAndTokenRenewalGoOnWhileOtherWritesWaitForSpace) {
    disk_->fill();
    const std::string big(200 * 1024, 'w');
    expect_storage_full(post(server_, "/v1/sync/push", push_of("full", big), account_.access));

    const Http renewed =
        post(server_, "/v1/auth/token/refresh", {{"refresh_token", account_.refresh}});
    ASSERT_EQ(renewed.body["code"], 0) << renewed.raw;
    const std::string access = renewed.body["data"]["access_token"];
    EXPECT_EQ(get(server_, "/v1/member/profile", access).body["code"], 0);
    // A new account and a second device of the known one.
    for (const auto& [phone, device] :
         {std::pair{"13800138061", "web-new1"}, std::pair{"13800138060", "web-second"}}) {
        const Account signed_in = sign_in(server_, phone, device);
        ASSERT_FALSE(signed_in.access.empty()) << phone;
        EXPECT_EQ(get(server_, "/v1/member/profile", signed_in.access).body["code"], 0) << phone;
    }
    // Other writes may not take the room sign-in was given.
    expect_storage_full(post(server_, "/v1/sync/push", push_of("small", "x"), access));
    expect_storage_full(put(server_, "/v1/member/profile", {{"nickname", "满"}}, access));
    EXPECT_EQ(post(server_, "/v1/ai/script/generate", {{"requirement", "x"}}, access).status, 503)
        << "an AI call stores nothing, so it is not refused for space";

    disk_->free();
    EXPECT_EQ(post(server_, "/v1/sync/push", push_of("after", big), access).body["code"], 0);
}

} // namespace
} // namespace cloud_test
