#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "http_server.h"
#include "request_head.h"

namespace cloud {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kReceiveChunk = 64 * 1024;
constexpr std::size_t kReceivePerEvent = 1024 * 1024;
// After a refusal the rest of the request is read and dropped for a moment, so the client
// gets the answer instead of a reset.
constexpr std::size_t kDrainBytes = 1024 * 1024;
constexpr std::chrono::milliseconds kDrainTime{1000};
constexpr std::chrono::milliseconds kSweepInterval{100};
constexpr std::chrono::milliseconds kFollowUpWait{2};
constexpr int kMaxEvents = 256;

Reply busy() {
    return Reply::fail(503, 50300, "服务繁忙，请稍后重试");
}

Reply head_too_large() {
    return Reply::fail(431, 43100, "请求头过大");
}

} // namespace

class HttpServer::Loop {
  public:
    Loop(HttpServer& server, httplib::ThreadPool& pool)
        : server_(server), epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)),
          wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), pool_(pool) {}
    // Only once the pool has run every job that could still post to this loop.
    ~Loop() {
        if (wake_fd_ >= 0) {
            ::close(wake_fd_);
        }
        if (waiting_fd_ >= 0) {
            ::close(waiting_fd_);
        }
        for (auto& [fd, c] : connections_) {
            if (c->file_fd >= 0) {
                ::close(c->file_fd);
            }
            ::close(fd);
        }
        if (epoll_fd_ >= 0) {
            ::close(epoll_fd_);
        }
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    bool run();

  private:
    enum class Phase {
        Idle,
        Head,
        Sending,
        CheckingHead,
        WaitingForSlot,
        Body,
        Working,
        Answering,
        Draining
    };

    struct Connection {
        int fd = -1;
        Phase phase = Phase::Idle;
        std::string in;
        std::string out;
        SteadyClock::time_point deadline;
        httplib::Request head;
        BodyPlan plan;
        std::size_t head_bytes = 0;
        std::size_t reserved = 0;
        std::size_t served = 0;
        std::size_t drained = 0;
        bool watched = false;
        bool close_after = false;
        bool holds_upload_slot = false;
        std::int64_t account = 0;
        // The rest of a reply the worker left to the loop.
        int file_fd = -1;
        off_t file_offset = 0;
        std::size_t file_left = 0;
        bool keep_after_sending = false;
    };

    // What a worker hands back to the loop about one connection.
    struct Done {
        int fd = -1;
        bool head_checked = false;
        HeadCheck check;
        bool keep = false;
        std::size_t served = 0;
        std::string received; // bytes of the next request, read by the worker
        ReplyRest rest;
    };

    enum class Received { Open, Ended, Failed };

    void accept_all();
    bool full() const { return connections_.size() >= server_.limits_.max_connections / kLoops; }
    // A loop whose connections are all at work leaves new clients in the listen queue, for
    // another loop or for when one of its own is done, instead of dropping them unanswered.
    void stop_accepting();
    // Admits the client that found the table full once one of the loop's connections is done.
    void accept_again();
    void admit(int fd);
    // Closes the connection that costs others least (idle the longest, else the oldest without
    // a complete head), so a full table still takes new clients; false when all are at work.
    bool make_room();
    void on_event(Connection& c, std::uint32_t events);
    Received receive(Connection& c);
    // The client has sent all it will (a half-close): what came complete is still answered.
    void on_client_done(Connection& c);
    void advance(Connection& c);
    void on_head(Connection& c);
    void on_head_checked(Connection& c, HeadCheck check);
    // An upload whose body is still to come streams only in a slot of its own.
    void start_upload(Connection& c);
    void ask_for_body(Connection& c);
    void dispatch(Connection& c, bool streamed);
    void serve_follow_ups(Done& done, std::size_t served_before) const;
    void answer_and_close(Connection& c, std::string bytes);
    void refuse(Connection& c, const Reply& reply) {
        answer_and_close(c, server_.hooks_.refusal(c.head, reply));
    }
    enum class Sent { All, Blocked, Broken };
    // Sends what the socket takes of the connection's output.
    Sent send_out(Connection& c);
    void flush(Connection& c);
    void start_sending(Connection& c, ReplyRest rest, bool keep);
    void send_rest(Connection& c);
    void become_idle(Connection& c);
    void finish(const Done& done);
    void release(Connection& c);
    void close(Connection& c);
    void expire(SteadyClock::time_point now);
    void watch(Connection& c, std::uint32_t events);
    void unwatch(Connection& c);
    void post(Done done);
    void take_done();

    HttpServer& server_;
    int epoll_fd_;
    int wake_fd_;
    httplib::ThreadPool& pool_;
    std::unordered_map<int, std::unique_ptr<Connection>> connections_;
    bool accepting_ = true;
    int waiting_fd_ = -1;
    std::mutex done_mutex_;
    std::vector<Done> done_;
};

bool HttpServer::Loop::run() {
    const int listen_fd = server_.svr_sock_;
    if (epoll_fd_ < 0 || wake_fd_ < 0 || ::fcntl(listen_fd, F_SETFL, O_NONBLOCK) != 0) {
        return false;
    }
    epoll_event ev{};
    // Each new connection wakes one loop only.
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    ev.data.fd = listen_fd;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd, &ev) != 0) {
        return false;
    }
    ev.events = EPOLLIN;
    ev.data.fd = wake_fd_;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev) != 0) {
        return false;
    }
    epoll_event events[kMaxEvents];
    auto next_sweep = SteadyClock::now() + kSweepInterval;
    while (!server_.stopping_) {
        const int n =
            ::epoll_wait(epoll_fd_, events, kMaxEvents, static_cast<int>(kSweepInterval.count()));
        if (n < 0 && errno != EINTR) {
            return false;
        }
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listen_fd) {
                accept_all();
            } else if (fd == wake_fd_) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t r = ::read(fd, &count, sizeof count);
                take_done();
            } else if (const auto it = connections_.find(fd); it != connections_.end()) {
                on_event(*it->second, events[i].events);
            }
        }
        if (!accepting_) {
            accept_again();
        }
        const auto now = SteadyClock::now();
        if (now >= next_sweep) {
            expire(now);
            next_sweep = now + kSweepInterval;
        }
    }
    return true;
}

void HttpServer::Loop::accept_all() {
    while (accepting_) {
        const int fd = ::accept4(server_.svr_sock_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        if (full() && !make_room()) {
            waiting_fd_ = fd;
            stop_accepting();
            return;
        }
        admit(fd);
    }
}

void HttpServer::Loop::admit(int fd) {
    // Headers and body go out in separate writes; without this the body of a small reply
    // on a kept-alive connection waits for the client's delayed acknowledgement.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    // The first request's head is timed from the connection, so a silent one ends too.
    c->phase = Phase::Head;
    c->deadline = SteadyClock::now() + server_.limits_.head_time;
    Connection& ref = *c;
    connections_.emplace(fd, std::move(c));
    watch(ref, EPOLLIN);
}

void HttpServer::Loop::stop_accepting() {
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, server_.svr_sock_, nullptr);
    accepting_ = false;
}

void HttpServer::Loop::accept_again() {
    if (full() && !make_room()) {
        return;
    }
    admit(waiting_fd_);
    waiting_fd_ = -1;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    ev.data.fd = server_.svr_sock_;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, server_.svr_sock_, &ev);
    accepting_ = true;
}

bool HttpServer::Loop::make_room() {
    Connection* victim = nullptr;
    for (auto& [fd, c] : connections_) {
        const bool idle = c->phase == Phase::Idle;
        if (!idle && c->phase != Phase::Head) {
            continue;
        }
        const bool victim_idle = victim && victim->phase == Phase::Idle;
        if (!victim || (idle && !victim_idle) ||
            (idle == victim_idle && c->deadline < victim->deadline)) {
            victim = c.get();
        }
    }
    if (!victim) {
        return false;
    }
    close(*victim);
    return true;
}

void HttpServer::Loop::on_event(Connection& c, std::uint32_t events) {
    if (c.phase == Phase::Sending) {
        send_rest(c);
        return;
    }
    if (c.phase == Phase::Answering) {
        flush(c);
        return;
    }
    if (c.phase == Phase::Draining) {
        char sink[kReceiveChunk];
        ssize_t n = 0;
        while ((n = ::recv(c.fd, sink, sizeof sink, 0)) > 0 && c.drained < kDrainBytes) {
            c.drained += static_cast<std::size_t>(n);
        }
        if (n == 0 || c.drained >= kDrainBytes || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            close(c);
        }
        return;
    }
    if ((events & EPOLLIN) != 0) {
        const Received received = receive(c);
        if (received == Received::Failed) {
            close(c);
            return;
        }
        if (received == Received::Ended) {
            on_client_done(c);
            return;
        }
    }
    if ((events & (EPOLLERR | EPOLLHUP)) != 0 && (events & EPOLLIN) == 0) {
        close(c);
        return;
    }
    advance(c);
}

void HttpServer::Loop::on_client_done(Connection& c) {
    const int fd = c.fd;
    c.close_after = true;
    advance(c);
    const auto it = connections_.find(fd);
    if (it == connections_.end()) {
        return;
    }
    // Nothing complete to answer, or the answer is out and nothing more will come.
    const Phase phase = it->second->phase;
    if (phase == Phase::Idle || phase == Phase::Head || phase == Phase::Body ||
        phase == Phase::Draining) {
        close(*it->second);
    }
}

// Reads what has arrived, but never far past the request being received.
HttpServer::Loop::Received HttpServer::Loop::receive(Connection& c) {
    const std::size_t needed =
        (c.phase == Phase::Body ? c.head_bytes + c.plan.length : 0) + kMaxHeadBytes + 1;
    std::size_t taken = 0;
    while (c.in.size() < needed && taken < kReceivePerEvent) {
        char chunk[kReceiveChunk];
        const ssize_t n = ::recv(c.fd, chunk, std::min(sizeof chunk, needed - c.in.size()), 0);
        if (n > 0) {
            c.in.append(chunk, static_cast<std::size_t>(n));
            taken += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return Received::Ended;
        } else {
            return errno == EAGAIN || errno == EINTR ? Received::Open : Received::Failed;
        }
    }
    return Received::Open;
}

void HttpServer::Loop::advance(Connection& c) {
    if (c.phase == Phase::Idle && !c.in.empty()) {
        c.phase = Phase::Head;
        c.deadline = SteadyClock::now() + server_.limits_.head_time;
    }
    if (c.phase == Phase::Head) {
        const HeadScanResult scan = scan_head(c.in);
        if (scan.state == HeadScan::TooLarge) {
            refuse(c, head_too_large());
        } else if (scan.state == HeadScan::Complete) {
            c.head_bytes = scan.head_bytes;
            on_head(c);
        }
    } else if (c.phase == Phase::Body) {
        const std::size_t body_in = std::min(c.in.size() - c.head_bytes, c.plan.length);
        if (body_in > c.reserved) {
            if (!server_.body_budget_.take(c.account, body_in - c.reserved)) {
                refuse(c, busy());
                return;
            }
            c.reserved = body_in;
        }
        if (body_in == c.plan.length) {
            dispatch(c, false);
        }
    }
}

void HttpServer::Loop::on_head(Connection& c) {
    auto head = parse_head(std::string_view(c.in).substr(0, c.head_bytes));
    c.head = head ? std::move(*head) : httplib::Request{};
    c.plan = head ? body_plan(c.head) : BodyPlan{BodyFraming::Invalid, 0};
    const bool streamed =
        c.plan.framing != BodyFraming::Invalid && server_.hooks_.streams_body(c.head);
    if (c.plan.framing == BodyFraming::None ||
        (!streamed && c.plan.framing != BodyFraming::Length)) {
        // No body, or one the library refuses by its head; an unknown framing ends the
        // connection after the answer.
        c.close_after = c.close_after || c.plan.framing != BodyFraming::None;
        c.plan.length = 0;
        dispatch(c, false);
        return;
    }
    if (!streamed && c.in.size() >= c.head_bytes + c.plan.length) {
        // The body came with its head: nothing is left to wait for, so the route's own checks
        // (size, session) answer it without a round through the head check.
        dispatch(c, false);
        return;
    }
    c.phase = Phase::CheckingHead;
    unwatch(c);
    pool_.enqueue([this, fd = c.fd, head = c.head] {
        Done done{fd, true, {}, false, 0, {}};
        try {
            done.check = server_.hooks_.check_head(head);
        } catch (const std::exception&) {
            done.check.refusal = server_.hooks_.refusal(head, internal_error());
        }
        post(std::move(done));
    });
}

void HttpServer::Loop::on_head_checked(Connection& c, HeadCheck check) {
    if (check.refusal) {
        answer_and_close(c, std::move(*check.refusal));
        return;
    }
    c.account = check.account;
    if (server_.hooks_.streams_body(c.head)) {
        start_upload(c);
        return;
    }
    c.phase = Phase::Body;
    c.deadline = SteadyClock::now() + server_.limits_.body_time;
    ask_for_body(c);
    watch(c, EPOLLIN);
    advance(c);
}

// A client that waits to be asked before it sends its body is asked once the body is welcome.
void HttpServer::Loop::ask_for_body(Connection& c) {
    if (c.head.get_header_value("Expect") == "100-continue") {
        static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] const ssize_t n =
            ::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
    }
}

void HttpServer::Loop::start_upload(Connection& c) {
    // A body already here holds a worker only while it is written out.
    if (c.in.size() >= c.head_bytes + c.plan.length || server_.upload_slots_.try_take(c.account)) {
        c.holds_upload_slot = c.in.size() < c.head_bytes + c.plan.length;
        dispatch(c, true);
        return;
    }
    if (c.phase != Phase::WaitingForSlot) {
        c.phase = Phase::WaitingForSlot;
        c.deadline = SteadyClock::now() + kUploadSlotWait;
    } else if (SteadyClock::now() >= c.deadline) {
        refuse(c, busy());
    }
}

void HttpServer::Loop::dispatch(Connection& c, bool streamed) {
    std::string request;
    if (streamed) {
        request = std::move(c.in);
        c.in.clear();
    } else {
        const std::size_t size = c.head_bytes + c.plan.length;
        request = c.in.substr(0, size);
        c.in.erase(0, size);
    }
    std::optional<SteadyClock::time_point> streamed_from;
    if (streamed) {
        streamed_from = SteadyClock::now();
    }
    c.phase = Phase::Working;
    unwatch(c);
    const bool last = c.close_after || c.served + 1 >= server_.keep_alive_max_count_;
    // Bytes already read for a later request must go first, so only an empty buffer lets the
    // worker read on.
    const bool follow_ups = !streamed && !last && c.in.empty();
    pool_.enqueue([this, fd = c.fd, request = std::move(request), streamed, last, streamed_from,
                   follow_ups, served = c.served] {
        Done done{fd, false, {}, false, 1, {}};
        try {
            done.keep =
                server_.serve_request(fd, request, streamed, last, streamed_from, done.rest) &&
                !last;
            if (follow_ups && done.rest.empty()) {
                serve_follow_ups(done, served);
            }
        } catch (const std::exception&) {
            done.keep = false;
        }
        post(std::move(done));
    });
}

// A busy client sends its next request as soon as it has the answer; when that request comes
// at once and whole, the worker serves it too instead of paying two hand-offs through the loop.
// Anything slower or partial goes back to the loop with the bytes read so far.
void HttpServer::Loop::serve_follow_ups(Done& done, std::size_t served_before) const {
    while (done.keep) {
        pollfd p{done.fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(kFollowUpWait.count())) <= 0) {
            return;
        }
        char chunk[kReceiveChunk];
        const ssize_t n = ::recv(done.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) {
            done.keep = n < 0 && (errno == EAGAIN || errno == EINTR);
            return;
        }
        done.received.append(chunk, static_cast<std::size_t>(n));
        const HeadScanResult scan = scan_head(done.received);
        if (scan.state != HeadScan::Complete) {
            return;
        }
        const auto head = parse_head(std::string_view(done.received).substr(0, scan.head_bytes));
        const BodyPlan plan = head ? body_plan(*head) : BodyPlan{BodyFraming::Invalid, 0};
        const std::size_t size = scan.head_bytes + plan.length;
        if (!head || (plan.framing != BodyFraming::None && plan.framing != BodyFraming::Length) ||
            server_.hooks_.streams_body(*head) || done.received.size() < size) {
            return;
        }
        const std::string request = done.received.substr(0, size);
        done.received.erase(0, size);
        const bool last = served_before + done.served + 1 >= server_.keep_alive_max_count_;
        done.keep =
            server_.serve_request(done.fd, request, false, last, std::nullopt, done.rest) && !last;
        ++done.served;
        if (!done.rest.empty()) {
            return;
        }
    }
}

void HttpServer::Loop::answer_and_close(Connection& c, std::string bytes) {
    release(c);
    c.out = std::move(bytes);
    c.phase = Phase::Answering;
    c.deadline = SteadyClock::now() + server_.limits_.head_time;
    watch(c, EPOLLOUT);
    flush(c);
}

HttpServer::Loop::Sent HttpServer::Loop::send_out(Connection& c) {
    while (!c.out.empty()) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return Sent::Blocked;
        }
        if (n <= 0) {
            return Sent::Broken;
        }
        c.out.erase(0, static_cast<std::size_t>(n));
    }
    return Sent::All;
}

void HttpServer::Loop::flush(Connection& c) {
    const Sent sent = send_out(c);
    if (sent == Sent::Broken) {
        close(c);
    }
    if (sent != Sent::All) {
        return;
    }
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Phase::Draining;
    c.deadline = SteadyClock::now() + kDrainTime;
    watch(c, EPOLLIN);
}

void HttpServer::Loop::finish(const Done& done) {
    const auto it = connections_.find(done.fd);
    if (it == connections_.end()) {
        return;
    }
    Connection& c = *it->second;
    if (done.head_checked) {
        on_head_checked(c, done.check);
        return;
    }
    if (c.holds_upload_slot) {
        c.holds_upload_slot = false;
        server_.upload_slots_.release(c.account);
    }
    release(c);
    c.served += done.served;
    c.in += done.received;
    if (!done.rest.empty()) {
        start_sending(c, done.rest, done.keep);
        return;
    }
    if (!done.keep) {
        close(c);
        return;
    }
    become_idle(c);
}

void HttpServer::Loop::start_sending(Connection& c, ReplyRest rest, bool keep) {
    c.out = std::move(rest.bytes);
    if (rest.file_length > 0) {
        c.file_fd = ::open(rest.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (c.file_fd < 0) {
            close(c);
            return;
        }
        c.file_offset = static_cast<off_t>(rest.file_offset);
        c.file_left = static_cast<std::size_t>(rest.file_length);
    }
    c.keep_after_sending = keep;
    c.phase = Phase::Sending;
    c.deadline = SteadyClock::now() + std::chrono::seconds(server_.write_timeout_sec_);
    watch(c, EPOLLOUT);
    send_rest(c);
}

// Sends what the socket takes; a client that takes nothing for the write timeout is closed.
void HttpServer::Loop::send_rest(Connection& c) {
    const std::size_t unsent = c.out.size();
    if (send_out(c) == Sent::Broken) {
        close(c);
        return;
    }
    bool progress = c.out.size() < unsent;
    while (c.out.empty() && c.file_left > 0) {
        const ssize_t n = ::sendfile(c.fd, c.file_fd, &c.file_offset, c.file_left);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            break;
        }
        if (n <= 0) {
            close(c);
            return;
        }
        c.file_left -= static_cast<std::size_t>(n);
        progress = true;
    }
    if (progress) {
        c.deadline = SteadyClock::now() + std::chrono::seconds(server_.write_timeout_sec_);
    }
    if (!c.out.empty() || c.file_left > 0) {
        return;
    }
    if (c.file_fd >= 0) {
        ::close(c.file_fd);
        c.file_fd = -1;
    }
    if (!c.keep_after_sending) {
        close(c);
        return;
    }
    become_idle(c);
}

void HttpServer::Loop::become_idle(Connection& c) {
    c.phase = Phase::Idle;
    c.deadline = SteadyClock::now() + std::chrono::seconds(server_.keep_alive_timeout_sec_);
    c.head = httplib::Request{};
    c.plan = BodyPlan{};
    c.account = 0;
    watch(c, EPOLLIN);
    // A pipelined request may already be here.
    advance(c);
}

void HttpServer::Loop::release(Connection& c) {
    server_.body_budget_.give_back(c.account, c.reserved);
    c.reserved = 0;
}

void HttpServer::Loop::close(Connection& c) {
    release(c);
    if (c.file_fd >= 0) {
        ::close(c.file_fd);
    }
    unwatch(c);
    ::close(c.fd);
    connections_.erase(c.fd);
}

void HttpServer::Loop::expire(SteadyClock::time_point now) {
    std::vector<Connection*> late;
    std::vector<Connection*> waiting;
    for (auto& [fd, c] : connections_) {
        if (c->phase == Phase::WaitingForSlot) {
            waiting.push_back(c.get());
        } else if (c->phase != Phase::CheckingHead && c->phase != Phase::Working &&
                   c->deadline <= now) {
            late.push_back(c.get());
        }
    }
    for (Connection* c : late) {
        close(*c);
    }
    for (Connection* c : waiting) {
        start_upload(*c);
    }
}

void HttpServer::Loop::watch(Connection& c, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events | EPOLLRDHUP;
    ev.data.fd = c.fd;
    ::epoll_ctl(epoll_fd_, c.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &ev);
    c.watched = true;
}

void HttpServer::Loop::unwatch(Connection& c) {
    if (c.watched) {
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.fd, nullptr);
        c.watched = false;
    }
}

// Called on workers.
void HttpServer::Loop::post(Done done) {
    {
        std::lock_guard lock(done_mutex_);
        done_.push_back(std::move(done));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void HttpServer::Loop::take_done() {
    std::vector<Done> done;
    {
        std::lock_guard lock(done_mutex_);
        done.swap(done_);
    }
    for (const Done& d : done) {
        finish(d);
    }
}

bool HttpServer::serve() {
    std::atomic<bool> failed{false};
    {
        httplib::ThreadPool pool(kWorkers);
        std::vector<std::unique_ptr<Loop>> loops;
        for (std::size_t i = 0; i < kLoops; ++i) {
            loops.push_back(std::make_unique<Loop>(*this, pool));
        }
        {
            std::vector<std::jthread> threads;
            for (auto& loop : loops) {
                threads.emplace_back([this, &loop, &failed] {
                    if (!loop->run()) {
                        failed = true;
                        stopping_ = true;
                    }
                });
            }
        }
        pool.shutdown();
    }
    const int sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
        ::close(sock);
    }
    return !failed;
}

} // namespace cloud
