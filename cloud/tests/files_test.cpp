/*
 * Exercises audio files and cloud archives through the server's HTTP interface. A file is first
 * prepared with its size and hash, then its bytes are uploaded, and after that it can be streamed
 * through a signed address; the small helpers below wrap these steps. The file tests cover ranges,
 * signatures, validation, quota, reuse of equal content and deletion. The archive tests cover
 * creating and downloading an archive, and a cloud reset, including one that lands in the middle
 * of an upload. Space is compared with a figure read after sign-in, because seeded records already
 * count.
 */
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "audio_files.h"
#include "hashing.h"
#include "polling.h"
#include "test_server.h"

namespace cloud_test {
namespace {

// The bytes repeat every 23 positions, so a slice taken from a slightly wrong offset does not
// match. With seed 'a', index 22 gives 'w', index 23 gives 'a' again, and index 1000 gives 'l'.
// Another seed gives content of the same size with a different hash.
std::string audio_bytes(std::size_t size, char seed = 'a') {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(seed + i % 23);
    }
    return bytes;
}

// prepare + upload; returns the file id.
std::string store(TestServer& s, const Account& a, const std::string& bytes) {
    const Http prepared = post(s, "/v1/files/prepare", prepare_body(bytes), a.access);
    EXPECT_EQ(prepared.body["code"], 0) << prepared.raw;
    const std::string url = prepared.body["data"].value("upload_url", "");
    // An empty address means the account already has this content, so there is nothing to send and
    // the id is that of the existing file.
    if (!url.empty()) {
        const Http up = upload(s, "POST", url, bytes, a.access);
        EXPECT_EQ(up.body["code"], 0) << up.raw;
    }
    return prepared.body["data"]["file"]["id"];
}

// Sends no token, so access rests on the address alone. The Origin header is there so that a test
// can check the cross-origin reply header.
Http fetch(const TestServer& s, const std::string& path, const std::string& range = "") {
    Call c;
    c.path = path;
    if (!range.empty()) {
        c.headers.emplace("Range", range);
    }
    c.headers.emplace("Origin", "app://localhost");
    return call(s, c);
}

// Records count against the account's space beside its files.
std::int64_t used_bytes(const TestServer& s, const Account& a) {
    return get(s, "/v1/files/usage", a.access).body["data"]["used_bytes"].get<std::int64_t>();
}

TEST(Files, PrepareUploadSignedStreamWithRange) {
    TestServer server;
    const Account a = sign_in(server, "13700137000");
    // Read before anything is uploaded, so that later sums can be written as this base plus the
    // size of the files.
    const std::int64_t records = used_bytes(server, a); // the seeded categories
    const std::string bytes = audio_bytes(100000);
    const Http prepared = post(server, "/v1/files/prepare", prepare_body(bytes), a.access);
    const std::string id = prepared.body["data"]["file"]["id"];
    const std::string upload_url = prepared.body["data"]["upload_url"];
    EXPECT_EQ(upload_url, "/v1/files/" + id + "/upload");
    EXPECT_EQ(get(server, "/v1/files/" + id + "/url", a.access).status, 404)
        << "no address before the bytes arrived";
    EXPECT_EQ(upload(server, "POST", upload_url, bytes, a.access).body["code"], 0);
    // The profile must report the same sum as the usage route that gave the base figure.
    EXPECT_EQ(get(server, "/v1/member/profile", a.access).body["data"]["cloud_used_bytes"],
              records + 100000);

    const Http url = get(server, "/v1/files/" + id + "/url", a.access);
    const std::string stream = url.body["data"]["url"];
    ASSERT_TRUE(stream.starts_with("/v1/files/stream/" + id + "?exp=")) << stream;

    const Http whole = fetch(server, stream);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.raw, bytes);
    EXPECT_EQ(whole.header("Content-Type"), "audio/mpeg");
    EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole.header("Access-Control-Allow-Origin"), "app://localhost");
    EXPECT_EQ(whole.header("X-Content-Type-Options"), "nosniff");

    // Both ends of a range are included, so 1000-1999 is 1000 bytes. The open range from 99990
    // further down yields the last 10 of 100000.
    const Http part = fetch(server, stream, "bytes=1000-1999");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.raw, bytes.substr(1000, 1000));
    EXPECT_EQ(part.header("Content-Range"), "bytes 1000-1999/100000");
    const Http tail = fetch(server, stream, "bytes=99990-");
    EXPECT_EQ(tail.raw, bytes.substr(99990));

    // Signatures: a changed, missing or expired one is refused.
    const std::string unsigned_path = "/v1/files/stream/" + id;
    // Replaces the last two characters. The check for "AA" makes sure the result differs from the
    // real address even when that happens to end in the same letters.
    const std::string tampered =
        stream.substr(0, stream.size() - 2) + (stream.ends_with("AA") ? "BB" : "AA");
    // The unknown file id gets the same 403 as a bad signature, so the reply does not tell whether
    // a file exists.
    for (const std::string& bad : {unsigned_path, tampered, unsigned_path + "?exp=9999999999&sig=x",
                                   std::string("/v1/files/stream/f_nothing?exp=1&sig=x")}) {
        const Http r = fetch(server, bad);
        EXPECT_EQ(r.status, 403) << bad;
        EXPECT_EQ(r.body["code"], 40300) << bad;
    }
    // The address that worked above is now refused purely because time has passed. This shows that
    // it lasts less than eight days, not how long exactly.
    server.advance_clock(8 * 24 * 3600);
    EXPECT_EQ(fetch(server, stream).status, 403);
}

TEST(Files, RangesAreClampedToTheFileAndUnsatisfiableOnesAnswer416) {
    TestServer server;
    const Account a = sign_in(server, "13700137001");
    const std::string bytes = audio_bytes(2000);
    const std::string id = store(server, a, bytes);
    const std::string stream =
        get(server, "/v1/files/" + id + "/url", a.access).body["data"]["url"];
    struct Case {
        std::string range;
        int status;
        std::string content_range;
        // Together with length this cuts the expected body out of the uploaded bytes; both are
        // ignored for cases that answer 416.
        std::size_t first;
        std::size_t length;
    };
    // An end past the file is cut to its last byte: 1990-2500 of 2000 bytes becomes 1990-1999, 10
    // bytes. A suffix counts from the end, so -500 starts at 1500, and one longer than the file
    // means the whole file. A start at 2000 or beyond, or a suffix of 0, matches no byte. Several
    // ranges at once are answered with the whole file, status 200 and no Content-Range.
    const std::vector<Case> cases = {
        {"bytes=0-99999999", 206, "bytes 0-1999/2000", 0, 2000},
        {"bytes=1990-2500", 206, "bytes 1990-1999/2000", 1990, 10},
        {"bytes=100-199", 206, "bytes 100-199/2000", 100, 100},
        {"bytes=1999-", 206, "bytes 1999-1999/2000", 1999, 1},
        {"bytes=-500", 206, "bytes 1500-1999/2000", 1500, 500},
        {"bytes=-99999", 206, "bytes 0-1999/2000", 0, 2000},
        {"bytes=-0", 416, "bytes */2000", 0, 0},
        {"bytes=2000-", 416, "bytes */2000", 0, 0},
        {"bytes=5000-6000", 416, "bytes */2000", 0, 0},
        {"bytes=0-1,5-6", 200, "", 0, 2000},
    };
    for (const Case& c : cases) {
        const Http r = fetch(server, stream, c.range);
        EXPECT_EQ(r.status, c.status) << c.range;
        EXPECT_EQ(r.header("Content-Range"), c.content_range) << c.range;
        if (c.status == 416) {
            EXPECT_EQ(r.body["code"], 41600) << c.range;
            // The body of a 416 is a JSON error, so there is no slice to compare.
            continue;
        }
        EXPECT_EQ(r.header("Content-Length"), std::to_string(c.length)) << c.range;
        EXPECT_EQ(r.raw, bytes.substr(c.first, c.length)) << c.range;
    }
}

TEST(Files, UploadChecksSizeAndHashAndSameContentIsReused) {
    TestServer server;
    const Account a = sign_in(server, "13700137000");
    const std::int64_t records = used_bytes(server, a); // the seeded categories
    const std::string bytes = audio_bytes(5000);
    const Http prepared = post(server, "/v1/files/prepare", prepare_body(bytes), a.access);
    const std::string url = prepared.body["data"]["upload_url"];
    struct Case {
        const char* name;
        std::string body;
    };
    // The first body has the right length and can be caught by its hash alone; the other two miss
    // the declared size by one byte in either direction.
    for (const Case& c :
         {Case{"wrong hash", audio_bytes(5000, 'b')}, Case{"too short", bytes.substr(0, 4999)},
          Case{"too long", bytes + "x"}}) {
        const Http r = upload(server, "POST", url, c.body, a.access);
        EXPECT_EQ(r.status, 400) << c.name;
        EXPECT_EQ(r.body["code"], 40041) << c.name;
        EXPECT_EQ(r.body["message"], "文件校验失败") << c.name;
    }
    // None of the three rejected uploads may count against the account.
    EXPECT_EQ(get(server, "/v1/files/usage", a.access).body["data"]["used_bytes"], records);
    EXPECT_EQ(upload(server, "POST", url, bytes, a.access).body["code"], 0)
        << "a failed upload leaves the file pending for a retry";
    // Once the bytes are accepted the file no longer waits for an upload, so the same address
    // answers 404.
    EXPECT_EQ(upload(server, "POST", url, bytes, a.access).status, 404) << "only once";

    // Equal content under another name leads back to the first file: same id and an empty upload
    // address. The list keeps one entry with the original name, and the 5000 bytes are counted
    // once.
    const Http same = post(server, "/v1/files/prepare", prepare_body(bytes, "copy.mp3"), a.access);
    EXPECT_EQ(same.body["data"]["file"]["id"], prepared.body["data"]["file"]["id"]);
    EXPECT_EQ(same.body["data"]["upload_url"], "");
    const Http listed = get(server, "/v1/files", a.access);
    ASSERT_EQ(listed.body["data"].size(), 1u);
    EXPECT_EQ(listed.body["data"][0]["file_name"], "a.mp3");
    EXPECT_EQ(listed.body["data"][0]["hash"], sha256_hex(bytes));
    EXPECT_EQ(get(server, "/v1/files/usage", a.access).body["data"]["used_bytes"], records + 5000);
}

TEST(Files, PrepareValidationAndQuota) {
    TestServer server(Json{{"quota_bytes", 10000}});
    const Account a = sign_in(server, "13700137000");
    const std::string bytes = audio_bytes(6000);
    struct Case {
        // Merged over a valid prepare body, so each case has one wrong field and the expected code
        // can be traced to it.
        Json patch;
        int http;
        int code;
    };
    // The hash must be lower case as well as 64 characters long, and a size given as text is
    // refused even if its digits are right. A size of 10001 is one byte above the quota, so it
    // fails even for an account without files.
    const std::vector<Case> cases = {
        {{{"hash", "ABC"}}, 400, 40000},
        {{{"hash", std::string(64, 'A')}}, 400, 40000},
        {{{"size", 0}}, 400, 40000},
        {{{"size", "6000"}}, 400, 40000},
        {{{"mime_type", "text/html"}}, 415, 41500},
        {{{"kind", "image"}}, 415, 41500},
        {{{"file_name", std::string(256, 'n')}}, 400, 40000},
        {{{"size", 10001}}, 413, 41301},
    };
    for (const Case& c : cases) {
        Json body = prepare_body(bytes);
        body.update(c.patch);
        const Http r = post(server, "/v1/files/prepare", body, a.access);
        EXPECT_EQ(r.status, c.http) << c.patch;
        EXPECT_EQ(r.body["code"], c.code) << c.patch;
    }
    store(server, a, bytes);
    // Two files of 6000 bytes come to 12000, over the quota of 10000. The other seed matters:
    // equal content would be reused and need no new space.
    const Http over =
        post(server, "/v1/files/prepare", prepare_body(audio_bytes(6000, 'c')), a.access);
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.body["message"], "云空间不足");
}

TEST(Files, DeleteFreesSpaceAndStopsTheStream) {
    TestServer server;
    const Account a = sign_in(server, "13700137000");
    const std::int64_t records = used_bytes(server, a); // the seeded categories
    const std::string id = store(server, a, audio_bytes(3000));
    // Fetched before the deletion, so the signature is still valid and the 403 below comes from
    // the file being gone.
    const std::string stream =
        get(server, "/v1/files/" + id + "/url", a.access).body["data"]["url"];
    EXPECT_EQ(del(server, "/v1/files/" + id, a.access).body["code"], 0);
    EXPECT_EQ(get(server, "/v1/files/usage", a.access).body["data"]["used_bytes"], records);
    EXPECT_EQ(fetch(server, stream).status, 403);
    // Deleting twice is not silently accepted; the second call finds no such file.
    EXPECT_EQ(del(server, "/v1/files/" + id, a.access).status, 404);
}

TEST(Files, OwnerTokenOpensTheStreamWithoutSignatureButOthersDoNot) {
    TestServer server;
    const Account a = sign_in(server, "13700137000");
    const Account b = sign_in(server, "13700137001");
    const std::string id = store(server, a, audio_bytes(2000));
    // The address carries no signature here: the owner's token takes its place, while the token of
    // another account does not.
    EXPECT_EQ(get(server, "/v1/files/stream/" + id, a.access).status, 200);
    EXPECT_EQ(get(server, "/v1/files/stream/" + id, b.access).status, 403);
}

TEST(Files, PublicStreamsSwitchOpensUnsignedAddresses) {
    TestServer server(Json{{"public_streams", true}});
    const Account a = sign_in(server, "13700137000");
    const std::string id = store(server, a, audio_bytes(2000));
    // No token and no signature are sent, so the configuration switch alone opens the stream.
    EXPECT_EQ(fetch(server, "/v1/files/stream/" + id).status, 200);
}

// Paths under the server's data folder whose file name starts with `prefix`.
std::vector<std::filesystem::path> stored_files(const TestServer& s, const std::string& prefix) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(s.data_dir())) {
        if (entry.is_regular_file() && entry.path().filename().string().starts_with(prefix)) {
            out.push_back(entry.path());
        }
    }
    return out;
}

TEST(Archive, AnUploadCrossingACloudResetLeavesNoFileBehind) {
    TestServer server;
    const Account a = sign_in(server, "13700137001", "web-A");
    const std::string bytes = audio_bytes(64 * 1024);
    const Http prepared = post(server, "/v1/files/prepare", prepare_body(bytes), a.access);
    const std::string id = prepared.body["data"]["file"]["id"];
    const std::string url = prepared.body["data"]["upload_url"];

    // Uses its own client with a content provider, so that the test can stop halfway through the
    // body and act while the request is still open.
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(std::chrono::seconds(30));
    const httplib::Headers headers = {{"Authorization", "Bearer " + a.access},
                                      {"X-Device-Id", "web-A"},
                                      {"X-Platform", "web"},
                                      {"X-App-Version", "1.0.0"}};
    const std::size_t half = bytes.size() / 2;
    bool reset_done = false;
    const auto res = client.Post(
        url, headers, bytes.size(),
        [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset == 0) {
                sink.write(bytes.data(), half);
                return true;
            }
            if (!reset_done) {
                // The reset lands while the server is receiving the bytes.
                eventually([&] { return !stored_files(server, id + ".part-").empty(); },
                           std::chrono::seconds(5), std::chrono::milliseconds(10));
                // Goes over a separate connection while the upload stays open. The prepared file
                // counts as deleted although its bytes are not complete.
                EXPECT_EQ(post(server, "/v1/sync/cloud/reset", Json::object(), a.access)
                              .body["data"]["files_deleted"],
                          1);
                // Keeps a further call of the provider from resetting the cloud again.
                reset_done = true;
            }
            sink.write(bytes.data() + half, bytes.size() - half);
            return true;
        },
        "application/octet-stream");
    // Fatal, because res holds no response to look into if the connection failed.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_TRUE(reset_done);
    EXPECT_TRUE(stored_files(server, id).empty()) << "no bytes without a file record";
    // Exactly zero, not the base figure of a new account: the reset also removed the seeded
    // categories.
    EXPECT_EQ(get(server, "/v1/files/usage", a.access).body["data"]["used_bytes"], 0);
}

TEST(Archive, CreateInfoDownloadAndResetCounts) {
    TestServer server;
    const Account a = sign_in(server, "13700137000", "web-A");
    // A second device of the same account, signed in before the reset, so that the two views of it
    // can be compared at the end.
    const Account other_device = sign_in(server, "13700137000", "web-B");
    // Asking about a missing archive is not an error and gives null, while downloading it answers
    // 404.
    EXPECT_TRUE(get(server, "/v1/sync/archive", a.access).body["data"].is_null());
    const Http none = get(server, "/v1/sync/archive/download", a.access);
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.body["message"], "暂无数据快照");

    const std::vector<Json> ops = {{{"op_id", "1"},
                                    {"entity_type", "playlist"},
                                    {"entity_id", "p1"},
                                    {"op_type", "create"},
                                    {"payload", {{"name", "主歌单"}}},
                                    {"base_version", nullptr}},
                                   {{"op_id", "2"},
                                    {"entity_type", "song"},
                                    {"entity_id", "s1"},
                                    {"op_type", "create"},
                                    {"payload", {{"title", "a"}}},
                                    {"base_version", nullptr}},
                                   {{"op_id", "3"},
                                    {"entity_type", "song"},
                                    {"entity_id", "s2"},
                                    {"op_type", "create"},
                                    {"payload", {{"title", "b"}}},
                                    {"base_version", nullptr}}};
    post(server, "/v1/sync/push", {{"ops", ops}}, a.access);
    store(server, a, audio_bytes(1234));

    const Http created = post(server, "/v1/sync/archive", Json::object(), a.access);
    // One playlist and two songs were pushed, one file was stored, and the eight categories are
    // the seeded ones. Kinds without records are listed with 0 and not left out.
    const Json counts = created.body["data"]["counts"];
    EXPECT_EQ(counts, (Json{{"playlist", 1},
                            {"song", 2},
                            {"event", 0},
                            {"client", 0},
                            {"script", 0},
                            {"category", 8},
                            {"rundown", 0},
                            {"rundown_item", 0},
                            {"setting", 0},
                            {"file", 1}}));
    // The page lists the kinds in the order the reply gives them.
    EXPECT_LT(created.raw.find("\"playlist\""), created.raw.find("\"category\""));
    EXPECT_LT(created.raw.find("\"category\""), created.raw.find("\"file\""));
    const std::int64_t size = created.body["data"]["size"];
    const Http info = get(server, "/v1/sync/archive", a.access);
    EXPECT_EQ(info.body["data"]["size"], size);
    EXPECT_GT(info.body["data"]["uploaded_at"].get<std::int64_t>(), 0);

    const Http file = get(server, "/v1/sync/archive/download", a.access);
    EXPECT_EQ(file.status, 200);
    // The size reported on creation must be the exact length of the download, in bytes.
    EXPECT_EQ(static_cast<std::int64_t>(file.raw.size()), size);
    EXPECT_EQ(file.body["format"], "cloud-archive");
    EXPECT_EQ(file.body["data"]["song"].size(), 2u);
    // The archive describes the stored files, here by the 1234 bytes of the single upload, beside
    // the records.
    EXPECT_EQ(file.body["files"][0]["size"], 1234);

    // Taken right before the reset, so a pull from this point returns what the reset produced and
    // none of the earlier creates.
    std::int64_t cursor_b = get(server, "/v1/sync/snapshot", a.access).body["data"]["seq"];
    const Http reset = post(server, "/v1/sync/cloud/reset", Json::object(), a.access);
    EXPECT_EQ(reset.body["data"]["deleted"], (Json{{"playlist", 1},
                                                   {"song", 2},
                                                   {"event", 0},
                                                   {"client", 0},
                                                   {"script", 0},
                                                   {"category", 8},
                                                   {"rundown", 0},
                                                   {"rundown_item", 0},
                                                   {"setting", 0}}));
    EXPECT_EQ(reset.body["data"]["files_deleted"], 1);
    EXPECT_EQ(reset.body["data"]["archives_deleted"], 1);
    // Records, files and archive are all gone, so not even the seeded share is left.
    EXPECT_EQ(get(server, "/v1/files/usage", a.access).body["data"]["used_bytes"], 0);
    EXPECT_TRUE(get(server, "/v1/sync/archive", a.access).body["data"].is_null());

    // The other device learns of the reset through purges; the resetting one gets no echo.
    const Http pulled =
        get(server, "/v1/sync/pull?cursor=" + std::to_string(cursor_b) + "&limit=500",
            other_device.access);
    // 1 playlist, 2 songs and 8 categories make 11 purges; the deleted file and archive add none.
    // The limit of 500 is far above that, so one page holds them.
    EXPECT_EQ(pulled.body["data"]["ops"].size(), 11u);
    for (const Json& o : pulled.body["data"]["ops"]) {
        EXPECT_EQ(o["op_type"], "purge");
    }
    const Http own =
        get(server, "/v1/sync/pull?cursor=" + std::to_string(cursor_b) + "&limit=500", a.access);
    // Same account and same cursor as above, but asked by the device that did the reset, which
    // must not get its own changes back.
    EXPECT_TRUE(own.body["data"]["ops"].empty());

    // Re-uploaded records after the reset are plain upserts.
    const std::vector<Json> requeued = {
        {{"op_id", "r1"},
         {"entity_type", "song"},
         {"entity_id", "s1"},
         {"op_type", "update"},
         {"payload", {{"id", "s1"}, {"title", "a"}, {"version", 4}}},
         {"base_version", nullptr}}};
    const Http back = post(server, "/v1/sync/push", {{"ops", requeued}}, a.access);
    EXPECT_EQ(back.body["data"]["applied"], Json::array({"r1"}));
    // The reset left no songs, so the first entry is the one just pushed. Its version comes from
    // the payload and does not start again at 1.
    EXPECT_EQ(get(server, "/v1/sync/snapshot", a.access).body["data"]["data"]["song"][0]["version"],
              4);
}

} // namespace
} // namespace cloud_test
