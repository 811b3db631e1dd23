#pragma once

#include "support/result.h"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace lumaro {

// Replies keep their members in the order they were written.
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// One named command from the page: its name, its JSON argument object and, when the
// page sent the byte-array argument `data` as the raw request body, those bytes.
struct CommandRequest {
    std::string name;
    Json args = Json::object();
    std::optional<Bytes> raw_data;
};

using Reply = Result<Json>;

// Answers a request; called exactly once.
using ReplySlot = std::function<void(Reply)>;

inline Reply reply_null() {
    return Reply(Json(nullptr));
}

} // namespace lumaro
