/*
 * Drives a sync server over HTTP and checks the rules by which devices of one account share
 * records. The tests push operations, then read the results back from the push answer, the
 * operation log or the snapshot of current records. The fixture signs in two devices and keeps a
 * log cursor for each: a push reports that cursor as what the device has applied, and a pull moves
 * it forward. The order of pushes and pulls is therefore the scenario itself, since leaving out a
 * pull makes the next push come from a device that has not seen the newer entries. Versions count
 * the states of a record, while sequence numbers count entries of the log.
 */
#include <atomic>
#include <limits>
#include <sqlite3.h>
#include <thread>

#include <gtest/gtest.h>

#include "test_server.h"

namespace cloud_test {
namespace {

// Shared by all sign-ins here, so the devices land in one account and see each other's records.
constexpr const char* kPhone = "13900139000";

// A base left out goes out as a JSON null. The tests use that for an update that carries a whole
// record and rests on no earlier version (an upsert), and for purges that name no version. With a
// number, the update is an edit of exactly that version.
Json op(const std::string& op_id, const std::string& type, const std::string& id,
        const std::string& op_type, const Json& payload, const Json& base = nullptr) {
    return Json{{"op_id", op_id},     {"entity_type", type}, {"entity_id", id},
                {"op_type", op_type}, {"payload", payload},  {"base_version", base}};
}

// Collects log entries from cursor onwards and leaves cursor at the last next_cursor, so a second
// call returns only what is new. It goes on for as long as has_more is set, even after an empty
// page, because a page may consist of skipped entries alone. The bound of 100 pages, or 20,000
// entries at 200 a page, ends the loop if has_more never turns false.
Json pull_all(const TestServer& s, const Account& a, std::int64_t& cursor) {
    Json ops = Json::array();
    for (int page = 0; page < 100; ++page) {
        const Http r =
            get(s, "/v1/sync/pull?cursor=" + std::to_string(cursor) + "&limit=200", a.access);
        EXPECT_EQ(r.body["code"], 0) << r.raw;
        for (const Json& o : r.body["data"]["ops"]) {
            ops.push_back(o);
        }
        cursor = r.body["data"]["next_cursor"];
        if (!r.body["data"]["has_more"].get<bool>()) {
            break;
        }
    }
    return ops;
}

// The order of the members matters, as they are initialised in the order declared: the server has
// to run before the sign-ins, and cursor_a needs the server and a's access token. GoogleTest
// builds a new fixture for each test, so records and cursors do not carry over between tests.
struct TwoDevices : ::testing::Test {
    TestServer server;
    Account a = sign_in(server, kPhone, "web-deviceA");
    Account b = sign_in(server, kPhone, "web-deviceB");
    // Both cursors start after the entries a new account is seeded with, so pulls in the tests
    // return only what the tests pushed.
    std::int64_t cursor_a = server_seq();
    std::int64_t cursor_b = cursor_a;

    std::int64_t server_seq() {
        return get(server, "/v1/sync/snapshot", a.access).body["data"]["seq"];
    }

    // Pushes as a device does: with the cursor it has applied the log to.
    Http push(const TestServer& s, const Account& who, const std::vector<Json>& ops) const {
        // The account is recognised by its address, so callers must pass the fixture's own a or b;
        // a copy, or another account such as the pushers in the concurrency test, reports cursor
        // 0. The cursor is only read here. A device that pushes without pulling keeps reporting
        // its old position.
        const std::int64_t cursor = &who == &a ? cursor_a : &who == &b ? cursor_b : 0;
        return post(s, "/v1/sync/push", {{"ops", ops}, {"cursor", cursor}}, who.access);
    }
};

TEST_F(TwoDevices, NewAccountIsSeededWithScriptCategories) {
    const Http snap = get(server, "/v1/sync/snapshot", a.access);
    const Json& data = snap.body["data"]["data"];
    // A type without records must still have its key in the snapshot, holding an empty list.
    for (const char* type : {"playlist", "song", "event", "client", "script", "script_category",
                             "rundown", "rundown_item", "setting"}) {
        ASSERT_TRUE(data.contains(type)) << type;
    }
    ASSERT_EQ(data["script_category"].size(), 8u);
    for (const Json& c : data["script_category"]) {
        EXPECT_EQ(c["version"], 1);
        EXPECT_TRUE(c["name"].is_string());
    }
    // One log entry for each of the eight categories. Device A receives all of them when it pulls
    // from zero, so the seeds do not count as its own operations.
    EXPECT_EQ(snap.body["data"]["seq"], 8);
    std::int64_t from_zero = 0;
    EXPECT_EQ(pull_all(server, a, from_zero).size(), 8u);
}

TEST_F(TwoDevices, CreateAndUpdatesTravelWithoutEchoAndStaleBaseConflicts) {
    const Json song = {{"id", "s1"}, {"title", "入场曲"}, {"version", 1}, {"sort_order", 0}};
    const Http created = push(server, a, {op("o1", "song", "s1", "create", song)});
    EXPECT_EQ(created.body["data"]["applied"], Json::array({"o1"}));
    EXPECT_EQ(created.body["data"]["conflicts"], Json::array());

    // The pull returns nothing, yet it still moves cursor_a past the create.
    EXPECT_TRUE(pull_all(server, a, cursor_a).empty()) << "own ops are not echoed";
    const Json at_b = pull_all(server, b, cursor_b);
    ASSERT_EQ(at_b.size(), 1u);
    EXPECT_EQ(at_b[0]["op_type"], "create");
    EXPECT_EQ(at_b[0]["version"], 1);
    EXPECT_EQ(at_b[0]["payload"]["title"], "入场曲");

    // B edits with the right base; A edits with a stale one and gets the cloud's record back.
    const Http b_edit = push(server, b, {op("o2", "song", "s1", "update", {{"sort_order", 3}}, 1)});
    EXPECT_EQ(b_edit.body["data"]["applied"], Json::array({"o2"}));
    const Http a_edit = push(server, a, {op("o3", "song", "s1", "update", {{"title", "x"}}, 1)});
    EXPECT_EQ(a_edit.body["data"]["applied"], Json::array());
    ASSERT_EQ(a_edit.body["data"]["conflicts"].size(), 1u);
    const Json& conflict = a_edit.body["data"]["conflicts"][0];
    EXPECT_EQ(conflict["op_id"], "o3");
    EXPECT_EQ(conflict["entity_type"], "song");
    EXPECT_EQ(conflict["entity_id"], "s1");
    // The create stored version 1 and B's edit made it 2, so A's base of 1 no longer matches. The
    // record in the conflict has B's sort_order and the untouched title: A's "x" left no trace.
    EXPECT_EQ(conflict["server"]["version"], 2);
    EXPECT_EQ(conflict["server"]["sort_order"], 3);
    EXPECT_EQ(conflict["server"]["title"], "入场曲");

    const Json at_a = pull_all(server, a, cursor_a);
    ASSERT_EQ(at_a.size(), 1u);
    // B sent only sort_order, but the entry A receives holds the title as well, so A can take the
    // payload as the full record.
    EXPECT_EQ(at_a[0]["version"], 2);
    EXPECT_EQ(at_a[0]["payload"]["title"], "入场曲") << "the log carries whole records";
    EXPECT_EQ(at_a[0]["payload"]["sort_order"], 3);

    const Json songs = get(server, "/v1/sync/snapshot", b.access).body["data"]["data"]["song"];
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0]["version"], 2);
}

// The first update finds no record and creates one. The second, sent by B without having pulled,
// still lands, because an update without a base is not checked against the stored version.
TEST_F(TwoDevices, UpsertsWithoutBaseVersionAndCreateOverExisting) {
    const Json setting = {{"id", "default"}, {"theme", "dark"}, {"version", 1}};
    EXPECT_EQ(push(server, a, {op("u1", "setting", "default", "update", setting)})
                  .body["data"]["applied"],
              Json::array({"u1"}));
    const Json again = {{"id", "default"}, {"theme", "light"}, {"version", 1}};
    push(server, b, {op("u2", "setting", "default", "update", again)});
    const Json rows = get(server, "/v1/sync/snapshot", a.access).body["data"]["data"]["setting"];
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["theme"], "light");
    // Both payloads say version 1, but the stored version still moves on from 1 to 2, so that
    // other devices can tell the two states apart.
    EXPECT_EQ(rows[0]["version"], 2);

    // A create does not overwrite: the id is taken, so the answer is a conflict with the stored
    // record.
    const Http dup = push(server, b, {op("u3", "setting", "default", "create", again)});
    ASSERT_EQ(dup.body["data"]["conflicts"].size(), 1u);
    EXPECT_EQ(dup.body["data"]["conflicts"][0]["server"]["theme"], "light");
}

TEST_F(TwoDevices, PurgeRemovesEverywhereAndAnEditRacingItConflictsWithoutServer) {
    push(server, a, {op("c1", "event", "e1", "create", {{"title", "婚礼"}, {"version", 1}})});
    // B has to hold version 1 first, so that its later edit is a real race with the purge and not
    // an edit of something it never saw.
    pull_all(server, b, cursor_b);
    // No base is needed here, as A itself made the only state of the record.
    const Http purged = push(server, a, {op("p1", "event", "e1", "purge", nullptr)});
    EXPECT_EQ(purged.body["data"]["applied"], Json::array({"p1"}));
    const Http racing = push(server, b, {op("r1", "event", "e1", "update", {{"notes", "x"}}, 1)});
    ASSERT_EQ(racing.body["data"]["conflicts"].size(), 1u);
    // With the record gone there is nothing to send back, and the missing key tells the device so.
    EXPECT_FALSE(racing.body["data"]["conflicts"][0].contains("server"));
    const Json at_b = pull_all(server, b, cursor_b);
    ASSERT_EQ(at_b.size(), 1u);
    EXPECT_EQ(at_b[0]["op_type"], "purge");
    EXPECT_TRUE(at_b[0]["payload"].is_null());
    EXPECT_TRUE(at_b[0]["version"].is_null());
    EXPECT_TRUE(get(server, "/v1/sync/snapshot", b.access).body["data"]["data"]["event"].empty());
    // Purging what is not there is still answered as applied.
    EXPECT_EQ(
        push(server, b, {op("p2", "event", "nope", "purge", nullptr)}).body["data"]["applied"],
        Json::array({"p2"}));
}

TEST_F(TwoDevices, PullNeverHandsBackAnEditThatALaterPurgeOvertook) {
    push(server, a, {op("c1", "song", "x", "create", {{"title", "t"}, {"version", 1}})});
    pull_all(server, b, cursor_b);
    // A never pulls before this point, so its cursor still stands before its own create.
    const std::int64_t a_before_update = cursor_a;
    EXPECT_EQ(push(server, a, {op("u1", "song", "x", "update", {{"title", "a"}}, 1)})
                  .body["data"]["applied"],
              Json::array({"u1"}));
    // B deletes the record once it holds A's edit.
    EXPECT_EQ(pull_all(server, b, cursor_b).size(), 1u);
    EXPECT_EQ(push(server, b, {op("p1", "song", "x", "purge", nullptr, 2)}).body["data"]["applied"],
              Json::array({"p1"}));

    EXPECT_EQ(pull_all(server, b, cursor_b), Json::array())
        << "the update is overtaken by B's own purge";
    // Three entries for x lie after A's cursor: create, update and purge. Only the purge may come
    // back; returning the update as well would hand A a record that no longer exists.
    const Json at_a = pull_all(server, a, cursor_a);
    ASSERT_EQ(at_a.size(), 1u);
    EXPECT_EQ(at_a[0]["op_type"], "purge");
    EXPECT_GT(cursor_a, a_before_update);
    EXPECT_TRUE(get(server, "/v1/sync/snapshot", a.access).body["data"]["data"]["song"].empty());
}

TEST_F(TwoDevices, APurgedAndRecreatedRecordReachesAnotherDeviceWhole) {
    push(server, a,
         {op("c1", "script", "x", "create",
             {{"title", "old"}, {"note", "from the first X"}, {"version", 1}})});
    pull_all(server, b, cursor_b);
    // All three operations go in one push and are applied in order, so the update's base of 1
    // refers to the record created just before it, not to the purged one.
    push(server, a,
         {op("p1", "script", "x", "purge", nullptr),
          op("c2", "script", "x", "create", {{"title", "new"}, {"version", 1}}),
          op("u1", "script", "x", "update", {{"title", "newer"}}, 1)});
    const Json at_b = pull_all(server, b, cursor_b);
    ASSERT_EQ(at_b.size(), 1u) << at_b;
    // The newest entry for x is an update, but B's cursor lies before the re-creation. Sent as an
    // update, it could be merged into the old record B still holds.
    EXPECT_EQ(at_b[0]["op_type"], "create") << "a new incarnation replaces the old record";
    // The exact comparison shows that "note" from the first record is gone. The id was not in the
    // pushed payload; it is part of the record the pull returns.
    EXPECT_EQ(at_b[0]["payload"], (Json{{"id", "x"}, {"title", "newer"}, {"version", 2}}));

    // Once B is past the re-creation, later entries are plain updates again.
    push(server, a, {op("u2", "script", "x", "update", {{"title", "newest"}}, 2)});
    const Json later = pull_all(server, b, cursor_b);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0]["op_type"], "update");
    EXPECT_EQ(later[0]["version"], 3);
}

// Purging and creating again restarts the version at 1, so equal version numbers do not prove that
// two devices mean the same record. The pushed cursor has to settle it.
TEST_F(TwoDevices, AnEditOfARecordsPredecessorConflictsAtAnEqualVersion) {
    push(server, a, {op("c1", "song", "y", "create", {{"title", "first"}, {"version", 1}})});
    pull_all(server, b, cursor_b);
    push(server, a,
         {op("p1", "song", "y", "purge", nullptr),
          op("c2", "song", "y", "create", {{"title", "second"}, {"version", 1}})});
    // The device that made the new one edits it before pulling anything.
    const Http own = push(server, a, {op("u1", "song", "y", "update", {{"artist", "A"}}, 1)});
    // A's cursor is also behind the purge and the re-creation, but those entries are its own, so
    // it is taken to know them.
    EXPECT_EQ(own.body["data"]["applied"], Json::array({"u1"}));

    push(server, a,
         {op("p2", "song", "y", "purge", nullptr),
          op("c3", "song", "y", "create", {{"title", "third"}, {"version", 1}})});
    // B's base of 1 equals the version of "third", but B's cursor stops at "first". Comparing
    // versions alone would write B's title into a record it has never seen.
    const Http stale = push(server, b, {op("u2", "song", "y", "update", {{"title", "b"}}, 1)});
    EXPECT_EQ(stale.body["data"]["applied"], Json::array());
    ASSERT_EQ(stale.body["data"]["conflicts"].size(), 1u);
    EXPECT_EQ(stale.body["data"]["conflicts"][0]["server"]["title"], "third");
    EXPECT_EQ(get(server, "/v1/sync/snapshot", a.access).body["data"]["data"]["song"][0]["title"],
              "third");

    // After pulling the new one, B's edits land.
    pull_all(server, b, cursor_b);
    // The operation has the same base of 1 as the refused one; only B's cursor has changed.
    EXPECT_EQ(push(server, b, {op("u3", "song", "y", "update", {{"title", "b"}}, 1)})
                  .body["data"]["applied"],
              Json::array({"u3"}));
}

TEST_F(TwoDevices, AnUpsertOverAStoredRecordComesBackToItsDeviceToo) {
    push(server, a,
         {op("c1", "playlist", "z", "create", {{"name", "a"}, {"note", "n"}, {"version", 1}})});
    // B has not pulled, so it does not know that the stored record has a note.
    push(server, b, {op("u1", "playlist", "z", "update", {{"name", "b"}, {"version", 1}})});
    // The upsert replaces the fields it names and keeps the rest, so the result is a mix that
    // neither device sent.
    const Json stored = {{"id", "z"}, {"name", "b"}, {"note", "n"}, {"version", 2}};
    // Own operations are normally left out of a pull. B must get this one back all the same, or it
    // would never learn of the note. Each device is pulled with its own cursor, and A sees one
    // entry because the upsert overtakes its create.
    for (auto* device : {&a, &b}) {
        std::int64_t& cursor = device == &a ? cursor_a : cursor_b;
        const Json ops = pull_all(server, *device, cursor);
        ASSERT_EQ(ops.size(), 1u) << ops;
        EXPECT_EQ(ops[0]["payload"], stored);
        EXPECT_EQ(ops[0]["version"], 2);
    }
}

TEST_F(TwoDevices, AnEditOverAnotherDevicesUpsertComesBackWithTheUpsertsFields) {
    push(server, a, {op("c1", "playlist", "w", "create", {{"name", "a"}, {"version", 1}})});
    pull_all(server, b, cursor_b);
    // B uploads its copy whole at a version A's next edit happens to start from.
    push(server, b,
         {op("u1", "playlist", "w", "update", {{"name", "a"}, {"memo", "b"}, {"version", 2}})});
    // A's page passes B's upsert by while A's own edit waits in its queue.
    pull_all(server, a, cursor_a);
    // The base of 2 matches the version B's upsert left, so the edit lands, although A reached its
    // version 2 without the memo.
    EXPECT_EQ(push(server, a, {op("u2", "playlist", "w", "update", {{"name", "a2"}}, 2)})
                  .body["data"]["applied"],
              Json::array({"u2"}));
    const Json ops = pull_all(server, a, cursor_a);
    // This is A's own edit, returned because the record below it holds B's memo. The pull before
    // has already moved A's cursor past the upsert, so without this entry the memo would not reach
    // A.
    ASSERT_EQ(ops.size(), 1u) << ops;
    EXPECT_EQ(ops[0]["payload"],
              (Json{{"id", "w"}, {"name", "a2"}, {"memo", "b"}, {"version", 3}}));
}

TEST_F(TwoDevices, AConflictCarriesTheRecordAsThePushLeftIt) {
    push(server, a, {op("c1", "song", "x", "create", {{"title", "t"}, {"version", 1}})});
    pull_all(server, b, cursor_b);
    // B's upsert goes first, then B's own stale edit conflicts with the state it left.
    const Http r = push(server, b,
                        {op("u1", "song", "x", "update", {{"title", "b"}, {"version", 1}}),
                         op("u2", "song", "x", "update", {{"title", "b1"}}, 1)});
    EXPECT_EQ(r.body["data"]["applied"], Json::array({"u1"}));
    ASSERT_EQ(r.body["data"]["conflicts"].size(), 1u);
    // The title is "b" from u1, not the "t" stored before the push: the conflict must show the
    // state after the operations that came earlier in the same push. For u2, that state has
    // version 2 against a base of 1.
    EXPECT_EQ(r.body["data"]["conflicts"][0]["server"]["title"], "b");
    EXPECT_EQ(r.body["data"]["conflicts"][0]["reason"], "stale");
}

// Once an operation on a record conflicts, later ones with a base in the same push must conflict
// too, since they were built on a state the server did not accept.
TEST_F(TwoDevices, LaterEditsOfAConflictedRecordInOnePushNeverLandOnAnotherDevicesVersion) {
    push(server, a, {op("c1", "song", "x", "create", {{"title", "t"}, {"version", 1}})});
    pull_all(server, b, cursor_b);
    push(server, b, {op("u1", "song", "x", "update", {{"title", "b"}}, 1)});
    // A's two queued edits: the first is stale; the second rests on A's own version 2, not B's.
    const Http stale = push(server, a,
                            {op("u2", "song", "x", "update", {{"title", "a1"}}, 1),
                             op("u3", "song", "x", "update", {{"title", "a2"}}, 2),
                             op("p1", "song", "x", "purge", nullptr, 3)});
    EXPECT_EQ(stale.body["data"]["applied"], Json::array());
    ASSERT_EQ(stale.body["data"]["conflicts"].size(), 3u);
    for (const Json& c : stale.body["data"]["conflicts"]) {
        EXPECT_EQ(c["server"]["title"], "b") << c;
        EXPECT_EQ(c["server"]["version"], 2) << c;
    }
    EXPECT_EQ(get(server, "/v1/sync/snapshot", a.access).body["data"]["data"]["song"][0]["title"],
              "b");
    // A retry of the same push gets the same answer, the later edits included.
    const Http again = push(server, a,
                            {op("u2", "song", "x", "update", {{"title", "a1"}}, 1),
                             op("u3", "song", "x", "update", {{"title", "a2"}}, 2)});
    EXPECT_EQ(again.body["data"]["applied"], Json::array());
    EXPECT_EQ(again.body["data"]["conflicts"].size(), 2u);
    // A whole-record upsert after the conflict rests on no earlier state and lands.
    const Http upsert =
        push(server, a,
             {op("u4", "song", "x", "update", {{"title", "a3"}}, 1),
              op("u5", "song", "x", "update", {{"title", "whole"}, {"version", 2}})});
    EXPECT_EQ(upsert.body["data"]["applied"], Json::array({"u5"}));
}

TEST_F(TwoDevices, APurgeOfAStateTheDeviceNeverHeldConflicts) {
    push(server, a, {op("c1", "event", "w", "create", {{"title", "w"}, {"version", 1}})});
    pull_all(server, b, cursor_b);
    EXPECT_EQ(push(server, a, {op("u1", "event", "w", "update", {{"title", "a"}}, 1)})
                  .body["data"]["applied"],
              Json::array({"u1"}));
    // B deleted its version 1 offline: with or without a base, A's edit is not B's to remove.
    for (const Json& base : {Json(1), Json()}) {
        const Http r =
            push(server, b, {op("p-" + base.dump(), "event", "w", "purge", nullptr, base)});
        EXPECT_EQ(r.body["data"]["applied"], Json::array()) << base;
        ASSERT_EQ(r.body["data"]["conflicts"].size(), 1u);
        EXPECT_EQ(r.body["data"]["conflicts"][0]["server"]["title"], "a");
    }
    // Once B has pulled A's edit its purge lands.
    pull_all(server, b, cursor_b);
    // Base 2 is now a version B has applied, so the purge removes a state the device has really
    // held.
    EXPECT_EQ(
        push(server, b, {op("p2", "event", "w", "purge", nullptr, 2)}).body["data"]["applied"],
        Json::array({"p2"}));
}

TEST_F(TwoDevices, APurgeOfARecordsPredecessorConflictsWithTheNewOne) {
    push(server, a, {op("c1", "event", "z", "create", {{"title", "first"}, {"version", 1}})});
    pull_all(server, b, cursor_b);
    push(server, a,
         {op("p1", "event", "z", "purge", nullptr, 1),
          op("c2", "event", "z", "create", {{"title", "second"}, {"version", 1}})});
    // The new record has version 1 as well, so the base matches by number. B's cursor, which still
    // stands before the re-creation, makes this a conflict.
    const Http r = push(server, b, {op("p2", "event", "z", "purge", nullptr, 1)});
    EXPECT_EQ(r.body["data"]["applied"], Json::array());
    ASSERT_EQ(r.body["data"]["conflicts"].size(), 1u);
    EXPECT_EQ(r.body["data"]["conflicts"][0]["server"]["title"], "second");
}

TEST_F(TwoDevices, WhatADeviceKnowsComesFromItsCursorNotFromWhatWasServed) {
    push(server, a, {op("c1", "song", "y", "create", {{"title", "first"}, {"version", 1}})});
    pull_all(server, b, cursor_b);
    push(server, a,
         {op("p1", "song", "y", "purge", nullptr, 1),
          op("c2", "song", "y", "create", {{"title", "second"}, {"version", 1}})});
    // B's pull is served, but its reply never reaches B's database.
    std::int64_t served = cursor_b;
    pull_all(server, b, served);
    const Http stale = push(server, b, {op("u1", "song", "y", "update", {{"title", "old b"}}, 1)});
    EXPECT_EQ(stale.body["data"]["applied"], Json::array());
    ASSERT_EQ(stale.body["data"]["conflicts"].size(), 1u);
    EXPECT_EQ(stale.body["data"]["conflicts"][0]["server"]["title"], "second");
    // A push without a cursor has applied nothing.
    const Http bare =
        post(server, "/v1/sync/push",
             {{"ops", {op("u2", "song", "y", "update", {{"title", "b"}}, 1)}}}, b.access);
    EXPECT_EQ(bare.body["data"]["applied"], Json::array());
}

TEST_F(TwoDevices, AnEditOfAnIdTheCloudNeverHeldIsRefusedAsUnknown) {
    const Http r = push(server, a, {op("u1", "script", "copy", "update", {{"content", "x"}}, 3)});
    EXPECT_EQ(r.body["data"]["applied"], Json::array());
    ASSERT_EQ(r.body["data"]["conflicts"].size(), 1u);
    // "unknown" is kept apart from "stale": there is no record to send back, so the device has to
    // upload its copy whole.
    EXPECT_EQ(r.body["data"]["conflicts"][0]["reason"], "unknown");
    EXPECT_FALSE(r.body["data"]["conflicts"][0].contains("server"));
    EXPECT_TRUE(get(server, "/v1/sync/snapshot", a.access).body["data"]["data"]["script"].empty());
    // The retry is answered the same way; the whole record as a create is stored.
    EXPECT_EQ(push(server, a, {op("u1", "script", "copy", "update", {{"content", "x"}}, 3)})
                  .body["data"]["conflicts"][0]["reason"],
              "unknown");
    // The create may start at version 4: a device can bring a record whose version is already past
    // 1.
    EXPECT_EQ(push(server, a,
                   {op("c1", "script", "copy", "create",
                       {{"title", "t"}, {"content", "x"}, {"version", 4}})})
                  .body["data"]["applied"],
              Json::array({"c1"}));
}

TEST_F(TwoDevices, ARecordOverOneMebibyteIsRefusedForItsSizeAndNotRemembered) {
    // The content alone fills one mebibyte, so the record's other fields push it over the limit.
    const std::string big(1024 * 1024, 'x');
    const Http r = push(server, a,
                        {op("c1", "script", "big", "create", {{"content", big}, {"version", 1}}),
                         op("u1", "script", "big", "update", {{"title", "t"}}, 1)});
    EXPECT_EQ(r.body["data"]["applied"], Json::array());
    ASSERT_EQ(r.body["data"]["conflicts"].size(), 2u);
    EXPECT_EQ(r.body["data"]["conflicts"][0]["reason"], "too_large");
    // The later edit of the refused record is not applied either, and not kept as an outcome.
    EXPECT_FALSE(r.body["data"]["conflicts"][1].contains("server"));
    // The same op_ids are used again on purpose. Had the refusal been stored as their outcome,
    // this push would be answered with conflicts; instead the shortened record and the edit that
    // follows it are both applied.
    const Http smaller = push(
        server, a,
        {op("c1", "script", "big", "create", {{"content", std::string(1000, 'x')}, {"version", 1}}),
         op("u1", "script", "big", "update", {{"title", "t"}}, 1)});
    EXPECT_EQ(smaller.body["data"]["applied"], Json::array({"c1", "u1"}));
}

TEST_F(TwoDevices, VersionsAndCursorsBeyondExactPageNumbersAreRefused) {
    // This is 2^53 - 1, or 9007199254740991, the largest integer up to which a double holds each
    // whole number exactly. Beyond it, a client that reads JSON numbers as doubles could take two
    // versions for the same one.
    constexpr std::int64_t kMax = (std::int64_t{1} << 53) - 1;
    // The limit itself is still a valid version, which sets up b7 and b8: both update this record,
    // and the version after it would be out of range. For b7 this holds although its base is
    // correct.
    push(server, a, {op("c1", "song", "top", "create", {{"title", "t"}, {"version", kMax}})});
    const std::vector<Json> ops = {
        op("b1", "song", "x", "update", {{"title", "t"}}, std::numeric_limits<std::int64_t>::max()),
        op("b2", "song", "x", "update", {{"title", "t"}}, kMax + 1),
        op("b3", "song", "x", "update", {{"title", "t"}},
           std::numeric_limits<std::uint64_t>::max()),
        op("b4", "song", "y", "update",
           {{"title", "t"}, {"version", std::numeric_limits<std::int64_t>::max()}}),
        op("b5", "song", "y", "create", {{"title", "t"}, {"version", kMax + 1}}),
        op("b6", "song", "y", "create", {{"title", "t"}, {"version", -3}}),
        op("b7", "song", "top", "update", {{"title", "t"}}, kMax),
        op("b8", "song", "top", "update", {{"title", "t"}}),
    };
    const Http r = push(server, a, ops);
    EXPECT_EQ(r.body["data"]["applied"], Json::array());
    EXPECT_EQ(r.body["data"]["conflicts"].size(), ops.size());
    const Json songs = get(server, "/v1/sync/snapshot", a.access).body["data"]["data"]["song"];
    // None of the refused operations created x or y, and "top" still has its version.
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0]["version"], kMax);

    // The values are one past the limit, the largest signed 64-bit number, and one too large for
    // 64 bits at all. The last must be refused rather than wrapped or cut to a number that looks
    // valid.
    for (const std::string& cursor : {std::to_string(kMax + 1), std::string("9223372036854775807"),
                                      std::string("99999999999999999999")}) {
        const Http bad = get(server, "/v1/sync/pull?cursor=" + cursor, b.access);
        EXPECT_EQ(bad.status, 400) << cursor;
        EXPECT_EQ(bad.body["code"], 40003) << cursor;
    }
    EXPECT_EQ(get(server, "/v1/sync/pull?cursor=" + std::to_string(kMax), b.access).status, 200);
}

// Four devices push 20 batches of 25 creates at once while B keeps pulling. Afterwards the log
// must hold all 2000 entries under consecutive numbers.
TEST_F(TwoDevices, ConcurrentPushesAndPullsKeepOneGaplessLog) {
    constexpr int kPushers = 4;
    constexpr int kBatches = 20;
    constexpr int kBatchSize = 25;
    const std::int64_t start = cursor_b;
    std::vector<Account> pushers;
    for (int p = 0; p < kPushers; ++p) {
        pushers.push_back(sign_in(server, kPhone, "web-pusher" + std::to_string(p)));
    }
    std::atomic<bool> pushing{true};
    // The reader has its own cursor, so cursor_b is not written while other threads run. Its pulls
    // only add load; the entries are counted after the threads have ended.
    std::thread reader([&] {
        std::int64_t cursor = start;
        while (pushing) {
            pull_all(server, b, cursor);
        }
    });
    std::vector<std::thread> threads;
    for (int p = 0; p < kPushers; ++p) {
        // p is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds because the threads are joined before those variables go out of
        // scope.
        threads.emplace_back([&, p] {
            for (int batch = 0; batch < kBatches; ++batch) {
                std::vector<Json> ops;
                for (int i = 0; i < kBatchSize; ++i) {
                    // The three parts make ids that do not repeat, such as "3-19-24". Each record
                    // thus has a single entry, and a pull does not drop one as overtaken.
                    const std::string id =
                        std::to_string(p) + "-" + std::to_string(batch) + "-" + std::to_string(i);
                    ops.push_back(op("o" + id, "song", id, "create", {{"title", id}}));
                }
                EXPECT_EQ(push(server, pushers[static_cast<std::size_t>(p)], ops)
                              .body["data"]["applied"]
                              .size(),
                          ops.size());
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // This has to come after the pushers are joined, so that the reader runs for as long as they
    // do, and before reader.join(), which would otherwise wait forever.
    pushing = false;
    reader.join();

    std::int64_t cursor = start;
    const Json ops = pull_all(server, b, cursor);
    constexpr std::size_t kTotal = kPushers * kBatches * kBatchSize;
    ASSERT_EQ(ops.size(), kTotal);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        // With a start of 8, the numbers must run from 9 to 2008. A gap could let a reader's
        // cursor pass an entry that becomes visible later.
        EXPECT_EQ(ops[i]["seq"], start + 1 + static_cast<std::int64_t>(i)) << "no gap, no repeat";
    }
    EXPECT_EQ(cursor, server_seq());
    EXPECT_EQ(get(server, "/v1/sync/snapshot", b.access).body["data"]["data"]["song"].size(),
              kTotal);
}

TEST_F(TwoDevices, ADatabaseFromBeforeRecordSeqsIsCarriedOver) {
    push(server, a,
         {op("c1", "song", "x", "create", {{"title", "t"}}),
          op("c2", "song", "y", "create", Json::object()),
          op("u1", "song", "x", "update", {{"title", "t2"}}, 1)});
    // The callback takes the seq column out of the records table, so the restarted server finds a
    // database without it. An ASSERT in the lambda leaves only the lambda, not the test.
    server.restart([&] {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((server.data_dir() / "cloud.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(db, "ALTER TABLE records DROP COLUMN seq", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    });
    const Json at_b = pull_all(server, b, cursor_b);
    // The log holds x, y and x again. B gets y first and then x, in the order of each record's
    // newest entry, so the lost column must have been filled again from the log.
    ASSERT_EQ(at_b.size(), 2u) << at_b;
    EXPECT_EQ(at_b[0]["entity_id"], "y");
    EXPECT_EQ(at_b[1]["payload"]["title"], "t2") << "only x's latest entry";
    EXPECT_EQ(push(server, b, {op("u2", "song", "x", "update", {{"title", "b"}}, 2)})
                  .body["data"]["applied"],
              Json::array({"u2"}));
    // The single entry is B's edit of x; A's own create of y is not echoed.
    EXPECT_EQ(pull_all(server, a, cursor_a).size(), 1u);
}

TEST_F(TwoDevices, RetriedPushGetsItsFirstOutcomeAndNothingIsAppliedTwice) {
    const std::vector<Json> ops = {
        op("t1", "client", "c1", "create", {{"name", "张"}, {"version", 1}}),
        op("t2", "client", "c1", "update", {{"name", "李"}}, 1),
        op("t3", "client", "c1", "update", {{"name", "王"}}, 1)};
    const Http first = push(server, a, ops);
    EXPECT_EQ(first.body["data"]["applied"], Json::array({"t1", "t2"}));
    ASSERT_EQ(first.body["data"]["conflicts"].size(), 1u);
    const std::int64_t seq = server_seq();
    // Judged afresh, t1 would find its id taken and t2 would carry a stale base of 1 against
    // version 2. That both are reported as applied shows that the answer comes from the stored
    // outcomes.
    const Http retry = push(server, a, ops);
    EXPECT_EQ(retry.body["data"]["applied"], first.body["data"]["applied"]);
    ASSERT_EQ(retry.body["data"]["conflicts"].size(), 1u);
    EXPECT_EQ(retry.body["data"]["conflicts"][0]["op_id"], "t3");
    EXPECT_EQ(retry.body["data"]["conflicts"][0]["server"]["name"], "李");
    // Nothing is applied again; the record as it stands is logged once more for the device.
    EXPECT_EQ(server_seq(), seq + 1);
    const Json at_b = pull_all(server, b, cursor_b);
    ASSERT_EQ(at_b.size(), 1u) << at_b;
    EXPECT_EQ(at_b[0]["payload"], (Json{{"id", "c1"}, {"name", "李"}, {"version", 2}}));
}

TEST_F(TwoDevices, AStatePulledPastWhileAReplyWasLostComesBackAfterTheRetry) {
    const std::vector<Json> create = {
        op("c1", "song", "x", "create", {{"title", "t"}, {"version", 1}})};
    push(server, a, create); // its reply never reaches A
    pull_all(server, b, cursor_b);
    EXPECT_EQ(push(server, b, {op("p1", "song", "x", "purge", nullptr, 1)}).body["data"]["applied"],
              Json::array({"p1"}));
    // A's pull meets the purge while its create still waits in its queue, and passes it by.
    pull_all(server, a, cursor_a);
    // The answer is "applied", as it was the first time, although the record has since been
    // purged. On its own it would leave A believing that its record exists.
    EXPECT_EQ(push(server, a, create).body["data"]["applied"], Json::array({"c1"}));
    const Json again = pull_all(server, a, cursor_a);
    // The retry logged the present state of x once more, after A's cursor, so A learns of the
    // purge after all.
    ASSERT_EQ(again.size(), 1u) << again;
    EXPECT_EQ(again[0]["op_type"], "purge");
}

TEST_F(TwoDevices, EveryMalformedOpIsAnsweredAsConflict) {
    // Each operation from m1 to m7 breaks one rule: unknown type, empty id, unknown op_type,
    // payload that is no object, negative base, base given as text, id of 201 characters. The last
    // one is valid and must be applied despite its neighbours.
    const std::vector<Json> ops = {
        op("m1", "gadget", "x", "create", Json::object()),
        op("m2", "song", "", "create", Json::object()),
        op("m3", "song", "x", "delete", Json::object()),
        op("m4", "song", "x", "create", "not an object"),
        op("m5", "song", "x", "update", Json::object(), -1),
        op("m6", "song", "x", "update", Json::object(), "1"),
        op("m7", "song", std::string(201, 'x'), "create", Json::object()),
        op("ok", "song", "x", "create", {{"title", "t"}}),
    };
    const Http r = push(server, a, ops);
    EXPECT_EQ(r.body["data"]["applied"], Json::array({"ok"}));
    ASSERT_EQ(r.body["data"]["conflicts"].size(), 7u);
    for (const Json& c : r.body["data"]["conflicts"]) {
        EXPECT_FALSE(c.contains("server")) << c;
    }
    // When ops is not a list, or is missing, there are no single operations to answer, so the
    // whole request is refused.
    for (const Json& bad : {Json{{"ops", "x"}}, Json::object()}) {
        const Http refused = post(server, "/v1/sync/push", bad, a.access);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.body["code"], 40003);
    }
}

TEST_F(TwoDevices, PagingWithLimitHasMoreAndACursorPastTheEnd) {
    std::vector<Json> ops;
    for (int i = 0; i < 25; ++i) {
        const std::string id = "p" + std::to_string(i);
        ops.push_back(op("o" + id, "playlist", id, "create", {{"name", id}, {"version", 1}}));
    }
    push(server, a, ops);
    std::int64_t cursor = cursor_b;
    int pages = 0;
    int seen = 0;
    bool more = true;
    while (more) {
        const Http r =
            get(server, "/v1/sync/pull?cursor=" + std::to_string(cursor) + "&limit=10", b.access);
        const Json& d = r.body["data"];
        EXPECT_LE(d["ops"].size(), 10u);
        // The check is strict: a page that left the cursor where it was would make this loop run
        // forever.
        EXPECT_GT(d["next_cursor"].get<std::int64_t>(), cursor) << "the cursor never goes back";
        seen += static_cast<int>(d["ops"].size());
        cursor = d["next_cursor"];
        more = d["has_more"];
        ++pages;
    }
    EXPECT_EQ(seen, 25);
    // 25 entries at 10 a page come as 10, 10 and 5, and has_more is false on the third page
    // already, with no empty page after it.
    EXPECT_EQ(pages, 3);

    const std::int64_t last = server_seq();
    const Http past = get(server, "/v1/sync/pull?cursor=999999&limit=10", b.access);
    EXPECT_EQ(past.body["data"]["ops"], Json::array());
    // A cursor beyond the log is brought back to its end. If 999999 were returned, the device
    // would miss the entries logged up to that number.
    EXPECT_EQ(past.body["data"]["next_cursor"], last);
    EXPECT_EQ(past.body["data"]["has_more"], false);

    // Own ops are skipped, yet the cursor passes them.
    const Http own =
        get(server, "/v1/sync/pull?cursor=" + std::to_string(cursor_a) + "&limit=10", a.access);
    EXPECT_EQ(own.body["data"]["ops"], Json::array());
    // The limit counts the log entries passed over, not the operations returned: ten of A's 25 own
    // entries are skipped, and 15 remain. An empty page is thus no sign of the end; only has_more
    // is.
    EXPECT_EQ(own.body["data"]["next_cursor"], cursor_a + 10);
    EXPECT_EQ(own.body["data"]["has_more"], true);

    // Text, a negative number and a fraction are refused, not read as zero or cut short, since a
    // wrong cursor would silently repeat or skip entries.
    for (const char* query : {"cursor=abc", "cursor=-1", "cursor=1&limit=x", "cursor=1.5"}) {
        const Http bad = get(server, std::string("/v1/sync/pull?") + query, b.access);
        EXPECT_EQ(bad.status, 400) << query;
        EXPECT_EQ(bad.body["code"], 40003) << query;
    }
}

} // namespace
} // namespace cloud_test
