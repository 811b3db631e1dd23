#pragma once

#include "support/command.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumaro {

struct EmbeddedEntry {
    std::string_view path; // begins with "/", UTF-8
    std::uint64_t offset;  // into the blob of Brotli payloads
    std::uint64_t size;
    std::uint64_t raw_size;
};

struct ServedFile {
    std::string path; // the key that answered
    std::string content_type;
    Bytes body;
};

// The front end carried inside the program: Brotli payloads, two keys may share one. Each
// payload is decompressed once, on its first read, and kept for the later ones.
class EmbeddedFileTable {
  public:
    EmbeddedFileTable(std::span<const EmbeddedEntry> entries, std::span<const unsigned char> blob)
        : entries_(entries), blob_(blob) {}

    static const EmbeddedFileTable& builtin();

    std::size_t size() const { return entries_.size(); }
    // The decompressed file under exactly this key.
    std::optional<Bytes> read(std::string_view key) const;
    // A request path of the application origin (percent-encoded, query allowed): the key
    // itself, then with ".html", then with "/index.html", finally "/index.html".
    std::optional<ServedFile> serve(std::string_view request_path) const;
    // As `serve`, but only once the file is decompressed: a quick answer, never a slow one.
    std::optional<ServedFile> serve_ready(std::string_view request_path) const;

  private:
    const EmbeddedEntry* find(std::string_view key) const;
    std::optional<std::string> resolve(std::string_view request_path) const;
    std::shared_ptr<const Bytes> decompressed(const EmbeddedEntry& entry) const;

    std::span<const EmbeddedEntry> entries_;
    std::span<const unsigned char> blob_;
    // By payload offset, since keys may share a payload.
    mutable std::mutex cache_mutex_;
    mutable std::map<std::uint64_t, std::shared_ptr<const Bytes>> cache_;
};

// The content type that follows from a path's extension.
std::string content_type_for(std::string_view path);

} // namespace lumaro
