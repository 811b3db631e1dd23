/*
 * Serves the member's profile, avatar and branding, and the public images behind them. Handlers
 * check their input in full, write through storage, then read the record back so that the reply
 * shows what was stored. Uploads share one path that checks and saves the image under a new name;
 * storage then switches to that name and the file it gives back is removed. Serving an image
 * writes the response directly instead of an envelope.
 */
#include <cerrno>

#include <fstream>

#include "handlers.h"
#include "image_sniff.h"
#include "json_body.h"
#include "profile_view.h"
#include "storage_full.h"
#include "text_rules.h"

namespace cloud {

namespace {

// Lengths are compared in UTF-16 units, so a character outside the basic plane, such as most
// emoji, takes two of the 20.
constexpr std::size_t kNicknameMax = 20;
constexpr std::size_t kBrandNameMax = 20;
constexpr std::size_t kTaglineMax = 40;

// The account may be gone although the token was accepted; that is answered as an expired session.
Reply current_profile(AppContext& app, std::int64_t user_id) {
    const auto user = app.storage.user(user_id);
    return user ? Reply::ok(profile_json(*user)) : session_expired();
}

Reply update_profile(AppContext& app, const httplib::Request& req, const SessionAuth& s) {
    const auto body = parse_object_body(req.body);
    const auto raw = body ? text_member(*body, "nickname") : std::nullopt;
    // A bad body or a missing nickname becomes an empty string here, so it gets the same reply as
    // a blank one. Trimming comes before measuring, so outer spaces do not use up the limit.
    const std::string nickname = raw ? trim(*raw) : std::string();
    const std::size_t length = utf16_length(nickname);
    if (length == 0 || length == std::string::npos || length > kNicknameMax) {
        return bad_request("昵称需 1-20 个字", 40010);
    }
    app.storage.set_nickname(s.user_id, nickname);
    return current_profile(app, s.user_id);
}

// Checks and stores an uploaded image; on success returns its new media name.
std::optional<std::string> accept_image(AppContext& app, const std::string& bytes,
                                        const std::string& too_large, Reply& error) {
    // Every empty result leaves its reply in `error`, which callers return as it is. The size test
    // comes first, so an oversized body is never sniffed or written; exactly the limit still
    // passes.
    if (static_cast<std::int64_t>(bytes.size()) > app.settings.max_image_bytes) {
        error = Reply::fail(413, 41300, too_large);
        return std::nullopt;
    }
    // The type comes from the bytes and not from the request's headers. Its extension goes into
    // the file name, from which serve_media later derives the content type.
    const auto type = sniff_image(bytes);
    if (!type) {
        error = Reply::fail(415, 41500, "仅支持 JPG/PNG/WebP 格式");
        return std::nullopt;
    }
    std::string write_error;
    auto name = app.media.save(bytes, type->extension, write_error);
    if (!name) {
        // errno still tells why the write failed, because write_private_file puts it back after
        // its cleanup; a call added between save and here could overwrite it.
        error = write_failed(errno, write_error, internal_error());
    }
    return name;
}

Reply upload_avatar(AppContext& app, const httplib::Request& req, const SessionAuth& s) {
    Reply error;
    const auto name = accept_image(app, req.body, "头像不能超过 2MB", error);
    if (!name) {
        return error;
    }
    // Order matters: the new file is on disk before storage names it, and the file named by
    // replace_avatar's result is deleted only after the switch.
    app.media.remove(app.storage.replace_avatar(s.user_id, *name));
    return current_profile(app, s.user_id);
}

Reply update_branding(AppContext& app, const httplib::Request& req, const SessionAuth& s) {
    const auto body = parse_object_body(req.body);
    if (!body) {
        return bad_request();
    }
    const auto name = text_member(*body, "name");
    const auto tagline = text_member(*body, "tagline_en");
    // A missing logo_clear counts as false, leaving the logo alone.
    const auto clear = bool_member(*body, "logo_clear", false);
    if (!name || !tagline || !clear) {
        return bad_request();
    }
    const std::string clean_name = trim(*name);
    const std::string clean_tagline = trim(*tagline);
    // Unlike a nickname, the name and the tagline may be empty; only the upper bounds and the npos
    // result refuse them.
    const std::size_t name_length = utf16_length(clean_name);
    if (name_length == std::string::npos || name_length > kBrandNameMax) {
        return bad_request("软件名称最多 20 字");
    }
    const std::size_t tagline_length = utf16_length(clean_tagline);
    if (tagline_length == std::string::npos || tagline_length > kTaglineMax) {
        return bad_request("英文标语最多 40 字");
    }
    // Both texts have passed by now, so a refused request changes neither the record nor the logo
    // file.
    app.media.remove(app.storage.update_branding(s.user_id, clean_name, clean_tagline, *clear));
    return Reply::ok(branding_json(app.storage.branding(s.user_id)));
}

Reply upload_logo(AppContext& app, const httplib::Request& req, const SessionAuth& s) {
    Reply error;
    const auto name = accept_image(app, req.body, "Logo 不能超过 2MB", error);
    if (!name) {
        return error;
    }
    app.media.remove(app.storage.replace_logo(s.user_id, *name));
    return Reply::ok(branding_json(app.storage.branding(s.user_id)));
}

// Public (an <img> sends no token) but unguessable; always served as the stored image type.
Reply serve_media(AppContext& app, const httplib::Request& req, httplib::Response& res) {
    // The route's one capture group: a single path segment, without slashes.
    const std::string name = req.matches[1];
    const auto type = media_name_type(name);
    const auto path = app.media.path_of(name);
    if (!type || !path) {
        return not_found();
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in.is_open()) {
        // A well-formed name without a readable file gets the same 404 as a malformed one.
        return not_found();
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.status = 200;
    res.set_header("Content-Security-Policy", "default-src 'none'");
    // Caching for a year (31536000 seconds is 365 days) works because a new upload gets a new
    // random name, so an address does not change its content. Reusing names would leave old images
    // in caches.
    res.set_header("Cache-Control", "public, max-age=31536000, immutable");
    res.set_content(bytes, type->mime_type.c_str());
    // Tells write_reply to leave the status, headers and body set above alone.
    return Reply::already_written();
}

} // namespace

void add_member_routes(Router& router, AppContext& app) {
    router.signed_in(Method::Get, "/v1/member/profile",
                     [&app](const httplib::Request&, httplib::Response&, const SessionAuth& s) {
                         return current_profile(app, s.user_id);
                     });
    router.signed_in(Method::Put, "/v1/member/profile",
                     [&app](const httplib::Request& req, httplib::Response&, const SessionAuth& s) {
                         return update_profile(app, req, s);
                     });
    router.signed_in(Method::Put, "/v1/member/avatar",
                     [&app](const httplib::Request& req, httplib::Response&, const SessionAuth& s) {
                         return upload_avatar(app, req, s);
                     });
    router.signed_in(Method::Get, "/v1/member/branding",
                     [&app](const httplib::Request&, httplib::Response&, const SessionAuth& s) {
                         return Reply::ok(branding_json(app.storage.branding(s.user_id)));
                     });
    router.signed_in(Method::Put, "/v1/member/branding",
                     [&app](const httplib::Request& req, httplib::Response&, const SessionAuth& s) {
                         return update_branding(app, req, s);
                     });
    router.signed_in(Method::Put, "/v1/member/brand-logo",
                     [&app](const httplib::Request& req, httplib::Response&, const SessionAuth& s) {
                         return upload_logo(app, req, s);
                     });
    // Registered as open, so no session is looked up.
    router.open(Method::Get, R"(/v1/media/([^/]+))",
                [&app](const httplib::Request& req, httplib::Response& res) {
                    return serve_media(app, req, res);
                });
}

} // namespace cloud
