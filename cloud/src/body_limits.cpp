#include "body_limits.h"

#include <algorithm>
#include <regex>

namespace cloud {

namespace {

constexpr std::int64_t KiB = 1024;
// Sign-in bodies are a phone, a code, a token and a device name.
constexpr std::int64_t kSignInBytes = 8 * KiB;
// Settings, profile, branding, file metadata.
constexpr std::int64_t kFormBytes = 64 * KiB;
// Ten short crash items and a user agent.
constexpr std::int64_t kCrashReportBytes = 256 * KiB;
// The client sends the whole conversation; the service keeps only its end.
constexpr std::int64_t kScriptRequestBytes = 4 * 1024 * KiB;

} // namespace

BodyRule body_rule(const Settings& settings, const std::string& path) {
    static const std::regex kUpload(R"(/v1/files/[^/]+/upload)");
    if (path == "/v1/member/avatar" || path == "/v1/member/brand-logo") {
        // Slightly oversized images are read and refused by their handler with the precise
        // text; only absurd sizes are cut off before the body is read.
        return {BodyKind::Image, 4 * settings.max_image_bytes,
                path == "/v1/member/avatar" ? "头像不能超过 2MB" : "Logo 不能超过 2MB"};
    }
    if (std::regex_match(path, kUpload)) {
        return {BodyKind::Upload, settings.max_upload_bytes, "文件过大"};
    }
    std::int64_t route_bytes = kFormBytes;
    if (path == "/v1/sync/push") {
        // The client pushes its whole queue in one request.
        route_bytes = settings.max_json_bytes;
    } else if (path == "/v1/ai/script/generate") {
        route_bytes = kScriptRequestBytes;
    } else if (path == "/v1/logs/crash") {
        route_bytes = kCrashReportBytes;
    } else if (path.starts_with("/v1/auth/")) {
        route_bytes = kSignInBytes;
    }
    return {BodyKind::Json, std::min(route_bytes, settings.max_json_bytes), "请求内容过大"};
}

} // namespace cloud
