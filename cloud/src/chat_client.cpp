/*
 * Sends one chat request to a configured endpoint and reduces the outcome to a ChatAnswer. The
 * base address is parsed and checked first, then the request runs while a CallDeadline thread
 * watches the total time. The reply is gathered under a size bound, and its status and JSON shape
 * are checked before the text is taken. Each failure returns early with ok still false and a fixed
 * reason, at most extended by the HTTP status.
 */
#include "chat_client.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <stop_token>
#include <thread>

#include <httplib.h>

#include "json_body.h"

namespace cloud {

namespace {

struct ParsedUrl {
    std::string scheme;
    std::string host;
    int port = 0;
    std::string path;
};

// Splits an address into its parts, or returns nullopt. The pattern leaves no place for user info,
// a query or a fragment, and the scheme must be in lower case. An IPv6 host keeps its brackets.
std::optional<ParsedUrl> parse_url(const std::string& url) {
    static const std::regex kUrl(
        R"(^(https?)://([A-Za-z0-9.-]+|\[[0-9A-Fa-f:]+\])(?::([0-9]{1,5}))?(/[^?#\s]*)?$)");
    std::smatch m;
    if (url.size() > 2048 || !std::regex_match(url, m, kUrl)) {
        return std::nullopt;
    }
    ParsedUrl p;
    p.scheme = m[1];
    p.host = m[2];
    // At most five digits match, so stoi cannot overflow; a value such as 70000 is refused by the
    // range check below.
    p.port = m[3].matched ? std::stoi(m[3]) : (p.scheme == "https" ? 443 : 80);
    p.path = m[4].matched ? std::string(m[4]) : std::string();
    if (p.port < 1 || p.port > 65535) {
        return std::nullopt;
    }
    // Lets the caller append its own path: both ".../v1" and ".../v1/" end up as
    // "/v1/chat/completions".
    while (!p.path.empty() && p.path.back() == '/') {
        p.path.pop_back();
    }
    return p;
}

// Compares the text only, without resolving names, so other spellings of a loopback address do not
// count.
bool is_loopback(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

std::string failure_reason(httplib::Error error) {
    switch (error) {
    case httplib::Error::Connection:
        return "无法连接";
    case httplib::Error::Read:
        return "读取响应失败或超时";
    case httplib::Error::Write:
        return "发送请求失败";
    case httplib::Error::Canceled:
        return "响应过大或超时";
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification:
        return "安全连接失败";
    default:
        return "请求失败";
    }
}

// Ends a call at its deadline, however steadily the provider trickles its answer in: the
// client's own timeouts restart with every byte.
class CallDeadline {
  public:
    // The predicate is constantly false, so the wait ends only at the deadline or on a stop
    // request. The destructor of the jthread makes that request and joins, which lets a call that
    // finishes early end the thread at once.
    CallDeadline(httplib::Client& client, std::chrono::steady_clock::time_point at)
        : thread_([this, &client, at](std::stop_token stop) {
              std::unique_lock lock(mutex_);
              if (wake_.wait_until(lock, stop, at, [] { return false; }) || stop.stop_requested()) {
                  return;
              }
              // Repeated, in case the call was still connecting the first time.
              do {
                  client.stop();
              } while (!wake_.wait_for(lock, stop, kStopRetry, [] { return false; }) &&
                       !stop.stop_requested());
          }) {}

  private:
    static constexpr std::chrono::milliseconds kStopRetry{100};
    std::mutex mutex_;
    std::condition_variable_any wake_;
    // Declared last so that the mutex and the condition exist before the thread starts and outlive
    // it at destruction.
    std::jthread thread_;
};

} // namespace

bool is_allowed_endpoint_url(const std::string& url) {
    const auto parsed = parse_url(url);
    return parsed && (parsed->scheme == "https" || is_loopback(parsed->host));
}

ChatAnswer complete_chat(const ChatEndpoint& endpoint, const Json& messages,
                         const ChatLimits& limits) {
    ChatAnswer answer;
    const auto url = parse_url(endpoint.base_url);
    if (!url || !is_allowed_endpoint_url(endpoint.base_url)) {
        answer.reason = "API 地址不合法";
        return answer;
    }
    httplib::Client client(url->scheme + "://" + url->host + ":" + std::to_string(url->port));
    // A redirect therefore comes back as a plain 3xx response, which is turned into a failure
    // below.
    client.set_follow_location(false);
    // Connecting gets at most 10 seconds: a limit of 60 gives 10, a limit of 5 stays 5.
    client.set_connection_timeout(std::chrono::seconds(std::min(limits.timeout_s, 10)));
    client.set_read_timeout(std::chrono::seconds(limits.timeout_s));
    client.set_write_timeout(std::chrono::seconds(limits.timeout_s));

    Json body = {{"model", endpoint.model}, {"messages", messages}, {"stream", false}};
    if (limits.max_tokens) {
        body["max_tokens"] = *limits.max_tokens;
    }
    httplib::Request req;
    req.method = "POST";
    req.path = url->path + "/chat/completions";
    req.set_header("Authorization", "Bearer " + endpoint.key);
    req.set_header("Content-Type", "application/json");
    req.set_header("Accept", "application/json");
    // Invalid UTF-8 in the messages is replaced; the default handler would throw here.
    req.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string received;
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::seconds(limits.timeout_s);
    // Returning false cancels the call, so an oversized answer is dropped while it arrives and not
    // after it has filled memory.
    req.content_receiver = [&](const char* data, std::size_t length, std::uint64_t, std::uint64_t) {
        received.append(data, length);
        return received.size() <= limits.max_response_bytes &&
               std::chrono::steady_clock::now() < deadline;
    };
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    bool sent = false;
    {
        // The inner scope joins the deadline thread before the latency is taken and while client,
        // which the thread refers to, still exists.
        const CallDeadline ends(client, deadline);
        sent = client.send(req, res, error);
    }
    answer.latency_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
    if (!sent) {
        answer.reason =
            std::chrono::steady_clock::now() >= deadline ? "响应超时" : failure_reason(error);
        return answer;
    }
    if (res.status >= 300 && res.status < 400) {
        answer.reason = "上游要求重定向，已拒绝";
        return answer;
    }
    if (res.status != 200) {
        answer.reason = "上游返回 HTTP " + std::to_string(res.status);
        return answer;
    }
    const Json reply = parse_bounded_json(received);
    const Json* content = nullptr;
    // Each level is checked before it is indexed, since operator[] on a const Json must not be
    // given a missing key.
    if (reply.is_object() && reply.contains("choices") && reply["choices"].is_array() &&
        !reply["choices"].empty() && reply["choices"][0].is_object()) {
        const Json& choice = reply["choices"][0];
        if (choice.contains("message") && choice["message"].is_object() &&
            choice["message"].contains("content") && choice["message"]["content"].is_string()) {
            content = &choice["message"]["content"];
        }
    }
    if (!content) {
        answer.reason = "响应格式不正确";
        return answer;
    }
    answer.ok = true;
    answer.text = content->get<std::string>();
    answer.model = reply.contains("model") && reply["model"].is_string()
                       ? reply["model"].get<std::string>()
                       : endpoint.model;
    return answer;
}

} // namespace cloud
