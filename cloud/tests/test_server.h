#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace cloud_test {

using Json = nlohmann::json;

// One real lumaro-cloud process on a free loopback port with its own fresh data folder.
class TestServer {
  public:
    explicit TestServer(const Json& settings = Json::object());
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }
    const std::filesystem::path& data_dir() const { return data_dir_; }
    std::string log_text() const;
    // The process's peak resident memory so far, in KiB (0 when unknown).
    std::int64_t peak_memory_kib() const;
    // Stops the process, runs `while_stopped` (for example to change its files) and starts it
    // again on the same port and data.
    void restart(const std::function<void()>& while_stopped);
    // Moves the server's clock (and the outbox reader's) forward.
    void advance_clock(std::int64_t seconds);
    // What `lumaro-cloud sms-outbox PHONE` prints, or nullopt when it fails.
    std::optional<std::string> outbox_code(const std::string& phone) const;

  private:
    void start();
    void stop();
    std::filesystem::path root_;
    std::filesystem::path data_dir_;
    std::filesystem::path clock_file_;
    std::int64_t offset_s_ = 0;
    int port_ = 0;
    int pid_ = -1;
};

struct Http {
    int status = 0;
    Json body;
    std::string raw;
    httplib::Headers headers;
    std::string header(const std::string& name) const;
};

struct Call {
    std::string method = "GET";
    std::string path;
    std::optional<Json> body;
    std::string token;
    httplib::Headers headers;
    std::optional<std::string> raw_body;
    std::string content_type = "application/json";
};

Http call(const TestServer& server, const Call& c);
Http get(const TestServer& server, const std::string& path, const std::string& token = "");
Http post(const TestServer& server, const std::string& path, const Json& body,
          const std::string& token = "");
Http put(const TestServer& server, const std::string& path, const Json& body,
         const std::string& token = "");
Http del(const TestServer& server, const std::string& path, const std::string& token = "");
Http upload(const TestServer& server, const std::string& method, const std::string& path,
            const std::string& bytes, const std::string& token);

struct Account {
    std::string phone;
    std::string device_uid;
    std::int64_t user_id = 0;
    std::string access;
    std::string refresh;
    Json login_reply;
};

// The whole sign-in road: send, read the outbox, log in.
Account sign_in(TestServer& server, const std::string& phone,
                const std::string& device_uid = "web-test1", const Json& extra = Json::object());

} // namespace cloud_test
