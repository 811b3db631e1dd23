#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace cloud_test {

// A plain loopback socket, for clients that misbehave in ways an HTTP library will not.
class RawClient {
  public:
    explicit RawClient(int port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool send(const std::string& bytes);
    // What has arrived within `wait`, without blocking past it.
    std::string receive(std::chrono::milliseconds wait);
    // Waits until a reply's head is in; its status, or nullopt when none came within `wait`.
    std::optional<int> reply_status(std::chrono::milliseconds wait);
    // True once the server has asked for the body ("100 Continue"), within `wait`.
    bool asked_for_body(std::chrono::milliseconds wait);
    // The status of the reply after any "100 Continue", or nullopt when none came within `wait`.
    std::optional<int> final_status(std::chrono::milliseconds wait);
    // True once the server has ended the connection.
    bool closed_by_server();
    void close();

  private:
    int fd_ = -1;
    std::string received_;
    bool ended_ = false;
};

// The head of a request to this test server: request line, Host and `extra` header lines.
std::string request_head(int port, const std::string& method, const std::string& path,
                         const std::string& extra = "");

} // namespace cloud_test
