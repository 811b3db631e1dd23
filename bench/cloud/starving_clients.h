#pragma once

// Clients of one account that try to starve everyone else, and the normal requests measured
// while they are held: slow uploads, stream readers that never read, a flood of idle
// connections, heads that declare huge bodies.
#include <atomic>
#include <chrono>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "../../cloud/tests/hashing.h"
#include "bench_client.h"
#include "raw_socket.h"

namespace cloud_bench {

using StarveClock = std::chrono::steady_clock;

inline std::string request_line(int port, const std::string& method, const std::string& path,
                                const std::string& extra) {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
           extra + "\r\n";
}

// Prepares an upload of `bytes`; its upload address ("" when refused).
inline std::string prepare_upload(httplib::Client& client, const std::string& token,
                                  const std::string& bytes) {
    const nlohmann::json body = {{"file_name", "a.mp3"},
                                 {"hash", cloud_test::sha256_hex(bytes)},
                                 {"size", bytes.size()},
                                 {"mime_type", "audio/mpeg"},
                                 {"kind", "audio"}};
    const auto res = client.Post("/v1/files/prepare", auth_headers(token, "web-bench"), body.dump(),
                                 "application/json");
    const auto reply = nlohmann::json::parse(res ? res->body : "", nullptr, false);
    return reply.is_object() ? reply["data"].value("upload_url", "") : "";
}

// Waits for a reply's status line after any "100 Continue"; 0 when none came in time.
inline int reply_status(int fd, std::chrono::milliseconds wait, bool* continued = nullptr) {
    std::string got;
    const auto until = StarveClock::now() + wait;
    while (StarveClock::now() < until) {
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        std::size_t from = 0;
        while (got.compare(from, kContinue.size(), kContinue) == 0) {
            from += kContinue.size();
        }
        if (continued && from > 0) {
            *continued = true;
            return 100;
        }
        if (got.size() >= from + 12) {
            return std::stoi(got.substr(from + 9, 3));
        }
        pollfd p{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - StarveClock::now());
        if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return 0;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return 0;
}

// Sockets held open until the object goes.
class HeldSockets {
  public:
    HeldSockets() = default;
    HeldSockets(const HeldSockets&) = delete;
    HeldSockets& operator=(const HeldSockets&) = delete;
    ~HeldSockets() {
        for (const int fd : fds_) {
            ::close(fd);
        }
    }
    void add(int fd) {
        if (fd >= 0) {
            fds_.push_back(fd);
        }
    }
    std::size_t size() const { return fds_.size(); }
    const std::vector<int>& fds() const { return fds_; }

  private:
    std::vector<int> fds_;
};

// Eight uploads of one account that send their head and then a byte every four seconds.
class SlowUploads {
  public:
    SlowUploads(int port, httplib::Client& client, const std::string& token) {
        for (int i = 0; i < 8; ++i) {
            const std::string bytes(1000 * 1000, static_cast<char>('a' + i));
            const std::string url = prepare_upload(client, token, bytes);
            const int fd = connect_to(port);
            send_all(fd, request_line(port, "POST", url,
                                      "Authorization: Bearer " + token +
                                          "\r\nContent-Type: application/octet-stream\r\n"
                                          "Content-Length: 1000000\r\n") +
                             "a");
            held_.add(fd);
        }
        dripper_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                for (int i = 0; i < 40 && !stop.stop_requested(); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                for (const int fd : held_.fds()) {
                    send_all(fd, "a");
                }
            }
        });
    }

  private:
    HeldSockets held_;
    std::jthread dripper_;
};

// Clients that ask for a song's stream and never read a byte of it.
inline void open_non_readers(HeldSockets& held, int port, const std::string& url, int count) {
    for (int i = 0; i < count; ++i) {
        // A small receive window, as a stalled player's would be.
        const int fd = connect_to(port, 4096);
        send_all(fd, request_line(port, "GET", url, ""));
        held.add(fd);
    }
}

// Keep-alive connections that were served once and then say nothing, opened from threads.
class IdleFlood {
  public:
    IdleFlood(int port, int count) {
        for (int t = 0; t < kThreads; ++t) {
            threads_.emplace_back([this, port, count, t](std::stop_token stop) {
                for (int i = t; i < count && !stop.stop_requested(); i += kThreads) {
                    const int fd = connect_to(port);
                    if (fd < 0) {
                        continue;
                    }
                    send_all(fd, request_line(port, "GET", "/v1/config/app", ""));
                    reply_status(fd, std::chrono::milliseconds(2000));
                    std::lock_guard lock(mutex_);
                    held_.add(fd);
                }
            });
        }
    }
    std::size_t opened() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    // Until every connection is open (or failed to open).
    void wait() {
        for (auto& t : threads_) {
            t.join();
        }
    }

  private:
    static constexpr int kThreads = 16;
    std::mutex mutex_;
    HeldSockets held_;
    std::vector<std::jthread> threads_;
};

// A push whose body follows its head in a segment of its own: it needs the body budget.
inline bool push_in_two_segments(int port, const std::string& token) {
    const std::string body = R"({"ops":[],"cursor":0})";
    const int fd = connect_to(port);
    send_all(fd, request_line(port, "POST", "/v1/sync/push",
                              "Authorization: Bearer " + token +
                                  "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\n"
                                  "Content-Length: " +
                                  std::to_string(body.size()) + "\r\n"));
    bool continued = false;
    const int first = reply_status(fd, std::chrono::milliseconds(5000), &continued);
    bool ok = false;
    if (first == 100 && send_all(fd, body)) {
        ok = reply_status(fd, std::chrono::milliseconds(5000)) == 200;
    }
    ::close(fd);
    return ok;
}

// Two heads of one account that declare 64 MiB pushes and send nothing more.
inline void open_huge_heads(HeldSockets& held, int port, const std::string& token) {
    for (int i = 0; i < 2; ++i) {
        const int fd = connect_to(port);
        send_all(fd, request_line(port, "POST", "/v1/sync/push",
                                  "Authorization: Bearer " + token +
                                      "\r\nContent-Type: application/json\r\n"
                                      "Content-Length: 67108864\r\n"));
        held.add(fd);
    }
}

} // namespace cloud_bench
