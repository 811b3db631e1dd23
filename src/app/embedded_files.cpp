/*
 * Finds, decompresses and labels the files carried in the program. A request path is resolved to a
 * table key, the key leads to a Brotli payload, and the decompressed bytes are copied into the
 * answer with a content type taken from the key, not from the request. Decompressed payloads stay
 * in a cache guarded by a mutex, which `serve` and `read` fill and `serve_ready` only consults.
 * The entries and the blob are spans, so their storage must outlive the table.
 */
#include "app/embedded_files.h"

#include "support/percent_encoding.h"

#include <algorithm>
#include <array>
#include <brotli/decode.h>
#include <cctype>
#include <utility>

namespace lumaro {

namespace {

// A dot before the last slash belongs to a directory: "/a.b/c" has no extension, while "/x.CSS"
// gives "css".
std::string lower_extension(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string ext(path.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

} // namespace

std::string content_type_for(std::string_view path) {
    static const std::array<std::pair<std::string_view, std::string_view>, 24> types = {{
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"wasm", "application/wasm"},
        {"wav", "audio/wav"},
        {"mp3", "audio/mpeg"},
        {"flac", "audio/flac"},
        {"ogg", "audio/ogg"},
        {"m4a", "audio/mp4"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"txt", "text/plain; charset=utf-8"},
        {"onnx", "application/octet-stream"},
    }};
    const std::string ext = lower_extension(path);
    for (const auto& [e, type] : types)
        if (e == ext)
            return std::string(type);
    return "application/octet-stream";
}

const EmbeddedEntry* EmbeddedFileTable::find(std::string_view key) const {
    for (const auto& e : entries_)
        if (e.path == key)
            return &e;
    return nullptr;
}

// Returns null when the payload lies outside the blob or does not decode to exactly `raw_size`
// bytes. Failures are not cached, so each later request tries again.
std::shared_ptr<const Bytes> EmbeddedFileTable::decompressed(const EmbeddedEntry& e) const {
    {
        std::lock_guard lock(cache_mutex_);
        if (auto it = cache_.find(e.offset); it != cache_.end())
            return it->second;
    }
    if (e.offset + e.size > blob_.size())
        return nullptr;
    // Decompressed outside the lock, so that files asked for together decompress together.
    auto out = std::make_shared<Bytes>(e.raw_size);
    // Passed in as the room available and set by the decoder to the bytes written, hence the
    // comparison afterwards.
    size_t decoded = out->size();
    if (BrotliDecoderDecompress(e.size, blob_.data() + e.offset, &decoded, out->data()) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != e.raw_size)
        return nullptr;
    std::lock_guard lock(cache_mutex_);
    // Two threads may have decompressed the same payload; the first to insert wins, and the other
    // drops its copy and returns the stored one.
    return cache_.try_emplace(e.offset, std::move(out)).first->second;
}

std::optional<Bytes> EmbeddedFileTable::read(std::string_view key) const {
    const EmbeddedEntry* e = find(key);
    if (e == nullptr)
        return std::nullopt;
    auto bytes = decompressed(*e);
    if (!bytes)
        return std::nullopt;
    return *bytes;
}

std::optional<std::string> EmbeddedFileTable::resolve(std::string_view request_path) const {
    // Cut before decoding, so that an encoded "?" or "#" remains part of the file name.
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    auto decoded = percent_decode(path);
    std::string key = decoded ? *decoded : std::string(path);
    if (key.empty() || key[0] != '/')
        key.insert(key.begin(), '/');
    // For "/" the first three candidates are "/", "/.html" and "//index.html", so the page is
    // normally found by the last one. That one also answers unknown paths, so a missing script
    // yields the page rather than nothing.
    for (std::string candidate :
         {key, key + ".html", key + "/index.html", std::string("/index.html")})
        if (find(candidate) != nullptr)
            return candidate;
    return std::nullopt;
}

std::optional<ServedFile> EmbeddedFileTable::serve(std::string_view request_path) const {
    auto key = resolve(request_path);
    if (!key)
        return std::nullopt;
    auto body = read(*key);
    if (!body)
        return std::nullopt;
    return ServedFile{*key, content_type_for(*key), std::move(*body)};
}

std::optional<ServedFile> EmbeddedFileTable::serve_ready(std::string_view request_path) const {
    auto key = resolve(request_path);
    if (!key)
        return std::nullopt;
    std::shared_ptr<const Bytes> bytes;
    {
        std::lock_guard lock(cache_mutex_);
        // The pointer is not null: `resolve` returns only keys that `find` has just accepted, and
        // the entries do not change.
        auto it = cache_.find(find(*key)->offset);
        if (it == cache_.end())
            return std::nullopt;
        // Taking a share of the bytes lets the large copy below happen outside the lock.
        bytes = it->second;
    }
    return ServedFile{*key, content_type_for(*key), *bytes};
}

} // namespace lumaro
