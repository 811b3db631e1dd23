/*
 * Answers asset: requests with files the scope allows, whole or by byte range. handle reads what
 * it needs from the request, a worker runs prepare to resolve, open and measure the file, and the
 * answer is sent back on the main thread. A request without the reply header gets the bytes as a
 * stream. One with it must carry the run's key, and gets a short JSON text saying where in the
 * reply region the bytes were placed. Both ways share PreparedAsset, which owns the open
 * descriptor until the stream takes it or the asset is destroyed.
 */
#include "shell/asset_scheme.h"

#include "app/embedded_files.h"
#include "app/http_range.h"
#include "app/ipc_request.h"
#include "shell/main_thread.h"
#include "shell/range_stream.h"
#include "shell/scheme_response.h"
#include "support/bridge_names.h"
#include "support/command.h"
#include "support/text_checks.h"

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaro::shell {

namespace {

// An open file and how much of it to send, or a refusal.
struct PreparedAsset {
    int status = 200;
    std::string text; // the refusal's text
    // Owned while it is not negative; -1 means nothing is open or the descriptor has been handed
    // on.
    int fd = -1;
    RangeAnswer range;
    // Size of the whole file, not of the part to send.
    std::uint64_t total = 0;
    std::string content_type;

    PreparedAsset() = default;
    // A copy would hold the same descriptor and close it a second time.
    PreparedAsset(const PreparedAsset&) = delete;
    PreparedAsset& operator=(const PreparedAsset&) = delete;
    ~PreparedAsset() {
        if (fd >= 0)
            ::close(fd);
    }
    // Leaves -1 behind, so the destructor does not close a descriptor that now belongs to someone
    // else.
    int release_fd() { return std::exchange(fd, -1); }
};

std::vector<std::pair<std::string, std::string>> common_headers() {
    // The page has a different origin from this scheme, so without these headers its scripts could
    // neither read the response nor see the range headers on it.
    return {{"Access-Control-Allow-Origin", std::string(kPageOrigin)},
            {"Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges"},
            {"Accept-Ranges", "bytes"}};
}

// Runs on a worker, as it touches the disk. Failure is reported only through out.status and
// out.text; an early return may leave the file open in out, whose destructor closes it.
void prepare(const AssetScope& scope, const std::string& path,
             const std::optional<std::string>& range_header, PreparedAsset& out) {
    auto resolved = scope.resolve(path);
    if (auto* refusal = std::get_if<AssetRefusal>(&resolved)) {
        out.status = refusal->status;
        out.text = refusal->text;
        return;
    }
    const auto& file = std::get<std::filesystem::path>(resolved);
    out.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // fstat is skipped when the open failed, so errno belongs to whichever call went wrong.
    if (out.fd < 0 || ::fstat(out.fd, &info) != 0) {
        out.status = 404;
        out.text = "asset cannot be read: " + io_error_text(errno);
        return;
    }
    // Tested on the open descriptor and not on the path, so the answer holds for the very file
    // that will be read.
    if (!S_ISREG(info.st_mode)) { // replaced between the check and the open
        out.status = 404;
        out.text = "asset is not a file: " + lossy_utf8(file.string());
        return;
    }
    out.total = static_cast<std::uint64_t>(info.st_size);
    out.range = answer_range(range_header, out.total);
    out.status = out.range.status;
    out.content_type = content_type_for(file.string());
    if (out.status == 416)
        out.text = "requested range not satisfiable";
}

bool refused(const PreparedAsset& asset) {
    return asset.status != 200 && asset.status != 206;
}

void respond_refusal(WebKitURISchemeRequest* request, const PreparedAsset& asset) {
    ResponseHead head{asset.status, "text/plain; charset=utf-8", common_headers()};
    // Tells the page the range it could have asked for; answer_range has filled it in by then.
    if (asset.status == 416)
        head.headers.emplace_back("Content-Range", asset.range.content_range);
    finish_with_text(request, head, asset.text);
}

void respond(WebKitURISchemeRequest* request, PreparedAsset& asset) {
    if (refused(asset)) {
        respond_refusal(request, asset);
        return;
    }
    ResponseHead head{asset.status, "", common_headers()};
    head.content_type = asset.content_type;
    head.headers.emplace_back("Content-Length", std::to_string(asset.range.length));
    if (asset.status == 206)
        head.headers.emplace_back("Content-Range", asset.range.content_range);
    // From here the stream has the descriptor. The asset may be destroyed as soon as this function
    // returns, while the stream is still being read.
    auto stream = file_range_stream(asset.release_fd(), asset.range.offset, asset.range.length);
    finish_with_stream(request, head, stream.get(), static_cast<gint64>(asset.range.length));
}

// Where the first bytes asked for lie in the reply region; the page asks again for the rest.
// A refusal is the scheme's own, so a read is refused exactly as a fetch would be.
void respond_in_region(WebKitURISchemeRequest* request, const PreparedAsset& asset,
                       const ReplyFill& fill) {
    if (refused(asset)) {
        respond_refusal(request, asset);
        return;
    }
    // The status is 200 even when the asset's is 206, because the body is a complete JSON text and
    // not a part of the file.
    ResponseHead head{200, "application/json", common_headers()};
    // The token names a place filled for this one request, so a cached answer would point at bytes
    // that may no longer be there.
    head.headers.emplace_back("Cache-Control", "no-store");
    switch (fill.outcome) {
    case ReplyFill::Outcome::placed:
        break;
    case ReplyFill::Outcome::full:
        finish_with_text(request, {503, "text/plain; charset=utf-8", head.headers},
                         "the reply region is full");
        return;
    case ReplyFill::Outcome::unattached:
        finish_with_text(request, {501, "text/plain; charset=utf-8", head.headers},
                         "no reply region is attached");
        return;
    case ReplyFill::Outcome::failed:
        finish_with_text(request, {404, "text/plain; charset=utf-8", head.headers}, fill.error);
        return;
    }
    // Nothing is placed for an empty range, so there is no token to give: the page gets null and
    // length 0.
    const bool empty = asset.range.length == 0;
    // The length is what was placed, which can be less than was asked for. Offset plus length is
    // where the next request starts, until it reaches the total.
    const Json answer = {
        {"token", empty ? Json(nullptr) : Json(reply_token_text(fill.place.token))},
        {"offset", asset.range.offset},
        {"length", empty ? 0 : fill.place.length},
        {"total", asset.total}};
    finish_with_text(request, head, answer.dump());
}

} // namespace

void AssetScheme::register_on(WebKitWebContext* context) {
    // The context keeps this raw pointer and is given no destroy callback, so the scheme must live
    // as long as requests can arrive.
    webkit_web_context_register_uri_scheme(
        context, "asset",
        [](WebKitURISchemeRequest* request, gpointer self) {
            static_cast<AssetScheme*>(self)->handle(request);
        },
        this, nullptr);
}

void AssetScheme::handle(WebKitURISchemeRequest* request) {
    // Keeps the request alive until the answer is sent. The workers only carry it along; it is
    // used on the main thread.
    auto pending = std::make_shared<MainThreadRef<WebKitURISchemeRequest>>(gobject_ref(request));
    std::string path = webkit_uri_scheme_request_get_path(request);
    auto range = request_header(request, "Range");
    // The header's presence alone chooses the way of replying; its value is not looked at.
    if (!request_header(request, kReplyHeader.data())) {
        workers_.post([this, pending, path = std::move(path), range = std::move(range)] {
            // Shared so that the asset, and with it the descriptor, lasts until the main thread
            // has answered.
            auto asset = std::make_shared<PreparedAsset>();
            prepare(scope_, path, range, *asset);
            post_to_main([pending, asset] { respond(pending->get(), *asset); });
        });
        return;
    }
    // Checked before any work is posted, so a request without the key opens no file and takes no
    // room in the region.
    if (!request_key_matches(request_header(request, kKeyHeader.data()), key_)) {
        finish_with_text(request, {403, "text/plain; charset=utf-8", common_headers()},
                         "request refused: it does not carry this run's key");
        return;
    }
    workers_.post([this, pending, path = std::move(path), range = std::move(range)] {
        auto asset = std::make_shared<PreparedAsset>();
        prepare(scope_, path, range, *asset);
        auto fill = std::make_shared<ReplyFill>();
        // An empty range skips the region and is marked as placed, which leads respond_in_region
        // to its empty answer. For a refusal the outcome does not matter, since that is answered
        // first.
        if (!refused(*asset) && asset->range.length > 0)
            *fill = replies_.fill(asset->fd, asset->range.offset, asset->range.length);
        else
            fill->outcome = ReplyFill::Outcome::placed;
        post_to_main([pending, asset, fill] { respond_in_region(pending->get(), *asset, *fill); });
    });
}

} // namespace lumaro::shell
