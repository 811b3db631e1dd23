#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <httplib.h>

#include "reply_rest.h"

namespace cloud {

// The stream a worker serves one request through: the bytes the event loop already received
// come first; after them reads go to the socket (for bodies streamed to disk) or end there.
// Writes go to the socket as far as it takes them at once; the rest is kept for the event loop
// (a little of it as bytes, a file body as its stretch of the file), so a client that does not
// read holds no worker. Only past the kept bytes' bound does a write wait, at most the write
// timeout.
class ConnectionStream final : public httplib::Stream {
  public:
    using SteadyClock = std::chrono::steady_clock;
    enum class Rest { Socket, End };

    ConnectionStream(int fd, std::string received, Rest rest,
                     std::chrono::milliseconds read_timeout,
                     std::chrono::milliseconds write_timeout);
    ~ConnectionStream() override;
    ConnectionStream(const ConnectionStream&) = delete;
    ConnectionStream& operator=(const ConnectionStream&) = delete;

    // What the event loop must still send of the reply.
    ReplyRest take_rest() {
        if (!handed_over_) {
            // The file body went out whole; only kept bytes remain.
            rest_out_.file_length = 0;
        }
        return std::move(rest_out_);
    }
    void set_file_body(const std::filesystem::path& file, std::int64_t offset, std::int64_t length);
    bool body_handed_over() const { return handed_over_; }

    // After `grace_end` the socket must have delivered `bytes_per_second` for every second past
    // it: each byte received moves the read deadline on, so a steady sender of any size goes on
    // and a trickle ends soon after the grace time.
    void set_minimum_rate(SteadyClock::time_point grace_end, std::size_t bytes_per_second) {
        grace_end_ = grace_end;
        min_rate_ = bytes_per_second;
    }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, std::size_t size) override;
    ssize_t write(const char* ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return fd_; }

  private:
    bool has_buffered() const { return offset_ < received_.size(); }
    // Sends what the socket takes now; the count sent, or -1 on a broken connection.
    ssize_t send_now(const char* ptr, std::size_t size);
    void note_written(const char* ptr, std::size_t size);
    ssize_t write_waiting(const char* ptr, std::size_t size);
    ssize_t write_blocking(const char* ptr, std::size_t size);
    bool wait_for(short events, std::chrono::milliseconds timeout) const;
    ssize_t receive(char* ptr, std::size_t size);

    int fd_;
    std::string received_;
    std::size_t offset_ = 0;
    Rest rest_;
    std::chrono::milliseconds read_timeout_;
    std::chrono::milliseconds write_timeout_;
    std::optional<SteadyClock::time_point> read_deadline() const;

    std::optional<SteadyClock::time_point> grace_end_;
    std::size_t min_rate_ = 0;
    std::size_t socket_bytes_ = 0;
    ReplyRest rest_out_;
    bool file_body_ = false;
    bool handed_over_ = false;
    bool head_out_ = false;
    std::string head_tail_;          // the last bytes written before the head's end was seen
    std::int64_t body_accepted_ = 0; // body bytes sent or kept
};

} // namespace cloud
