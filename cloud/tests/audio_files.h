#pragma once

#include <string>

#include "hashing.h"
#include "test_server.h"

namespace cloud_test {

// The body of a prepare request that announces `bytes` as an audio file.
inline Json prepare_body(const std::string& bytes, const std::string& name = "a.mp3") {
    return Json{{"file_name", name},
                {"hash", sha256_hex(bytes)},
                {"size", bytes.size()},
                {"mime_type", "audio/mpeg"},
                {"kind", "audio"}};
}

} // namespace cloud_test
