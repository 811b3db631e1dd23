#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json.h"

namespace cloud {

// An OpenAI-compatible chat-completions endpoint: base address (".../v1"), model and key.
struct ChatEndpoint {
    std::string base_url;
    std::string model;
    std::string key;
};

struct ChatLimits {
    int timeout_s = 60;
    std::size_t max_response_bytes = 2 * 1024 * 1024;
    std::optional<int> max_tokens;
};

struct ChatAnswer {
    bool ok = false;
    std::string text;
    std::string model;  // as the endpoint reports it, else the requested one
    std::string reason; // short and free of secrets when !ok
    std::int64_t latency_ms = 0;
};

// https anywhere, plain http only to this machine (local models).
bool is_allowed_endpoint_url(const std::string& url);

// One POST to {base}/chat/completions. Redirects are not followed; the key goes only into the
// Authorization header and never into `reason`.
ChatAnswer complete_chat(const ChatEndpoint& endpoint, const Json& messages,
                         const ChatLimits& limits);

} // namespace cloud
