#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json.h"

namespace cloud {

struct UpdateChannel {
    std::string latest;
    std::string url;
    std::string notes;
    std::string min_version;
};

struct PlatformAi {
    std::string base_url;
    std::string model;
    std::filesystem::path key_file;
};

// Everything the operator may change, read from the JSON settings file. Defaults apply to
// members the file leaves out.
struct Settings {
    int port = 8787;
    std::vector<std::string> cors_origins{"app://localhost", "http://localhost:5173",
                                          "http://127.0.0.1:5173"};
    std::int64_t quota_bytes = 5LL * 1024 * 1024 * 1024;
    std::int64_t max_upload_bytes = 1024LL * 1024 * 1024;
    std::int64_t max_json_bytes = 64LL * 1024 * 1024;
    std::int64_t max_image_bytes = 2LL * 1024 * 1024;
    std::int64_t access_ttl_s = 2 * 3600;
    std::int64_t refresh_ttl_s = 30LL * 24 * 3600;
    std::int64_t code_ttl_s = 300;
    std::int64_t code_resend_s = 60;
    int code_sends_per_day = 10;
    int code_attempts = 5;
    std::int64_t stream_url_ttl_s = 7LL * 24 * 3600;
    std::int64_t delete_cooling_off_s = 7LL * 24 * 3600;
    bool public_streams = false;
    std::map<std::string, UpdateChannel> update;
    Json support = {{"wechat", ""}, {"email", ""}, {"qrcode", ""}};
    Json agreements = {{"user", ""}, {"privacy", ""}};
    std::optional<PlatformAi> platform_ai;
    int ai_timeout_s = 60;
    int ai_test_timeout_s = 15;
    int ai_calls_in_flight = 16;
    int ai_calls_per_account = 2;
    // How long a request's head, and then a buffered body, may take to arrive.
    int request_head_timeout_s = 3;
    int request_body_timeout_s = 30;
    // Connections held at once; past it idle ones give way to new clients.
    int max_connections = 8192;
};

// Reads the settings file; a missing file gives the defaults. Errors name the bad member.
std::optional<Settings> load_settings(const std::optional<std::filesystem::path>& file,
                                      std::string& error);

} // namespace cloud
