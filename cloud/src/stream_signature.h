#pragma once

#include <cstdint>
#include <string>

#include "server_key.h"

namespace cloud {

// Stream addresses carry an expiry and an HMAC over owner, file and expiry, so the page's
// playback engine can fetch them without headers.
std::string stream_url(const ServerKey& key, std::int64_t user_id, const std::string& file_id,
                       std::int64_t expires_at_s);
bool stream_signature_valid(const ServerKey& key, std::int64_t user_id, const std::string& file_id,
                            const std::string& expires_text, const std::string& signature,
                            std::int64_t now_s);

} // namespace cloud
