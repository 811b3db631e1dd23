#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <httplib.h>

namespace cloud {

// The stream a worker serves one request through: the bytes the event loop already received
// come first; after them reads go to the socket (for bodies streamed to disk) or end there.
// Writes go to the socket, each waiting at most the write timeout.
class ConnectionStream final : public httplib::Stream {
  public:
    using SteadyClock = std::chrono::steady_clock;
    enum class Rest { Socket, End };

    ConnectionStream(int fd, std::string received, Rest rest,
                     std::chrono::milliseconds read_timeout,
                     std::chrono::milliseconds write_timeout);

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
};

} // namespace cloud
