#pragma once

// How the cloud benchmarks talk to their lumaro-cloud process: waiting for it to serve, signing
// in through the outbox, and the headers of a signed-in request.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace cloud_bench {

inline bool wait_until_serving(int port) {
    httplib::Client client("127.0.0.1", port);
    for (int i = 0; i < 100; ++i) {
        if (client.Get("/v1/config/app")) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

inline httplib::Headers auth_headers(const std::string& token, const std::string& device) {
    return {{"Authorization", "Bearer " + token}, {"X-Device-Id", device}, {"X-Platform", "web"}};
}

// The phone's newest code in the data folder's outbox.
inline std::string outbox_code(const std::filesystem::path& data, const std::string& phone) {
    std::ifstream in(data / "sms-outbox.jsonl");
    std::string line;
    std::string code;
    while (std::getline(in, line)) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_object() && entry.value("phone", "") == phone) {
            code = entry.value("code", "");
        }
    }
    return code;
}

// The access token of a fresh sign-in.
inline std::string sign_in(httplib::Client& client, const std::filesystem::path& data,
                           const std::string& phone, const std::string& device) {
    client.Post("/v1/auth/sms/send", nlohmann::json{{"phone", phone}}.dump(), "application/json");
    const nlohmann::json body = {{"phone", phone},
                                 {"code", outbox_code(data, phone)},
                                 {"device_uid", device},
                                 {"platform", "web"},
                                 {"device_name", "bench"}};
    const auto res = client.Post("/v1/auth/sms/login", body.dump(), "application/json");
    return nlohmann::json::parse(res->body).at("data").at("access_token");
}

} // namespace cloud_bench
