#include "sync_rules.h"

#include <algorithm>

namespace cloud {

namespace {

constexpr std::size_t kMaxIdLength = 200;

bool is_op_type(const std::string& t) {
    return t == "create" || t == "update" || t == "purge";
}

bool in_sync_range(const Json& number) {
    if (number.is_number_unsigned()) {
        return number.get<std::uint64_t>() <= static_cast<std::uint64_t>(kMaxSyncNumber);
    }
    return number.is_number_integer() && number.get<std::int64_t>() >= 0 &&
           number.get<std::int64_t>() <= kMaxSyncNumber;
}

// A payload's own version counts when it is a positive integer; other values are ignored.
std::optional<std::int64_t> positive_version(const Json& payload) {
    const auto it = payload.find("version");
    if (it != payload.end() && in_sync_range(*it) && it->get<std::int64_t>() >= 1) {
        return it->get<std::int64_t>();
    }
    return std::nullopt;
}

// An integer version the page could not hold exactly.
bool has_version_out_of_range(const Json& payload) {
    if (!payload.is_object()) {
        return false;
    }
    const auto it = payload.find("version");
    return it != payload.end() && it->is_number_integer() && !in_sync_range(*it);
}

Json merged(const Json& base, const Json& patch, const std::string& id, std::int64_t version) {
    Json out = base.is_object() ? base : Json::object();
    for (const auto& [key, value] : patch.items()) {
        out[key] = value;
    }
    out["id"] = id;
    out["version"] = version;
    return out;
}

Decision store(Json record, std::int64_t version) {
    return Decision{Decision::Kind::Store, std::move(record), version, false};
}

Decision conflict(bool with_server, ConflictReason reason = ConflictReason::Stale) {
    Decision d{Decision::Kind::Conflict, nullptr, 0, with_server};
    d.reason = reason;
    return d;
}

} // namespace

std::string_view reason_name(ConflictReason reason) {
    switch (reason) {
    case ConflictReason::Stale:
        return "stale";
    case ConflictReason::Purged:
        return "purged";
    case ConflictReason::Unknown:
        return "unknown";
    case ConflictReason::TooLarge:
        return "too_large";
    case ConflictReason::Invalid:
        break;
    }
    return "invalid";
}

bool is_entity_type(std::string_view type) {
    return std::find(kEntityTypes.begin(), kEntityTypes.end(), type) != kEntityTypes.end();
}

std::string count_key(std::string_view entity_type) {
    return entity_type == "script_category" ? "category" : std::string(entity_type);
}

PushOp read_push_op(const Json& raw) {
    PushOp op;
    if (!raw.is_object()) {
        return op;
    }
    op.op_id = raw.value("op_id", Json());
    const Json type = raw.value("entity_type", Json());
    const Json id = raw.value("entity_id", Json());
    const Json op_type = raw.value("op_type", Json());
    const Json base = raw.value("base_version", Json());
    op.payload = raw.value("payload", Json());
    if (!op.op_id.is_string() || op.op_id.get<std::string>().empty() ||
        op.op_id.get<std::string>().size() > kMaxIdLength || !type.is_string() || !id.is_string() ||
        !op_type.is_string()) {
        return op;
    }
    op.entity_type = type.get<std::string>();
    op.entity_id = id.get<std::string>();
    op.op_type = op_type.get<std::string>();
    if (!is_entity_type(op.entity_type) || !is_op_type(op.op_type) || op.entity_id.empty() ||
        op.entity_id.size() > kMaxIdLength) {
        return op;
    }
    if (!base.is_null()) {
        if (!in_sync_range(base)) {
            return op;
        }
        op.base_version = base.get<std::int64_t>();
    }
    if (has_version_out_of_range(op.payload)) {
        return op;
    }
    if (op.op_type != "purge" && !op.payload.is_object()) {
        return op;
    }
    if (op.op_type != "purge" &&
        op.payload.dump(-1, ' ', false, Json::error_handler_t::replace).size() > kMaxRecordBytes) {
        op.too_large = true;
        return op;
    }
    op.valid = true;
    return op;
}

Decision decide(const PushOp& op, const std::optional<StoredRecord>& current, bool tombstoned) {
    if (op.op_type == "purge") {
        // Only a device that holds the record as it stands may remove it for good: its base
        // names the version it deleted, and without one the state must be one it has.
        if (current && (!current->known || (op.base_version ? current->version != *op.base_version
                                                            : !current->seen))) {
            return conflict(true);
        }
        return Decision{Decision::Kind::Purge, nullptr, 0, false};
    }
    if (op.op_type == "create") {
        if (current) {
            return conflict(true);
        }
        const std::int64_t version = positive_version(op.payload).value_or(1);
        return store(merged(Json::object(), op.payload, op.entity_id, version), version);
    }
    if (!op.base_version) {
        // Re-uploads after a reset, the first settings row, template items: plain upserts.
        if (!current) {
            const std::int64_t version = positive_version(op.payload).value_or(1);
            return store(merged(Json::object(), op.payload, op.entity_id, version), version);
        }
        const std::int64_t version =
            std::max(current->version + 1, positive_version(op.payload).value_or(0));
        if (version > kMaxSyncNumber) {
            return conflict(true);
        }
        Decision d = store(merged(current->data, op.payload, op.entity_id, version), version);
        d.echo = true;
        return d;
    }
    const std::int64_t next = *op.base_version + 1;
    if (next > kMaxSyncNumber) {
        return conflict(current.has_value());
    }
    if (current) {
        // A re-created record never takes an edit of its predecessor, even at an equal version.
        if (current->version != *op.base_version || !current->known) {
            return conflict(true);
        }
        return store(merged(current->data, op.payload, op.entity_id, next), next);
    }
    if (tombstoned) {
        // Purged elsewhere: the page keeps its edit as a copy and the purge follows on pull.
        return conflict(false, ConflictReason::Purged);
    }
    // A patch of a record the cloud never held would make a record of the patch alone; the
    // page sends the whole record instead.
    return conflict(false, ConflictReason::Unknown);
}

} // namespace cloud
