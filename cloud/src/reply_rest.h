#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace cloud {

// The part of a reply the event loop sends once the worker is done, so that a client that does
// not read holds no worker: bytes the socket would not take yet, then a stretch of a file.
struct ReplyRest {
    std::string bytes;
    std::filesystem::path file;
    std::int64_t file_offset = 0;
    std::int64_t file_length = 0;
    bool empty() const { return bytes.empty() && file_length == 0; }
};

// For a handler on a worker: the reply's body is this stretch of a file, so what the client does
// not take at once can be left to the event loop. Nothing outside a request being served.
void body_is_file(const std::filesystem::path& file, std::int64_t offset, std::int64_t length);
// Whether the rest of the body is left to the event loop: its bytes need not be produced.
bool body_left_to_loop();

} // namespace cloud
