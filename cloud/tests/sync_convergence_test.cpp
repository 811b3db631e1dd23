// Three devices of one account edit the same records at random, each following the page's
// sync rules: bursts of edits of one record between syncs, creates, purges, re-creates of the
// same ids, whole-record re-uploads, stretches offline, lost replies and run-down items that
// carry no timestamps. A device that
// has just synced to the end of the log, and every device at the end, must hold exactly what the
// cloud's snapshot holds, field by field; and no edit may vanish: each is in the cloud's record,
// in exactly one conflict copy on the device that made it, or was deleted by a host holding it.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "test_server.h"

namespace cloud_test {
namespace {

constexpr int kDevices = 3;
constexpr int kSeeds = 50;
constexpr int kOpsPerDevice = 100;
constexpr int kSharedIds = 8;
constexpr int kPullPageSize = 200;
constexpr int kPullPagesPerSync = 20;

using Key = std::pair<std::string, std::string>;

// {...base, ...patch}
Json spread(Json base, const Json& patch) {
    if (!base.is_object()) {
        base = Json::object();
    }
    for (const auto& [field, value] : patch.items()) {
        base[field] = value;
    }
    return base;
}

// An edit's mark: the field it added to a record. Every edit adds one of its own, so an edit
// that vanished can be told from one that a later edit overwrote.
using Mark = std::pair<Key, std::string>;

bool has_field(const Json& record, const std::string& field) {
    return record.is_object() && record.contains(field);
}

// The fields that tell two states apart; the version counts states, not content.
Json content(Json record) {
    record.erase("id");
    record.erase("version");
    record.erase("updated_at");
    return record;
}

// A device's local records, queue and conflict copies, changed the way the page changes them.
class Device {
  public:
    Device(TestServer& server, const std::string& uid, const std::string& phone)
        : server_(server), account_(sign_in(server, phone, uid)), uid_(uid) {
        const Json snap = get(server_, "/v1/sync/snapshot", account_.access).body["data"];
        for (const auto& [type, list] : snap["data"].items()) {
            for (const Json& record : list) {
                records_[{type, record["id"]}] = record;
            }
        }
        cursor_ = snap["seq"];
    }

    const std::map<Key, Json>& records() const { return records_; }
    const std::string& token() const { return account_.access; }
    int local_ops() const { return local_ops_; }
    const std::vector<Mark>& marks() const { return marks_; }

    // How many of this device's copies of `mark`'s record hold that edit.
    int copies_holding(const Mark& mark) const {
        return static_cast<int>(std::count_if(copies_.begin(), copies_.end(), [&](const auto& c) {
            return c.first == mark.first && has_field(c.second, mark.second);
        }));
    }

    static Key random_key(std::mt19937& rng) {
        const bool item = rng() % 2 == 0;
        return {item ? "rundown_item" : "playlist", "x" + std::to_string(rng() % kSharedIds)};
    }

    // One edit of `key`; `now` is the shared wall clock, which only ever moves forward.
    void edit(std::mt19937& rng, const Key& key, std::int64_t now,
              std::set<Mark>& knowingly_deleted) {
        // Run-down items carry no timestamps.
        const bool item = key.first == "rundown_item";
        const std::string name = uid_ + "-" + std::to_string(local_ops_++);
        const std::string mark = "m_" + name;
        const Json stamp = item ? Json::object() : Json{{"updated_at", now}};
        const auto it = records_.find(key);
        if (it == records_.end()) {
            Json record = spread({{"id", key.second}, {"name", name}, {"version", 1}}, stamp);
            record[mark] = now;
            records_[key] = record;
            marks_.emplace_back(key, mark);
            enqueue(key, "create", record, nullptr);
        } else if (rng() % 4 == 0) {
            // Whatever the deleting host held, it removed on purpose.
            for (const auto& [field, value] : it->second.items()) {
                knowingly_deleted.emplace(key, field);
            }
            const Json base = it->second["version"];
            records_.erase(it);
            enqueue(key, "purge", nullptr, base);
        } else {
            const std::int64_t base = it->second["version"];
            Json patch = spread({{"name", name}}, stamp);
            patch[mark] = now;
            it->second = spread(it->second, patch);
            it->second["version"] = base + 1;
            marks_.emplace_back(key, mark);
            enqueue(key, "update", patch, base);
        }
    }

    // Every record again as a whole-record upsert, as after a cloud reset.
    void requeue_all() {
        for (const auto& [key, record] : records_) {
            enqueue(key, "update", record, nullptr);
        }
    }

    // While set, nothing this device sends reaches the cloud.
    bool offline = false;
    // When set, the next request reaches the cloud but its reply is lost on the way back.
    bool lose_next_reply = false;

    // Sends the whole queue and settles the reply as the page does; a record the cloud never
    // held goes again at once, whole. False when the push failed and the queue stayed.
    bool push() {
        for (int round = 0; round < 2 && !queue_.empty(); ++round) {
            const std::optional<bool> resent = push_once();
            if (!resent) {
                return false;
            }
            if (!*resent) {
                return true;
            }
        }
        return true;
    }

    // At most 20 pages, as the page does; returns whether more is waiting. Ops queued here are
    // still waiting for a push.
    bool pull() {
        for (int page = 0; page < kPullPagesPerSync; ++page) {
            if (offline) {
                return true;
            }
            const Http r = get(server_,
                               "/v1/sync/pull?cursor=" + std::to_string(cursor_) +
                                   "&limit=" + std::to_string(kPullPageSize),
                               account_.access);
            EXPECT_EQ(r.body["code"], 0) << r.raw;
            if (std::exchange(lose_next_reply, false)) {
                return true; // the page was served, never applied
            }
            const Json& d = r.body["data"];
            for (const Json& op : d["ops"]) {
                std::cerr << uid_ << " PULL " << op.dump() << "\n";
                apply_pulled(op);
            }
            cursor_ = d["next_cursor"];
            if (!d["has_more"].get<bool>()) {
                return false;
            }
        }
        return true;
    }

  private:
    // Whether a record was queued again whole; nothing when the push failed.
    std::optional<bool> push_once() {
        if (offline) {
            return std::nullopt;
        }
        const Http r =
            post(server_, "/v1/sync/push", {{"ops", queue_}, {"cursor", cursor_}}, account_.access);
        std::cerr << uid_ << " PUSH " << Json(queue_).dump() << "\n  -> " << r.body["data"].dump()
                  << "\n";
        EXPECT_EQ(r.body["code"], 0) << r.raw;
        if (std::exchange(lose_next_reply, false)) {
            return std::nullopt;
        }
        const Json& applied = r.body["data"]["applied"];
        const Json& conflicts = r.body["data"]["conflicts"];
        EXPECT_EQ(applied.size() + conflicts.size(), queue_.size()) << "every op is answered";
        std::vector<Key> order;
        std::map<Key, Json> server;
        std::map<Key, std::string> first_reason;
        for (const Json& conflict : conflicts) {
            const Key key{conflict["entity_type"], conflict["entity_id"]};
            if (!first_reason.contains(key)) {
                order.push_back(key);
                first_reason[key] = conflict.value("reason", "");
            }
            if (conflict.contains("server") && conflict["server"].is_object()) {
                server[key] = conflict["server"];
            }
        }
        std::erase_if(queue_, [&](const Json& q) {
            return std::find(order.begin(), order.end(), Key{q["entity_type"], q["entity_id"]}) !=
                       order.end() ||
                   std::find(applied.begin(), applied.end(), q["op_id"]) != applied.end();
        });
        bool resent = false;
        for (const Key& key : order) {
            const auto local = records_.find(key);
            if (!server.contains(key) && first_reason[key] == "unknown") {
                if (local != records_.end()) {
                    enqueue(key, "create", local->second, nullptr);
                    resent = true;
                }
                continue;
            }
            // Every queued change of the record is in the local row: one copy keeps them all.
            const Json mine = local == records_.end() ? Json() : local->second;
            if (server.contains(key)) {
                records_[key] = server[key];
            } else if (first_reason[key] == "purged" || first_reason[key] == "stale") {
                records_.erase(key);
            }
            keep_copy(key, mine, server.contains(key) ? server[key] : Json());
        }
        return resent;
    }

    void keep_copy(const Key& key, const Json& mine, const Json& server) {
        if (!mine.is_object() || (server.is_object() && content(mine) == content(server))) {
            return;
        }
        for (const auto& [k, copy] : copies_) {
            if (k == key && content(copy) == content(mine)) {
                return;
            }
        }
        copies_.emplace_back(key, mine);
    }

    void apply_pulled(const Json& op) {
        const Key key{op["entity_type"], op["entity_id"]};
        const std::string type = op["op_type"];
        bool lifecycle_queued = false;
        bool edits_queued = false;
        for (const Json& queued : queue_) {
            if (queued["entity_type"] == key.first && queued["entity_id"] == key.second) {
                (queued["op_type"] == "update" ? edits_queued : lifecycle_queued) = true;
            }
        }
        const auto it = records_.find(key);
        if (lifecycle_queued || edits_queued) {
            // The push meets the conflict test; a queued create or purge also decides the
            // record's fate there, unless another incarnation arrives.
            if (type == "update" || (lifecycle_queued && type == "purge")) {
                return;
            }
            // Another incarnation: the edits survive only as a local copy.
            keep_copy(key, it == records_.end() ? Json() : it->second, Json());
            std::erase_if(queue_, [&](const Json& q) {
                return q["entity_type"] == key.first && q["entity_id"] == key.second;
            });
        }
        if (type == "purge") {
            records_.erase(key);
        } else if (op["payload"].is_object()) {
            if (type == "update" && it != records_.end() &&
                op["version"].get<std::int64_t>() < it->second["version"].get<std::int64_t>()) {
                return;
            }
            Json next = type == "create" || it == records_.end()
                            ? op["payload"]
                            : spread(it->second, op["payload"]);
            next["id"] = key.second;
            next["version"] = op["version"];
            records_[key] = next;
        }
    }

    void enqueue(const Key& key, const std::string& op_type, const Json& payload,
                 const Json& base) {
        queue_.push_back(Json{{"op_id", uid_ + "-op-" + std::to_string(next_op_id_++)},
                              {"entity_type", key.first},
                              {"entity_id", key.second},
                              {"op_type", op_type},
                              {"payload", payload},
                              {"base_version", base}});
    }

    TestServer& server_;
    Account account_;
    std::string uid_;
    std::map<Key, Json> records_;
    std::vector<std::pair<Key, Json>> copies_;
    std::vector<Json> queue_;
    std::vector<Mark> marks_;
    std::int64_t cursor_ = 0;
    int local_ops_ = 0;
    int next_op_id_ = 0;
};

std::map<Key, Json> cloud_records(const TestServer& server, const std::string& token) {
    std::map<Key, Json> out;
    const Json data = get(server, "/v1/sync/snapshot", token).body["data"]["data"];
    for (const auto& [type, list] : data.items()) {
        for (const Json& record : list) {
            out[{type, record["id"]}] = record;
        }
    }
    return out;
}

// Reports every difference; true when there was none.
bool same_as_cloud(const std::map<Key, Json>& local, const std::map<Key, Json>& cloud,
                   const std::string& who) {
    bool same = true;
    for (const auto& [key, record] : cloud) {
        const auto it = local.find(key);
        if (it == local.end()) {
            ADD_FAILURE() << who << " lacks " << key.second << ": " << record;
            same = false;
        } else if (it->second != record) {
            ADD_FAILURE() << who << " holds " << it->second << " where the cloud has " << record;
            same = false;
        }
    }
    for (const auto& [key, record] : local) {
        if (!cloud.contains(key)) {
            ADD_FAILURE() << who << " keeps " << record << " that the cloud does not have";
            same = false;
        }
    }
    return same;
}

// Every edit a host made is in the cloud's record, in exactly one copy on its own device, or
// was removed by a host that held it.
bool every_edit_kept(const std::vector<std::unique_ptr<Device>>& devices,
                     const std::map<Key, Json>& cloud, const std::set<Mark>& knowingly_deleted) {
    bool kept = true;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        for (const Mark& mark : devices[i]->marks()) {
            const auto it = cloud.find(mark.first);
            if ((it != cloud.end() && has_field(it->second, mark.second)) ||
                knowingly_deleted.contains(mark)) {
                continue;
            }
            const int copies = devices[i]->copies_holding(mark);
            if (copies != 1) {
                ADD_FAILURE() << "device " << i << "'s edit " << mark.second << " of "
                              << mark.first.second << " is in " << copies
                              << " of its copies and not in the cloud's record";
                kept = false;
            }
        }
    }
    return kept;
}

// One random run on its own account; false when a device differed from the cloud or an edit
// vanished. Hosts type several edits of one record between syncs, as an editor saves them.
bool run_seed(TestServer& server, std::uint32_t seed, const std::string& phone) {
    std::mt19937 rng(seed);
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < kDevices; ++i) {
        devices.push_back(std::make_unique<Device>(server, "web-dev" + std::to_string(i), phone));
    }
    std::set<Mark> knowingly_deleted;
    auto busy = [&] {
        return std::any_of(devices.begin(), devices.end(),
                           [](const auto& d) { return d->local_ops() < kOpsPerDevice; });
    };
    for (std::int64_t now = 1; busy(); ++now) {
        const std::size_t which = rng() % kDevices;
        Device& d = *devices[which];
        const unsigned action = rng() % 40;
        if (action < 28) {
            const Key key = Device::random_key(rng);
            for (unsigned n = 1 + rng() % 4; n > 0 && d.local_ops() < kOpsPerDevice; --n) {
                d.edit(rng, key, now, knowingly_deleted);
            }
        } else if (action < 31) {
            d.push();
        } else if (action < 33) {
            d.pull(); // with edits still queued
        } else if (action < 34) {
            d.requeue_all();
        } else if (action < 35) {
            // The device loses or regains its network; its edits meanwhile wait in its queue.
            d.offline = !d.offline;
        } else {
            // A sync is a push, then a pull; once it reached the log's end nothing differs.
            // Now and then a reply is lost on the way back.
            d.lose_next_reply = rng() % 8 == 0;
            const bool pushed = d.push();
            const bool more = !pushed || d.offline || d.pull();
            d.lose_next_reply = false;
            if (!more && !same_as_cloud(d.records(), cloud_records(server, d.token()),
                                        "device " + std::to_string(which) +
                                            " after its sync at step " + std::to_string(now))) {
                return false;
            }
        }
        if (::testing::Test::HasFailure()) {
            return false;
        }
    }
    for (auto& d : devices) {
        d->offline = false;
        d->push();
    }
    for (auto& d : devices) {
        while (d->pull()) {
        }
    }
    const auto cloud = cloud_records(server, devices.front()->token());
    bool same = true;
    for (int i = 0; i < kDevices; ++i) {
        same = same_as_cloud(devices[static_cast<std::size_t>(i)]->records(), cloud,
                             "device " + std::to_string(i) + " at the end") &&
               same;
    }
    return every_edit_kept(devices, cloud, knowingly_deleted) && same;
}

TEST(SyncConvergence, ThreeDevicesEditingSharedRecordsEndEqualToTheSnapshot) {
    TestServer server;
    // LUMARO_SYNC_SEED repeats one run; otherwise 50 runs from a random first seed.
    const char* fixed = std::getenv("LUMARO_SYNC_SEED");
    const std::uint32_t first = fixed ? static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10))
                                      : std::random_device{}();
    const int runs = fixed ? 1 : kSeeds;
    std::cout << "sync convergence seeds " << first << ".." << first + runs - 1 << std::endl;
    for (int i = 0; i < runs; ++i) {
        const std::uint32_t seed = first + static_cast<std::uint32_t>(i);
        SCOPED_TRACE("seed " + std::to_string(seed) + " (set LUMARO_SYNC_SEED to repeat)");
        const std::string phone = "136" + std::to_string(10000000 + i);
        if (!run_seed(server, seed, phone)) {
            return;
        }
    }
}

} // namespace
} // namespace cloud_test
