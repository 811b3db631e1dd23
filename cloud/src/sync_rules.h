#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json.h"

namespace cloud {

// The synchronised record types, in the order the page lists them.
inline constexpr std::array<std::string_view, 9> kEntityTypes = {
    "playlist",        "song",    "event",        "client", "script",
    "script_category", "rundown", "rundown_item", "setting"};
bool is_entity_type(std::string_view type);
// Versions and cursors stay where the page's numbers are exact integers.
inline constexpr std::int64_t kMaxSyncNumber = (std::int64_t{1} << 53) - 1;
// Archive and reset counts name script categories "category".
std::string count_key(std::string_view entity_type);

struct PushOp {
    Json op_id; // echoed as sent, even when invalid
    std::string entity_type;
    std::string entity_id;
    std::string op_type;
    Json payload;
    std::optional<std::int64_t> base_version;
    bool valid = false;
    // Well formed but with a payload over `kMaxRecordBytes`: refused, not settled as a conflict.
    bool too_large = false;
};

// The largest record payload the cloud keeps, in bytes of its JSON; the page holds back larger
// records itself.
inline constexpr std::size_t kMaxRecordBytes = 1024 * 1024;

// Reads one pushed operation; anything malformed gives valid = false.
PushOp read_push_op(const Json& raw);

struct StoredRecord {
    std::int64_t version = 0;
    Json data;
    // Whether the pushing session has seen this incarnation of the record (it made it, or it
    // pulled past its birth): a version number only means something within one incarnation.
    bool known = true;
    // Whether the pushing device has this state: its session wrote it holding the state it
    // wrote over, or the device's cursor is past the entry that wrote it.
    bool seen = true;
};

// Why an op was not applied, as the push reply names it.
enum class ConflictReason { Stale, Purged, Unknown, Invalid, TooLarge };
std::string_view reason_name(ConflictReason reason);

struct Decision {
    enum class Kind { Store, Purge, Conflict } kind = Kind::Conflict;
    Json record;              // Store: the whole record after the op
    std::int64_t version = 0; // Store
    bool conflict_with_server = false;
    ConflictReason reason = ConflictReason::Stale; // Conflict
    // Store: the pushing device cannot work out the stored record itself (an upsert over a
    // record it may not hold whole), so the log entry goes back to it too.
    bool echo = false;
};

// What an operation does to the cloud's record (`current`) given whether a purge left a
// tombstone. Pure: the storage applies it.
Decision decide(const PushOp& op, const std::optional<StoredRecord>& current, bool tombstoned);

} // namespace cloud
