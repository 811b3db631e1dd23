// Three devices of one account edit the same records at random, each following the page's
// sync rules. A device that has just synced to the end of the log, and every device at the
// end, must hold exactly what the cloud's snapshot holds.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "test_server.h"

namespace cloud_test {
namespace {

constexpr int kDevices = 3;
constexpr int kOpsPerDevice = 1000;
constexpr int kSharedIds = 25;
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
        const std::string id = "x" + std::to_string(rng() % kSharedIds);
        const Key key{"playlist", id};
        const std::string name = uid_ + "-" + std::to_string(local_ops_++);
        const auto it = records_.find(key);
        if (it == records_.end()) {
            const Json record = {{"id", id}, {"name", name}, {"version", 1}, {"updated_at", now}};
            records_[key] = record;
            enqueue(key, "create", record, nullptr, now);
        } else if (rng() % 4 == 0) {
            records_.erase(it);
            enqueue(key, "purge", nullptr, nullptr, now);
        } else {
            const std::int64_t base = it->second["version"];
            const Json patch = {{"name", name}, {"updated_at", now}};
            it->second = spread(it->second, patch);
            it->second["version"] = base + 1;
            enqueue(key, "update", patch, base, now);
        }
    }

    // Sends the whole queue; applied ops are written back, conflicts take the cloud's record.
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
        for (std::size_t i = 0; i < queue_.size(); ++i) {
            const Json& op = queue_[i];
            const bool was_applied =
                std::find(applied.begin(), applied.end(), op["op_id"]) != applied.end();
            const auto it = records_.find({op["entity_type"], op["entity_id"]});
            // Written back unless the record was edited after the op was queued.
            if (was_applied && op["op_type"] != "purge" && it != records_.end() &&
                it->second["updated_at"].get<std::int64_t>() <= queued_at_[i]) {
                it->second = spread(it->second, op["payload"]);
            }
        }
        for (const Json& conflict : conflicts) {
            const Key key{conflict["entity_type"], conflict["entity_id"]};
            if (conflict.contains("server") && conflict["server"].is_object()) {
                const auto it = records_.find(key);
                records_[key] =
                    spread(it == records_.end() ? Json::object() : it->second, conflict["server"]);
            }
        }
        queue_.clear();
        queued_at_.clear();
    }

    // At most 20 pages, as the page does; returns whether more is waiting.
    bool pull() {
        for (int page = 0; page < kPullPagesPerSync; ++page) {
            const Http r = get(server_,
                               "/v1/sync/pull?cursor=" + std::to_string(cursor_) +
                                   "&limit=" + std::to_string(kPullPageSize),
                               account_.access);
            EXPECT_EQ(r.body["code"], 0) << r.raw;
            const Json& d = r.body["data"];
            for (const Json& op : d["ops"]) {
                const Key key{op["entity_type"], op["entity_id"]};
                if (op["op_type"] == "purge") {
                    records_.erase(key);
                } else if (op["payload"].is_object()) {
                    Json next = spread(records_.contains(key) ? records_[key] : Json::object(),
                                       op["payload"]);
                    next["id"] = key.second;
                    if (op["version"].is_number()) {
                        next["version"] = op["version"];
                    }
                    records_[key] = next;
                }
            }
            cursor_ = d["next_cursor"];
            if (!d["has_more"].get<bool>()) {
                return false;
            }
        }
        return true;
    }

  private:
    void enqueue(const Key& key, const std::string& op_type, const Json& payload, const Json& base,
                 std::int64_t now) {
        queued_at_.push_back(now);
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
    std::vector<std::int64_t> queued_at_;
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

std::uint32_t chosen_seed() {
    if (const char* fixed = std::getenv("LUMARO_SYNC_SEED")) {
        return static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10));
    }
    return std::random_device{}();
}

TEST(SyncConvergence, ThreeDevicesEditingSharedRecordsEndEqualToTheSnapshot) {
    const std::uint32_t seed = chosen_seed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (set LUMARO_SYNC_SEED to repeat)");
    std::mt19937 rng(seed);
    TestServer server;
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < kDevices; ++i) {
        devices.push_back(
            std::make_unique<Device>(server, "web-dev" + std::to_string(i), "13500135000"));
    }
    auto busy = [&] {
        return std::any_of(devices.begin(), devices.end(),
                           [](const auto& d) { return d->local_ops() < kOpsPerDevice; });
    };
    for (std::int64_t now = 1; busy(); ++now) {
        const std::size_t which = rng() % kDevices;
        Device& d = *devices[which];
        const unsigned action = rng() % 10;
        if (action < 7) {
            if (d.local_ops() < kOpsPerDevice) {
                d.edit(rng, now);
            }
        } else if (action < 8) {
            d.push();
        } else {
            // A sync is a push, then a pull; once it reached the log's end nothing differs.
            d.push();
            if (!d.pull() && !same_as_cloud(d.records(), cloud_records(server, d.token()),
                                            "device " + std::to_string(which) +
                                                " after its sync at step " + std::to_string(now))) {
                return;
            }
        }
        if (::testing::Test::HasFatalFailure()) {
            return;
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
    for (int i = 0; i < kDevices; ++i) {
        same_as_cloud(devices[static_cast<std::size_t>(i)]->records(), cloud,
                      "device " + std::to_string(i) + " at the end");
    }
}

} // namespace
} // namespace cloud_test
