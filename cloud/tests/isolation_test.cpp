/*
 * Follows two accounts through sync, file upload and archive to show that neither reads nor
 * changes the other's data. The owner first stores a record, a file and an archive; the intruder
 * then tries to reach them by id, by listing and by repeating the same content. Order matters,
 * because the closing checks read the owner's data after the intruder's purge and reset.
 */
#include <gtest/gtest.h>

#include "hashing.h"
#include "test_server.h"

namespace cloud_test {
namespace {

TEST(Isolation, SecondAccountReachesNothingOfTheFirst) {
    TestServer server;
    const Account owner = sign_in(server, "13500135000", "web-owner");
    const Account intruder = sign_in(server, "13500135001", "web-intruder");

    // This operation is kept in a variable because the intruder's purge is later built from it,
    // with the same entity id.
    const Json create = {{"op_id", "o1"},
                         {"entity_type", "script"},
                         {"entity_id", "sc1"},
                         {"op_type", "create"},
                         {"payload", {{"title", "私密台词"}}},
                         {"base_version", nullptr}};
    post(server, "/v1/sync/push", {{"ops", Json::array({create})}}, owner.access);
    const std::string audio(4096, 'q');
    // The hash and size describe the exact bytes uploaded below. The same request is reused for
    // the intruder, so both accounts claim identical content.
    const Json prepare = {{"file_name", "a.mp3"},
                          {"hash", sha256_hex(audio)},
                          {"size", audio.size()},
                          {"mime_type", "audio/mpeg"},
                          {"kind", "audio"}};
    const Http prepared = post(server, "/v1/files/prepare", prepare, owner.access);
    const std::string file_id = prepared.body["data"]["file"]["id"];
    const std::string upload_url = prepared.body["data"]["upload_url"];

    // The owner's pending upload cannot be filled by someone else.
    EXPECT_EQ(upload(server, "POST", upload_url, audio, intruder.access).status, 404);
    // The owner uploads after the intruder's refused attempt, so success here also shows that the
    // attempt did not use up the pending upload.
    EXPECT_EQ(upload(server, "POST", upload_url, audio, owner.access).body["code"], 0);
    // Without an existing archive, the intruder's 404 and null further down would prove nothing.
    post(server, "/v1/sync/archive", Json::object(), owner.access);

    for (const std::string& path : {"/v1/files/" + file_id + "/url", "/v1/files/" + file_id}) {
        // The path's ending picks the method: the address is read with GET and the file itself is
        // targeted with DELETE.
        const Http r = path.ends_with("/url") ? get(server, path, intruder.access)
                                              : del(server, path, intruder.access);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.body["code"], 40400) << path;
    }
    EXPECT_EQ(get(server, "/v1/files/stream/" + file_id, intruder.access).status, 403);
    EXPECT_EQ(get(server, "/v1/sync/archive/download", intruder.access).status, 404);
    EXPECT_TRUE(get(server, "/v1/sync/archive", intruder.access).body["data"].is_null());
    EXPECT_TRUE(get(server, "/v1/files", intruder.access).body["data"].empty());

    // Same content in another account is not matched: it must be uploaded again.
    const Http theirs = post(server, "/v1/files/prepare", prepare, intruder.access);
    EXPECT_NE(theirs.body["data"]["file"]["id"], file_id);
    EXPECT_FALSE(theirs.body["data"]["upload_url"].get<std::string>().empty());

    // The same entity id in another account is a different record.
    Json update = create;
    update["op_id"] = "o2";
    update["op_type"] = "purge";
    update["payload"] = nullptr;
    post(server, "/v1/sync/push", {{"ops", Json::array({update})}}, intruder.access);
    post(server, "/v1/sync/cloud/reset", Json::object(), intruder.access);
    // Read after the intruder's purge and cloud reset, so a surviving record shows that both
    // stayed within the intruder's account.
    const Json owners = get(server, "/v1/sync/snapshot", owner.access).body["data"]["data"];
    // An assertion, not an expectation, because the next line indexes the first element.
    ASSERT_EQ(owners["script"].size(), 1u);
    EXPECT_EQ(owners["script"][0]["title"], "私密台词");
    EXPECT_EQ(get(server, "/v1/files", owner.access).body["data"].size(), 1u);
    EXPECT_FALSE(get(server, "/v1/sync/archive", owner.access).body["data"].is_null());
    const Json intruders = get(server, "/v1/sync/snapshot", intruder.access).body["data"];
    EXPECT_TRUE(intruders["data"]["script"].empty());
    const Http pulled = get(server, "/v1/sync/pull?cursor=0&limit=500", intruder.access);
    for (const Json& o : pulled.body["data"]["ops"]) {
        EXPECT_NE(o["entity_id"], "sc1") << "no trace of the owner's records";
    }
    // The loop above passes on an empty list, so the cursor check makes sure that the pull really
    // answered with a position past the start.
    EXPECT_GT(pulled.body["data"]["next_cursor"], 0);
}

} // namespace
} // namespace cloud_test
