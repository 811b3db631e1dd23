/*
 * Stores audio files per account and serves them back, whole or by byte range. An upload takes two
 * steps: the first checks the declared name, size, type and hash and records a pending row, the
 * second streams the bytes into a temporary file, compares them with that row, renames the file
 * into place and marks the row ready. Downloads are opened by a session, a signed link or a server
 * setting. Rows live in storage and bytes under the account's directory, so the order in which the
 * two change matters throughout.
 */
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <unistd.h>

#include "byte_range.h"
#include "crypto.h"
#include "handlers.h"
#include "json_body.h"
#include "private_files.h"
#include "reply_rest.h"
#include "storage_full.h"
#include "stream_signature.h"
#include "text_rules.h"
#include "tokens.h"

namespace cloud {

namespace {

// Counted in UTF-16 units, so a character outside the basic plane, such as an emoji, uses two of
// the 255.
constexpr std::size_t kMaxFileNameUnits = 255;
constexpr std::size_t kStreamChunk = 64 * 1024;

Reply file_check_failed() {
    return bad_request("文件校验失败", 40041);
}

// Upload, streaming and removal all build their paths here; a change to the layout must also move
// the files already stored.
std::filesystem::path user_files(const AppContext& app, std::int64_t user_id) {
    return app.files_dir / std::to_string(user_id);
}

// Leaves out the owner, kind and status, so it can be built from a row read before its status
// changed.
Json file_json(const StoredFile& f) {
    return Json{{"id", f.id},     {"file_name", f.file_name},
                {"size", f.size}, {"mime_type", f.mime_type},
                {"hash", f.hash}, {"created_at", f.created_at_ms}};
}

// Checks run from malformed (400) through too large (413) to wrong type (415), then known content,
// then quota. Only a request that passes them all creates a row.
Reply prepare(AppContext& app, const httplib::Request& req, const SessionAuth& s) {
    // Must match the whole text. Upper-case digits are refused, because receive_upload later
    // compares the hash as plain text.
    static const std::regex kHash("[0-9a-f]{64}");
    static const std::regex kMime("audio/[a-z0-9.+-]{1,60}");
    const auto body = parse_object_body(req.body);
    if (!body) {
        return bad_request();
    }
    const auto name = text_member(*body, "file_name");
    const auto hash = text_member(*body, "hash");
    const auto mime = text_member(*body, "mime_type");
    const auto kind = text_member(*body, "kind", "audio");
    const Json size = body->value("size", Json());
    if (!name || !hash || !mime || !kind || !std::regex_match(*hash, kHash) ||
        !size.is_number_integer() || utf16_length(*name) > kMaxFileNameUnits) {
        return bad_request();
    }
    // Read only after the integer check above, so a missing size, a string or a fraction has
    // already been refused.
    const std::int64_t bytes = size.get<std::int64_t>();
    if (bytes <= 0) {
        return bad_request();
    }
    if (bytes > app.settings.max_upload_bytes) {
        return Reply::fail(413, 41300, "文件过大");
    }
    if (*kind != "audio" || !std::regex_match(*mime, kMime)) {
        return Reply::fail(415, 41500, "仅支持音频文件");
    }
    // Same content is only ever matched within one account.
    if (const auto existing = app.storage.ready_file_by_hash(s.user_id, *hash)) {
        return Reply::ok(Json{{"file", {{"id", existing->id}}}, {"upload_url", ""}});
    }
    const auto user = app.storage.user(s.user_id);
    // This runs after the search for known content, so a full account can still be pointed to a
    // file it already has. With 90 of 100 bytes used, a 10-byte file passes and an 11-byte file
    // does not.
    if (!user || user->used_bytes + bytes > user->quota_bytes) {
        return Reply::fail(413, 41301, "云空间不足");
    }
    StoredFile f;
    f.user_id = s.user_id;
    f.id = "f_" + random_hex_id();
    f.file_name = *name;
    f.hash = *hash;
    f.size = bytes;
    f.mime_type = *mime;
    f.kind = *kind;
    f.created_at_ms = app.clock.now_ms();
    app.storage.add_pending_file(f);
    return Reply::ok(
        Json{{"file", {{"id", f.id}}}, {"upload_url", "/v1/files/" + f.id + "/upload"}});
}

// Owns a temporary upload file and removes it unless it was moved into place.
class PartialUpload {
  public:
    // O_EXCL makes the open fail if the name exists, so two uploads can never share a temporary
    // file. Mode 0600 keeps it readable by the owner alone. Callers must check is_open before
    // writing.
    explicit PartialUpload(std::filesystem::path path)
        : path_(std::move(path)),
          fd_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)) {}
    ~PartialUpload() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!kept_) {
            ::unlink(path_.c_str());
        }
    }
    PartialUpload(const PartialUpload&) = delete;
    PartialUpload& operator=(const PartialUpload&) = delete;

    bool is_open() const { return fd_ >= 0; }
    // Writes everything or fails. A short write goes on from where it stopped: if 60 of 100 bytes
    // are taken, the next round offers the other 40.
    bool write(const char* data, std::size_t length) {
        while (length > 0) {
            const ssize_t n = ::write(fd_, data, length);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // A write that returns 0 sets no errno, so it is reported as a full disk.
                error_ = n < 0 ? errno : ENOSPC;
                return false;
            }
            data += n;
            length -= static_cast<std::size_t>(n);
        }
        return true;
    }
    // errno of the write that failed.
    int error() const { return error_; }
    // Flushes before renaming, so bytes whose flush failed never get the final name. Call it once,
    // after the last write; the descriptor is given up whatever the result.
    bool finish_as(const std::filesystem::path& target) {
        const bool ok = ::fsync(fd_) == 0 && ::close(fd_) == 0;
        error_ = ok ? 0 : errno;
        fd_ = -1;
        kept_ = ok && ::rename(path_.c_str(), target.c_str()) == 0;
        return kept_;
    }

  private:
    std::filesystem::path path_;
    int fd_;
    bool kept_ = false;
    int error_ = 0;
};

// Every return before finish_as succeeds leaves the removal of the temporary file to the
// destructor of part. After that the bytes have their final name, and the code below must remove
// them itself.
Reply receive_upload(AppContext& app, const httplib::Request& req,
                     const httplib::ContentReader& reader, const SessionAuth& s) {
    const std::string id = req.matches[1];
    const auto file = app.storage.file(s.user_id, id);
    if (!file || file->status != "pending") {
        return not_found();
    }
    const auto dir = user_files(app, s.user_id);
    std::string error;
    if (!make_private_dir(dir, error)) {
        return internal_error();
    }
    // The temporary file sits in the target's own directory, so the rename stays within one
    // filesystem and replaces the name in one step. The random suffix keeps parallel uploads of
    // one id apart.
    PartialUpload part(dir / (id + ".part-" + random_hex_id()));
    if (!part.is_open()) {
        return write_failed(errno, "cannot open an upload file", internal_error());
    }
    Sha256Stream hash;
    std::int64_t received = 0;
    bool write_broke = false;
    const bool complete = reader([&](const char* data, std::size_t length) {
        received += static_cast<std::int64_t>(length);
        // Stops at the first chunk that passes the declared size. With 100 declared, chunks of 60
        // and 50 bring the count to 110, and the second is neither hashed nor written.
        if (received > file->size) {
            return false;
        }
        // Once the disk refuses, the rest of the declared size is still read and dropped: a
        // reply sent over unread bytes is lost to the connection's reset.
        if (write_broke) {
            return true;
        }
        hash.update(std::string_view(data, length));
        write_broke = !part.write(data, length);
        return true;
    });
    // Tested before size and hash: after a failed write the rest was not hashed, so the check
    // below would blame the client for a disk error.
    if (write_broke) {
        return write_failed(part.error(), "cannot write an upload", internal_error());
    }
    // A cut-off, short or altered body ends here, and the row is not marked ready.
    if (!complete || received != file->size || hash.hex_digest() != file->hash) {
        return file_check_failed();
    }
    if (!part.finish_as(dir / id)) {
        return write_failed(part.error(), "cannot keep an upload", internal_error());
    }
    // The row becomes ready only once the bytes are in place, so a ready row does not point to a
    // file still being written.
    switch (app.storage.mark_file_ready(s.user_id, id)) {
    case ReadyOutcome::Ready:
        return Reply::ok(Json{{"file", file_json(*file)}});
    // The check in prepare can be out of date by now, as other uploads may have finished since.
    case ReadyOutcome::OverQuota: {
        std::error_code ec;
        std::filesystem::remove(dir / id, ec);
        return Reply::fail(413, 41301, "云空间不足");
    }
    case ReadyOutcome::Gone: {
        // The reset that removed the row may have looked for the bytes before they landed.
        std::error_code ec;
        std::filesystem::remove(dir / id, ec);
        break;
    }
    // The bytes stay, because another upload of this id may have finished first; both passed the
    // same hash check, so the content is the same.
    case ReadyOutcome::NotPending:
        break;
    }
    return not_found();
}

Reply stream(AppContext& app, const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    // This route takes any text without a slash, so the id is checked before it is looked up or
    // joined to a path.
    const auto file = is_safe_id(id) ? app.storage.file_by_id(id) : std::nullopt;
    bool allowed = false;
    if (file) {
        const auto session = authenticate(app, req.get_header_value("Authorization"));
        // The signature is checked against the owner's id, the file id and the current time, so it
        // needs no session.
        allowed = app.settings.public_streams || (session && session->user_id == file->user_id) ||
                  stream_signature_valid(app.key, file->user_id, id, req.get_param_value("exp"),
                                         req.get_param_value("sig"), app.clock.now_s());
    }
    if (!allowed) {
        // The same answer for a missing file and a bad signature: ids cannot be probed.
        return Reply::fail(403, 40300, "无权访问");
    }
    const auto path = user_files(app, file->user_id) / id;
    // Shared because the provider below is kept and called after this function returns, and a
    // stream cannot be copied with it.
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    // A row whose upload has not finished has no bytes under this name, so it ends here too.
    if (!in->is_open()) {
        return not_found();
    }
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("Cache-Control", "private, max-age=3600");
    const ByteRange range = req.has_header("Range")
                                ? resolve_byte_range(req.get_header_value("Range"), file->size)
                                : ByteRange{};
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        res.set_header("Content-Range", content_range(range, file->size));
        return Reply::fail(416, 41600, "请求范围不合法");
    }
    std::int64_t first = 0;
    std::int64_t length = file->size;
    res.status = 200;
    if (range.kind == ByteRange::Kind::Part) {
        first = range.first;
        // Both ends are inclusive: bytes 100 to 199 give a length of 100.
        length = range.last - range.first + 1;
        res.status = 206;
        res.set_header("Content-Range", content_range(range, file->size));
    }
    // A client that stops reading is served the rest by the event loop, straight from the file.
    body_is_file(path, first, length);
    res.set_content_provider(
        static_cast<std::size_t>(length), file->mime_type,
        [in, first](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Here length is what remains to be sent. Each call hands over at most 64 KiB and is
            // repeated with a higher offset, so 150 KiB go out as 64, 64 and 22.
            std::vector<char> buffer(std::min(length, kStreamChunk));
            if (body_left_to_loop()) {
                return sink.write(buffer.data(), buffer.size());
            }
            // The offset counts from the start of the reply, not of the file: with first at 1000,
            // offset 65536 reads from 66536.
            in->seekg(static_cast<std::streamoff>(first) + static_cast<std::streamoff>(offset));
            in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const std::streamsize got = in->gcount();
            // Reading nothing means the file is shorter than its row says; returning false ends
            // the transfer.
            return got > 0 && sink.write(buffer.data(), static_cast<std::size_t>(got));
        });
    return Reply::already_written();
}

Reply file_url(AppContext& app, const httplib::Request& req, const SessionAuth& s) {
    const std::string id = req.matches[1];
    const auto file = app.storage.file(s.user_id, id);
    if (!file || file->status != "ready") {
        return not_found();
    }
    // An absolute time in seconds from the same clock that stream checks against: at 1000 with a
    // lifetime of 600, the link carries 1600.
    const std::int64_t expires = app.clock.now_s() + app.settings.stream_url_ttl_s;
    return Reply::ok(Json{{"url", stream_url(app.key, s.user_id, id, expires)}});
}

Reply remove_file(AppContext& app, const httplib::Request& req, const SessionAuth& s) {
    const std::string id = req.matches[1];
    // The row goes first, so a failure to remove the bytes leaves an unlisted file rather than a
    // listed one without content. That failure is ignored.
    const auto removed = app.storage.delete_file(s.user_id, id);
    if (!removed) {
        return not_found();
    }
    std::error_code ec;
    std::filesystem::remove(user_files(app, s.user_id) / id, ec);
    return Reply::ok();
}

} // namespace

void add_file_routes(Router& router, AppContext& app) {
    router.signed_in(Method::Post, "/v1/files/prepare",
                     [&app](const httplib::Request& req, httplib::Response&, const SessionAuth& s) {
                         return prepare(app, req, s);
                     });
    // The handler gets a reader instead of a finished body, so the upload is hashed and written
    // chunk by chunk. The id pattern allows no dot or slash, which keeps the paths built from it
    // inside the account's directory.
    router.signed_in_stream(
        Method::Post, R"(/v1/files/([A-Za-z0-9_-]{1,64})/upload)",
        [&app](const httplib::Request& req, const httplib::ContentReader& r, const SessionAuth& s) {
            return receive_upload(app, req, r, s);
        });
    router.signed_in(Method::Get, R"(/v1/files/([A-Za-z0-9_-]{1,64})/url)",
                     [&app](const httplib::Request& req, httplib::Response&, const SessionAuth& s) {
                         return file_url(app, req, s);
                     });
    // Registered as open because stream decides on access itself.
    router.open(Method::Get, R"(/v1/files/stream/([^/]+))",
                [&app](const httplib::Request& req, httplib::Response& res) {
                    return stream(app, req, res);
                });
    router.signed_in(Method::Get, "/v1/files",
                     [&app](const httplib::Request&, httplib::Response&, const SessionAuth& s) {
                         Json list = Json::array();
                         for (const StoredFile& f : app.storage.ready_files(s.user_id)) {
                             list.push_back(file_json(f));
                         }
                         return Reply::ok(list);
                     });
    router.signed_in(Method::Get, "/v1/files/usage",
                     [&app](const httplib::Request&, httplib::Response&, const SessionAuth& s) {
                         // If the user row is gone, both numbers are reported as 0.
                         const auto user = app.storage.user(s.user_id);
                         return Reply::ok(Json{{"used_bytes", user ? user->used_bytes : 0},
                                               {"quota_bytes", user ? user->quota_bytes : 0}});
                     });
    router.signed_in(Method::Delete, R"(/v1/files/([A-Za-z0-9_-]{1,64}))",
                     [&app](const httplib::Request& req, httplib::Response&, const SessionAuth& s) {
                         return remove_file(app, req, s);
                     });
}

} // namespace cloud
