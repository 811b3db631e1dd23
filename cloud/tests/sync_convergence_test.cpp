// Three devices of one account edit the same records at random, each following the page's
// sync rules: creates, updates, purges, re-creates of the same ids, whole-record re-uploads and
// run-down items that carry no timestamps. A device that has just synced to the end of the log,
// and every device at the end, must hold exactly what the cloud's snapshot holds, field by field.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>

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

// A device's local records and queue, changed the way the page changes them.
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

    // `now` is the shared wall clock; it only ever moves forward.
    void edit(std::mt19937& rng, std::int64_t now) {
        // Run-down items carry no timestamps.
        const bool item = rng() % 2 == 0;
        const Key key{item ? "rundown_item" : "playlist", "x" + std::to_string(rng() % kSharedIds)};
        const std::string name = uid_ + "-" + std::to_string(local_ops_++);
        const Json stamp = item ? Json::object() : Json{{"updated_at", now}};
        const auto it = records_.find(key);
        if (it == records_.end()) {
            Json record = spread({{"id", key.second}, {"name", name}, {"version", 1}}, stamp);
            if (rng() % 2 == 0) {
                record["note"] = "from " + name;
            }
            records_[key] = record;
            enqueue(key, "create", record, nullptr, now);
        } else if (rng() % 4 == 0) {
            records_.erase(it);
            enqueue(key, "purge", nullptr, nullptr, now);
        } else {
            const std::int64_t base = it->second["version"];
            Json patch = spread({{"name", name}}, stamp);
            if (rng() % 3 == 0) {
                patch["memo" + std::to_string(rng() % 3)] = name;
            }
            it->second = spread(it->second, patch);
            it->second["version"] = base + 1;
            enqueue(key, "update", patch, base, now);
        }
    }

    // Every record again as a whole-record upsert, as after a cloud reset.
    void requeue_all(std::int64_t now) {
        for (const auto& [key, record] : records_) {
            enqueue(key, "update", record, nullptr, now);
        }
    }

    // Sends the whole queue; conflicts take the cloud's record whole.
    void push() {
        if (queue_.empty()) {
            return;
        }
        const Http r =
            post(server_, "/v1/sync/push", {{"ops", queue_}, {"cursor", cursor_}}, account_.access);
        ASSERT_EQ(r.body["code"], 0) << r.raw;
        const Json& applied = r.body["data"]["applied"];
        const Json& conflicts = r.body["data"]["conflicts"];
        ASSERT_EQ(applied.size() + conflicts.size(), queue_.size()) << "every op is answered";
        for (const Json& conflict : conflicts) {
            const Key key{conflict["entity_type"], conflict["entity_id"]};
            if (conflict.contains("server") && conflict["server"].is_object()) {
                records_[key] = conflict["server"];
            }
        }
        queue_.clear();
    }

    // At most 20 pages, as the page does; returns whether more is waiting. Ops queued here are
    // still waiting for a push.
    bool pull() {
        for (int page = 0; page < kPullPagesPerSync; ++page) {
            const Http r = get(server_,
                               "/v1/sync/pull?cursor=" + std::to_string(cursor_) +
                                   "&limit=" + std::to_string(kPullPageSize),
                               account_.access);
            EXPECT_EQ(r.body["code"], 0) << r.raw;
            const Json& d = r.body["data"];
            for (const Json& op : d["ops"]) {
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
        // A queued create or purge decides the record's fate at the next push.
        if (lifecycle_queued) {
            return;
        }
        if (edits_queued) {
            if (type == "update") {
                return; // the push meets the conflict test
            }
            // Another incarnation: the edits survive only as a local copy.
            std::erase_if(queue_, [&](const Json& q) {
                return q["entity_type"] == key.first && q["entity_id"] == key.second;
            });
        }
        const auto it = records_.find(key);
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

    void enqueue(const Key& key, const std::string& op_type, const Json& payload, const Json& base,
                 std::int64_t) {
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
    std::vector<Json> queue_;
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

// One random run on its own account; false when a device differed from the cloud.
bool run_seed(TestServer& server, std::uint32_t seed, const std::string& phone) {
    std::mt19937 rng(seed);
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < kDevices; ++i) {
        devices.push_back(std::make_unique<Device>(server, "web-dev" + std::to_string(i), phone));
    }
    auto busy = [&] {
        return std::any_of(devices.begin(), devices.end(),
                           [](const auto& d) { return d->local_ops() < kOpsPerDevice; });
    };
    for (std::int64_t now = 1; busy(); ++now) {
        const std::size_t which = rng() % kDevices;
        Device& d = *devices[which];
        const unsigned action = rng() % 40;
        if (action < 28) {
            if (d.local_ops() < kOpsPerDevice) {
                d.edit(rng, now);
            }
        } else if (action < 31) {
            d.push();
        } else if (action < 33) {
            d.pull(); // with edits still queued
        } else if (action < 34) {
            d.requeue_all(now);
        } else {
            // A sync is a push, then a pull; once it reached the log's end nothing differs.
            d.push();
            if (!d.pull() && !same_as_cloud(d.records(), cloud_records(server, d.token()),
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
    return same;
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
