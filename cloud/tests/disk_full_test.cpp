/*
 * Runs the server against two kinds of shortage: an account that reaches its quota, and a data
 * folder whose disk is full. The disk tests share a fixture that signs in first, then moves the
 * data folder onto an 8 MiB tmpfs, so the account and its tokens carry over. A test stores or
 * prepares what it needs, fills the disk with a filler file, expects 507 for ordinary writes, and
 * in several cases frees the space again to see writes resume. Purges, sign-in of a known account
 * and token renewal are expected to work even while the disk is full.
 */
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "audio_files.h"
#include "images.h"
#include "test_server.h"

namespace cloud_test {
namespace {

// Moves the server's data folder onto a small tmpfs of its own; unmounted when it goes.
class SmallDisk {
  public:
    // The whole move is handed to restart() as a callback. It captures this, and dir_ is already
    // set by the initializer list when the callback uses it.
    SmallDisk(TestServer& server) : dir_(server.data_dir()) {
        server.restart([this] {
            const auto saved = dir_.string() + ".saved";
            // The old folder is renamed, not copied, because a mount on dir_ would hide whatever
            // the folder still held.
            std::filesystem::rename(dir_, saved);
            std::filesystem::create_directory(dir_);
            mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=8m,mode=0700") == 0;
            // errno is read straight after mount(), before another call can change it.
            error_ = mounted_ ? "" : std::strerror(errno);
            // The copy back runs whether or not the mount worked: after a failed mount the data
            // lands in the plain new directory, and the server still finds its account there.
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
    // A copy would detach the same mount a second time. Deleting these also leaves the class
    // without moves, which is why DiskFull builds it in place with emplace().
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // Fills what space is left with one file.
    void fill() {
        // Opening without append truncates, so a repeated fill() starts the filler afresh. The
        // loop ends at the first write that fails, which is the sign that no room is left.
        std::ofstream out(dir_ / "filler", std::ios::binary);
        const std::string block(64 * 1024, 'f');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    void free() { std::filesystem::remove(dir_ / "filler"); }
    // Grows or shrinks the filler until the disk has `bytes` free.
    void leave_free(std::uint64_t bytes) {
        struct statvfs disk {};
        ::statvfs(dir_.c_str(), &disk);
        // Blocks times fragment size gives bytes; widening first keeps the product in 64 bits.
        const std::uint64_t now = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
        const auto filler = dir_ / "filler";
        if (now > bytes) {
            std::ofstream(filler, std::ios::binary | std::ios::app)
                << std::string(now - bytes, 'f');
        } else {
            // The filler must exist and be at least bytes - now long, or the unsigned subtraction
            // wraps, so fill() has to come first. With 2048 KiB free and 2304 KiB wanted, the
            // filler loses 256 KiB.
            std::filesystem::resize_file(filler,
                                         std::filesystem::file_size(filler) - (bytes - now));
        }
    }
    // Looks at the server's own file from outside, so a test can tell whether the reserve is held
    // or has been given up.
    bool holds_reserve() const { return std::filesystem::exists(dir_ / "space-reserve"); }

  private:
    std::filesystem::path dir_;
    bool mounted_ = false;
    std::string error_;
};

// The nested braces make "ops" an array holding one object, so a test can append further
// operations to it. The op_id follows from the id: pushing the same id twice repeats the same
// operation.
Json push_of(const std::string& id, const std::string& text) {
    return {{"ops",
             {{{"op_id", "op-" + id},
               {"entity_type", "script"},
               {"entity_id", id},
               {"op_type", "create"},
               {"payload", {{"title", "t"}, {"content", text}}},
               {"base_version", nullptr}}}}};
}

// Same shape as push_of(), so its single operation can be lifted out with ["ops"][0] and put into
// another push.
Json purge_of(const std::string& id) {
    return {{"ops",
             {{{"op_id", "purge-" + id},
               {"entity_type", "script"},
               {"entity_id", id},
               {"op_type", "purge"},
               {"payload", nullptr},
               {"base_version", nullptr}}}}};
}

// Tests compare this with a value taken right after sign-in, because a new account need not start
// at zero.
std::int64_t used_bytes(const TestServer& server, const Account& account) {
    return get(server, "/v1/member/profile", account.access)
        .body["data"]["cloud_used_bytes"]
        .get<std::int64_t>();
}

TEST(AccountSpace, RecordsCountAgainstTheAccountsSpaceAndAPurgeGivesItBack) {
    // With 1,000,000 bytes of quota, three records of 300,000 fit beside what the account starts
    // with; a fourth would need at least 1,200,000.
    TestServer server(Json{{"quota_bytes", 1000 * 1000}});
    const Account a = sign_in(server, "13800138062");
    const std::int64_t before = used_bytes(server, a);
    const std::string big(300 * 1000, 'r');
    for (const char* id : {"r1", "r2", "r3"}) {
        const Http pushed = post(server, "/v1/sync/push", push_of(id, big), a.access);
        ASSERT_EQ(pushed.body["code"], 0) << pushed.raw;
    }
    EXPECT_GE(used_bytes(server, a), before + 900 * 1000) << "three records of 300 KB are held";

    const Http over = post(server, "/v1/sync/push", push_of("r4", big), a.access);
    EXPECT_EQ(over.status, 413) << over.raw;
    EXPECT_EQ(over.body["code"], 41301);
    EXPECT_EQ(over.body["message"], "云空间不足");
    // The quotes are part of the search, so it matches the id as a whole JSON string.
    EXPECT_EQ(get(server, "/v1/sync/snapshot", a.access).raw.find("\"r4\""), std::string::npos);

    // A push over the space still applies its purges: they are how the space comes back.
    Json mixed = push_of("r5", big);
    // The purge stands behind the create that is refused, so the test also shows that the refusal
    // does not stop the operations after it.
    mixed["ops"].push_back(purge_of("r1")["ops"][0]);
    EXPECT_EQ(post(server, "/v1/sync/push", mixed, a.access).status, 413);
    EXPECT_EQ(get(server, "/v1/sync/snapshot", a.access).raw.find("\"r1\""), std::string::npos);
    const Http purged = post(server, "/v1/sync/push", purge_of("r2"), a.access);
    EXPECT_EQ(purged.body["data"]["applied"], Json::array({"purge-r2"})) << purged.raw;
    // r1 and r2 are purged, r4 and r5 were refused, so r3 with its 300,000 bytes is what remains.
    EXPECT_LT(used_bytes(server, a), before + 400 * 1000);
    EXPECT_EQ(post(server, "/v1/sync/push", push_of("r6", big), a.access).body["code"], 0);
    // Files and records share the one quota.
    const std::string audio(500 * 1000, 'a');
    // r3 and r6 hold about 600,000 bytes; 500,000 more would pass the quota. The refusal comes at
    // prepare, from the declared size, before any audio is sent.
    const Http prepared = post(server, "/v1/files/prepare", prepare_body(audio), a.access);
    EXPECT_EQ(prepared.body["code"], 41301) << prepared.raw;
}

// A server with one signed-in account whose data folder sits on a small disk of its own.
class DiskFull : public ::testing::Test {
  protected:
    void SetUp() override {
        // Signing in comes before the disk is swapped, so the account is part of the data that
        // SmallDisk copies across.
        account_ = sign_in(server_, "13800138060");
        disk_.emplace(server_);
        if (!disk_->mounted()) {
            // A skip in SetUp() also keeps the test body from running, so the tests may use disk_
            // without checking it.
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk_->error()
                         << "); the full-disk tests need root";
        }
    }

    TestServer server_;
    Account account_;
    // Declared last, so it is destroyed first: the disk is detached while server_ still exists.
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
    // Five refusals in a row give the log check below something to count; a single one could not
    // show that the message is not repeated.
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
    // If the text was not found at all, first + 1 wraps to 0 and this search finds nothing either,
    // so just the check above fails.
    EXPECT_EQ(log.find("disk full", first + 1), std::string::npos) << "logged once, not per write";

    disk_->free();
    // The same server process must recover by itself once there is room; nothing restarts it here.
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
    // The renewed token is used from here on, which shows that the renewal was really stored and
    // not merely answered.
    const std::string access = renewed.body["data"]["access_token"];
    EXPECT_EQ(get(server_, "/v1/member/profile", access).body["code"], 0);
    // A second device of the known account; a new number waits for space.
    const Account second = sign_in(server_, "13800138060", "web-second");
    ASSERT_FALSE(second.access.empty());
    EXPECT_EQ(get(server_, "/v1/member/profile", second.access).body["code"], 0);
    expect_storage_full(post(server_, "/v1/auth/sms/send", {{"phone", "13800138061"}}));
    // Other writes may not take the room sign-in was given.
    expect_storage_full(post(server_, "/v1/sync/push", push_of("small", "x"), access));
    expect_storage_full(put(server_, "/v1/member/profile", {{"nickname", "满"}}, access));
    EXPECT_EQ(post(server_, "/v1/ai/script/generate", {{"requirement", "x"}}, access).status, 503)
        << "an AI call stores nothing, so it is not refused for space";

    disk_->free();
    EXPECT_EQ(post(server_, "/v1/sync/push", push_of("after", big), access).body["code"], 0);
}

TEST_F(DiskFull, APurgeIsAcceptedOnAFullDisk) {
    const std::string big(200 * 1024, 'w');
    ASSERT_EQ(post(server_, "/v1/sync/push", push_of("kept", big), account_.access).body["code"],
              0);
    disk_->fill();
    expect_storage_full(post(server_, "/v1/sync/push", push_of("more", big), account_.access));

    // Reuses the create that was just refused, so its op_id has been seen before; it must be
    // refused again and not reported as applied.
    Json mixed = push_of("more", big);
    mixed["ops"].push_back(purge_of("kept")["ops"][0]);
    expect_storage_full(post(server_, "/v1/sync/push", mixed, account_.access));
    EXPECT_EQ(get(server_, "/v1/sync/snapshot", account_.access).raw.find("\"kept\""),
              std::string::npos)
        << "the purge went through beside the refused create";
    // The record is already gone, yet the repeated purge must be listed as applied, so a client
    // that got the 507 can simply send it again.
    const Http again = post(server_, "/v1/sync/push", purge_of("kept"), account_.access);
    EXPECT_EQ(again.body["code"], 0) << again.raw;
    EXPECT_EQ(again.body["data"]["applied"], Json::array({"purge-kept"}));
}

TEST_F(DiskFull, TheReserveComesBackOnlyOnceTwoAndAHalfMebibytesAreFree) {
    constexpr std::uint64_t KiB = 1024;
    disk_->fill();
    // Renewal on the nearly full disk gives the 2 MiB reserve back.
    const Http renewed =
        post(server_, "/v1/auth/token/refresh", {{"refresh_token", account_.refresh}});
    ASSERT_EQ(renewed.body["code"], 0) << renewed.raw;
    const std::string access = renewed.body["data"]["access_token"];
    // Fatal on purpose: the free-space figures below mean something only when the reserve file is
    // no longer taking up room.
    ASSERT_FALSE(disk_->holds_reserve());

    // 2304 KiB is 2.25 MiB, 256 KiB below the 2560 KiB limit. Even a one-character record is
    // refused, so the limit decides and not the size of the write.
    disk_->leave_free(2304 * KiB);
    expect_storage_full(post(server_, "/v1/sync/push", push_of("between", "x"), access));
    EXPECT_FALSE(disk_->holds_reserve()) << "2.25 MiB free is not enough to take it back";

    // 2816 KiB is 2.75 MiB, 256 KiB above the limit: the push passes and the reserve file is there
    // again.
    disk_->leave_free(2816 * KiB);
    const Http after = post(server_, "/v1/sync/push", push_of("after", "x"), access);
    EXPECT_EQ(after.body["code"], 0) << after.raw;
    EXPECT_TRUE(disk_->holds_reserve());
}

TEST_F(DiskFull, TheReserveServesOnlySignInOfAccountsThatExist) {
    disk_->fill();
    // Codes and sign-ups for numbers without an account do not eat the room sign-in was given.
    for (int i = 0; i < 40; ++i) {
        // Gives forty distinct eleven-digit numbers, 13900131000 to 13900131039.
        const std::string phone = "1390013" + std::to_string(1000 + i);
        expect_storage_full(post(server_, "/v1/auth/sms/send", {{"phone", phone}}));
    }
    const Account again = sign_in(server_, "13800138060", "web-second");
    ASSERT_FALSE(again.access.empty());
    const Http renewed =
        post(server_, "/v1/auth/token/refresh", {{"refresh_token", again.refresh}});
    EXPECT_EQ(renewed.body["code"], 0) << renewed.raw;
}

// The disk refuses the first piece; the reply must still reach a client that is sending the rest.
TEST_F(DiskFull, AnUploadTheDiskRefusesGetsItsReplyWhileTheRestIsStillComing) {
    // Larger than the loopback's buffers, so the client is still sending when the refusal comes.
    const std::string audio(8 * 1024 * 1024, 'a');
    // Prepared before the disk is filled, since preparing is a write too. It is accepted although
    // the audio is as large as the whole disk.
    const Http prepared = post(server_, "/v1/files/prepare", prepare_body(audio), account_.access);
    ASSERT_EQ(prepared.body["code"], 0) << prepared.raw;
    const std::string upload_url = prepared.body["data"]["upload_url"];
    disk_->fill();
    // The attempts share one upload address, so a refused upload must leave the file waiting for
    // its bytes.
    for (int attempt = 0; attempt < 3; ++attempt) {
        expect_storage_full(upload(server_, "POST", upload_url, audio, account_.access));
    }
}

TEST_F(DiskFull, EveryWriteRouteAnswers507WithItsText) {
    const std::string audio(600 * 1024, 'a');
    const Http prepared = post(server_, "/v1/files/prepare", prepare_body(audio), account_.access);
    ASSERT_EQ(prepared.body["code"], 0) << prepared.raw;
    const std::string upload_url = prepared.body["data"]["upload_url"];
    // Gives the archive at least 300 KiB of record data to write, so that it needs real space.
    ASSERT_EQ(post(server_, "/v1/sync/push", push_of("kept", std::string(300 * 1024, 'k')),
                   account_.access)
                  .body["code"],
              0);
    disk_->fill();
    expect_storage_full(upload(server_, "PUT", "/v1/member/avatar", image_bytes("png", 100 * 1024),
                               account_.access));
    expect_storage_full(upload(server_, "PUT", "/v1/member/brand-logo",
                               image_bytes("png", 100 * 1024), account_.access));
    expect_storage_full(upload(server_, "POST", upload_url, audio, account_.access));
    expect_storage_full(post(server_, "/v1/sync/archive", Json::object(), account_.access));

    disk_->free();
    EXPECT_EQ(upload(server_, "PUT", "/v1/member/avatar", image_bytes("png"), account_.access)
                  .body["code"],
              0);
    // The address from before the disk filled up still works after the earlier 507.
    const Http uploaded = upload(server_, "POST", upload_url, audio, account_.access);
    EXPECT_EQ(uploaded.body["code"], 0) << uploaded.raw;
    const Http archived = post(server_, "/v1/sync/archive", Json::object(), account_.access);
    EXPECT_EQ(archived.body["code"], 0) << archived.raw;
}

} // namespace
} // namespace cloud_test
