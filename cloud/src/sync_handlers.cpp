/*
 * Turns the sync HTTP requests into storage calls and the results into JSON replies.
 * `add_sync_routes` binds each path to signed-in access, so a handler takes the account from its
 * session and not from anything the request says. Push and pull exchange operations by cursor, the
 * archive handlers keep one account's data as a JSON file whose name the storage remembers, and
 * reset empties the cloud side. Files and storage are changed in a set order: a file is written
 * before the storage names it, and removed after the storage has let go of it.
 */
#include <charconv>

#include "crypto.h"
#include "handlers.h"
#include "json_body.h"
#include "private_files.h"

namespace cloud {

namespace {

constexpr int kDefaultPullLimit = 200;
constexpr int kMaxPullLimit = 500;

Reply sync_params_invalid() {
    return bad_request("同步参数不合法", 40003);
}

// An absent parameter gives `fallback`, while one that is present must be a whole decimal integer
// that fits 64 bits. "", "12x", " 5" and "+5" give nullopt, so callers can tell a bad value from a
// missing one.
std::optional<std::int64_t> query_integer(const httplib::Request& req, const char* name,
                                          std::int64_t fallback) {
    if (!req.has_param(name)) {
        return fallback;
    }
    const std::string text = req.get_param_value(name);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // `from_chars` reads "12x" as 12 without an error, so the end pointer has to be compared as
    // well.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

Reply push(AppContext& app, const httplib::Request& req, const SessionAuth& s) {
    const auto body = parse_object_body(req.body);
    if (!body || !body->contains("ops") || !body->at("ops").is_array()) {
        return sync_params_invalid();
    }
    // A malformed element does not fail the batch: it becomes an op with `valid` false and goes to
    // the storage with the others, in the order sent.
    std::vector<PushOp> ops;
    ops.reserve(body->at("ops").size());
    for (const Json& raw : body->at("ops")) {
        ops.push_back(read_push_op(raw));
    }
    // The device's cursor tells what it has applied; without one it has applied nothing.
    const Json cursor = body->value("cursor", Json());
    // A fractional, textual, negative or missing cursor becomes 0, the claim of having applied
    // nothing.
    const std::int64_t device_cursor = cursor.is_number_integer() && cursor.get<std::int64_t>() > 0
                                           ? cursor.get<std::int64_t>()
                                           : 0;
    const PushOutcome out =
        app.storage.push(s.user_id, s.session_id, ops, device_cursor, app.clock.now_ms());
    return Reply::ok(Json{{"applied", out.applied}, {"conflicts", out.conflicts}});
}

Reply pull(AppContext& app, const httplib::Request& req, const SessionAuth& s) {
    const auto cursor = query_integer(req, "cursor", 0);
    const auto limit = query_integer(req, "limit", kDefaultPullLimit);
    // A cursor outside 0 to `kMaxSyncNumber` is refused, but a limit that parses is only clamped
    // below: 0 becomes 1 and 9999 becomes 500.
    if (!cursor || !limit || *cursor < 0 || *cursor > kMaxSyncNumber) {
        return sync_params_invalid();
    }
    // Clamping happens in 64 bits before the cast, so a huge limit cannot wrap when narrowed to
    // int.
    const int clamped = static_cast<int>(std::clamp<std::int64_t>(*limit, 1, kMaxPullLimit));
    const PullPage page = app.storage.pull(s.user_id, s.session_id, *cursor, clamped);
    return Reply::ok(
        Json{{"ops", page.ops}, {"next_cursor", page.next_cursor}, {"has_more", page.has_more}});
}

std::filesystem::path archive_dir(const AppContext& app, std::int64_t user_id) {
    return app.archives_dir / std::to_string(user_id);
}

// Builds the whole archive in memory, writes it under a new name, records it, then drops the one
// it replaces.
Reply create_archive(AppContext& app, const SessionAuth& s) {
    const AccountData data = app.storage.account_data(s.user_id);
    const std::int64_t now = app.clock.now_ms();
    const Json archive = {{"format", "cloud-archive"}, {"format_version", 1},
                          {"created_at", now},         {"user_id", s.user_id},
                          {"counts", data.counts},     {"data", data.records},
                          {"files", data.files}};
    // With `replace`, text that is not valid UTF-8 gets substitute characters; the default handler
    // would throw and the archive would not be made.
    const std::string bytes = archive.dump(-1, ' ', false, Json::error_handler_t::replace);
    const auto dir = archive_dir(app, s.user_id);
    // A random name keeps the new file from overwriting the current archive, which stays the
    // recorded one until the save below.
    const std::string name = "archive-" + random_hex_id() + ".json";
    std::string error;
    // Leaving here, before the storage is touched, keeps the earlier archive's record and file in
    // place when the disk write fails.
    if (!make_private_dir(dir, error) || !write_private_file(dir / name, bytes, error)) {
        return Reply::fail(500, 50000, "打包失败，请稍后重试");
    }
    // Looked up before the save; afterwards the lookup could name the new file, and the removal
    // below would delete it.
    const auto previous = app.storage.archive(s.user_id);
    app.storage.save_archive(
        s.user_id, ArchiveInfo{name, static_cast<std::int64_t>(bytes.size()), now}, data.counts);
    if (previous) {
        // The error code overload does not throw for a file that cannot be removed, so the request
        // still succeeds.
        std::error_code ec;
        std::filesystem::remove(dir / previous->file, ec);
    }
    return Reply::ok(Json{{"counts", data.counts}, {"size", bytes.size()}});
}

// Having no archive is an ordinary answer here, a success without data, whereas the download
// replies with not found.
Reply archive_info(AppContext& app, const SessionAuth& s) {
    const auto info = app.storage.archive(s.user_id);
    if (!info) {
        return Reply::ok();
    }
    return Reply::ok(Json{{"uploaded_at", info->uploaded_at_ms}, {"size", info->size}});
}

// A missing record and a recorded file that cannot be read end in the same not-found reply. On
// success the body goes straight into `res`, and the random stored name is replaced by a plain one
// for the browser.
Reply download_archive(AppContext& app, const SessionAuth& s, httplib::Response& res) {
    const auto info = app.storage.archive(s.user_id);
    const auto bytes =
        info ? read_whole_file(archive_dir(app, s.user_id) / info->file) : std::nullopt;
    if (!bytes) {
        return not_found("暂无数据快照");
    }
    res.status = 200;
    res.set_header("Content-Disposition", "attachment; filename=\"archive.json\"");
    res.set_header("Cache-Control", "no-store");
    res.set_content(*bytes, "application/json");
    return Reply::already_written();
}

// The storage is reset first and reports which files it let go of; only then are they removed from
// disk. `ec` is never read, so one file that is already gone does not stop the loop, and the
// counts in the reply come from the storage's outcome, not from successful removals.
Reply reset(AppContext& app, const SessionAuth& s) {
    const ResetOutcome out = app.storage.reset_cloud(s.user_id, s.session_id);
    std::error_code ec;
    for (const StoredFile& f : out.files) {
        std::filesystem::remove(app.files_dir / std::to_string(s.user_id) / f.id, ec);
    }
    if (out.archive) {
        std::filesystem::remove(archive_dir(app, s.user_id) / out.archive->file, ec);
    }
    return Reply::ok(Json{{"deleted", out.deleted},
                          {"files_deleted", out.files.size()},
                          {"archives_deleted", out.archive ? 1 : 0}});
}

} // namespace

// The handlers capture `app` by reference, so it has to outlive the router.
void add_sync_routes(Router& router, AppContext& app) {
    router.signed_in(Method::Post, "/v1/sync/push",
                     [&app](const httplib::Request& req, httplib::Response&, const SessionAuth& s) {
                         return push(app, req, s);
                     });
    router.signed_in(Method::Get, "/v1/sync/pull",
                     [&app](const httplib::Request& req, httplib::Response&, const SessionAuth& s) {
                         return pull(app, req, s);
                     });
    router.signed_in(Method::Get, "/v1/sync/snapshot",
                     [&app](const httplib::Request&, httplib::Response&, const SessionAuth& s) {
                         return Reply::ok(app.storage.snapshot(s.user_id));
                     });
    router.signed_in(Method::Post, "/v1/sync/archive",
                     [&app](const httplib::Request&, httplib::Response&, const SessionAuth& s) {
                         return create_archive(app, s);
                     });
    router.signed_in(Method::Get, "/v1/sync/archive",
                     [&app](const httplib::Request&, httplib::Response&, const SessionAuth& s) {
                         return archive_info(app, s);
                     });
    router.signed_in(Method::Get, "/v1/sync/archive/download",
                     [&app](const httplib::Request&, httplib::Response& res, const SessionAuth& s) {
                         return download_archive(app, s, res);
                     });
    router.signed_in(Method::Post, "/v1/sync/cloud/reset",
                     [&app](const httplib::Request&, httplib::Response&, const SessionAuth& s) {
                         return reset(app, s);
                     });
}

} // namespace cloud
