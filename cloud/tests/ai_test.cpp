/*
 * Tests the AI endpoints of a running server against providers on loopback. `FakeChatServer`
 * answers at once and records the request, which lets a test check what was sent upstream as well
 * as what came back; `DrippingProvider` never completes an answer, for deadlines and caps. A
 * typical test signs in, saves a configuration pointing at one of them, then asks for a script.
 * The provider is declared before the server, so it is still there while the server shuts down.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "polling.h"
#include "test_server.h"

namespace cloud_test {
namespace {

// A distinctive text, so that searching replies, database bytes and the log for it shows whether
// the key got out.
constexpr const char* kKey = "sk-test-0123456789-secret";

// A chat-completions endpoint on loopback that records what it was sent.
class FakeChatServer {
  public:
    FakeChatServer() {
        server_.Post("/v1/chat/completions",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         // The handler runs on a server thread while the test thread reads or
                         // changes the same fields, so both sides take the mutex.
                         std::lock_guard lock(mutex_);
                         // With exceptions off, a body that is not JSON gives a discarded value
                         // instead of throwing inside the handler.
                         last_body_ = Json::parse(req.body, nullptr, false);
                         last_auth_ = req.get_header_value("Authorization");
                         ++calls_;
                         res.status = status_;
                         res.set_content(reply_, "application/json");
                     });
        // A 307 keeps the method and body, so a client that followed it would land on the route
        // above and raise `calls_`.
        server_.Post("/moved/v1/chat/completions",
                     [](const httplib::Request&, httplib::Response& res) {
                         res.set_redirect("/v1/chat/completions", 307);
                     });
        // The port is bound before the thread starts, so `base_url` is usable as soon as the
        // constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~FakeChatServer() {
        // `listen_after_bind` blocks until the server is stopped; joining first would hang.
        server_.stop();
        thread_.join();
    }
    std::string base_url(const std::string& prefix = "/v1") const {
        return "http://127.0.0.1:" + std::to_string(port_) + prefix;
    }
    // The new answer holds for every later call until it is changed again.
    void answer(int status, const Json& body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        reply_ = body.dump();
    }
    // Returns a copy made under the lock, so a later request cannot change what the test is
    // looking at.
    Json last_body() {
        std::lock_guard lock(mutex_);
        return last_body_;
    }
    std::string last_auth() {
        std::lock_guard lock(mutex_);
        return last_auth_;
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    int status_ = 200;
    // The model named here differs from the one the tests request, which shows whether a reported
    // model came from the answer or from the configuration.
    std::string reply_ =
        Json{{"model", "fake-model-1"},
             {"choices",
              {{{"message", {{"role", "assistant"}, {"content", "各位来宾，大家好！"}}}}}}}
            .dump();
    Json last_body_;
    std::string last_auth_;
    int calls_ = 0;
};

// Takes any base URL, so the same complete configuration serves both kinds of provider.
Json own_config_at(const std::string& base_url) {
    return Json{{"ai_provider", "self"},
                {"ai_api_url", base_url},
                {"ai_model", "fake-model"},
                {"ai_api_key", kKey}};
}

Json own_config(const FakeChatServer& fake) {
    return own_config_at(fake.base_url());
}

// A provider that takes every call and answers one header line every 200 ms, never finishing.
class DrippingProvider {
  public:
    DrippingProvider() : listen_fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // The port stays 0, which lets the kernel choose a free one; `getsockname` then reads back
        // the choice for `base_url`.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_fd_, 64);
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
    }
    // The thread polls and accepts on the listening socket, so it has to end before that
    // descriptor is closed.
    ~DrippingProvider() {
        thread_.request_stop();
        thread_.join();
        ::close(listen_fd_);
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
    int accepted() const { return accepted_; }

  private:
    // One thread serves all calls. The blank line that ends HTTP headers is never sent, so a
    // client keeps receiving bytes but never a complete response.
    void serve(std::stop_token stop) {
        std::vector<int> calls;
        auto next_drip = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            pollfd p{listen_fd_, POLLIN, 0};
            // Waiting at most 20 ms keeps the drips close to schedule and lets a stop request be
            // noticed soon.
            if (::poll(&p, 1, 20) > 0) {
                const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    ::send(fd, "HTTP/1.1 200 OK\r\n", 17, MSG_NOSIGNAL);
                    calls.push_back(fd);
                    ++accepted_;
                }
            }
            if (std::chrono::steady_clock::now() >= next_drip) {
                for (const int fd : calls) {
                    ::send(fd, "X-Drip: 1\r\n", 11, MSG_NOSIGNAL);
                }
                // Stepping from the planned time and not from now keeps the average pace at 200 ms
                // even when a round runs late.
                next_drip += std::chrono::milliseconds(200);
            }
        }
        for (const int fd : calls) {
            ::close(fd);
        }
    }

    int listen_fd_;
    int port_ = 0;
    // Atomic because the serving thread counts while the test thread polls the value.
    std::atomic<int> accepted_{0};
    std::jthread thread_;
};

TEST(Ai, ConfigKeepsTheKeyEncryptedAndNeverReturnsIt) {
    FakeChatServer fake;
    TestServer server;
    const Account a = sign_in(server, "13600136000");
    EXPECT_EQ(
        get(server, "/v1/ai/config", a.access).body["data"],
        (Json{
            {"ai_provider", "auto"}, {"ai_api_url", ""}, {"ai_model", ""}, {"ai_has_key", false}}));
    EXPECT_EQ(put(server, "/v1/ai/config", own_config(fake), a.access).body["code"], 0);
    const Http got = get(server, "/v1/ai/config", a.access);
    EXPECT_EQ(got.body["data"]["ai_has_key"], true);
    // Searches the raw reply, so the key would be found under any field name.
    EXPECT_EQ(got.raw.find(kKey), std::string::npos);

    // Saving without a key keeps the stored one.
    Json without_key = own_config(fake);
    without_key.erase("ai_api_key");
    without_key["ai_model"] = "fake-model-2";
    put(server, "/v1/ai/config", without_key, a.access);
    EXPECT_EQ(get(server, "/v1/ai/config", a.access).body["data"]["ai_has_key"], true);
    // A masked configuration cannot show whether the right key survived; this call makes the
    // server use it, and the header received by the fake is compared with the original.
    EXPECT_EQ(
        post(server, "/v1/ai/script/generate", {{"requirement", "开场白"}}, a.access).body["code"],
        0);
    EXPECT_EQ(fake.last_auth(), std::string("Bearer ") + kKey);
    EXPECT_EQ(fake.last_body()["model"], "fake-model-2");

    // The key is stored sealed: neither the database nor the log holds it in clear.
    std::ifstream db(server.data_dir() / "cloud.db", std::ios::binary);
    const std::string db_bytes((std::istreambuf_iterator<char>(db)), {});
    // SQLite may still hold recent commits in the write-ahead log, so looking at the main file
    // alone could miss the key.
    std::ifstream wal(server.data_dir() / "cloud.db-wal", std::ios::binary);
    const std::string wal_bytes((std::istreambuf_iterator<char>(wal)), {});
    EXPECT_EQ(db_bytes.find(kKey), std::string::npos);
    EXPECT_EQ(wal_bytes.find(kKey), std::string::npos);
    EXPECT_EQ(server.log_text().find(kKey), std::string::npos);
}

TEST(Ai, ConfigValidation) {
    TestServer server;
    const Account a = sign_in(server, "13600136000");
    struct Case {
        Json body;
        const char* message;
    };
    // Covers an unknown provider name, plain http to a host that is not loopback, a scheme other
    // than http or https, user information in the URL, and a model name of 101 characters. Plain
    // http to loopback is accepted, as the tests using the fakes rely on it.
    const std::vector<Case> cases = {
        {{{"ai_provider", "other"}, {"ai_api_url", ""}, {"ai_model", ""}}, "请求参数不合法"},
        {{{"ai_provider", "self"}, {"ai_api_url", "http://example.com/v1"}, {"ai_model", "m"}},
         "API 地址不合法"},
        {{{"ai_provider", "self"}, {"ai_api_url", "ftp://127.0.0.1/v1"}, {"ai_model", "m"}},
         "API 地址不合法"},
        {{{"ai_provider", "self"}, {"ai_api_url", "https://user@host/v1"}, {"ai_model", "m"}},
         "API 地址不合法"},
        {{{"ai_provider", "self"}, {"ai_api_url", ""}, {"ai_model", std::string(101, 'm')}},
         "模型名称不合法"},
    };
    for (const Case& c : cases) {
        const Http r = put(server, "/v1/ai/config", c.body, a.access);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_EQ(r.body["message"], c.message) << c.body;
    }
    // The `.invalid` domain never resolves, so this success also shows that saving does not need
    // to reach the endpoint.
    EXPECT_EQ(put(server, "/v1/ai/config",
                  {{"ai_provider", "self"},
                   {"ai_api_url", "https://ai.example.invalid/v1"},
                   {"ai_model", "m"}},
                  a.access)
                  .body["code"],
              0);
}

TEST(Ai, GenerateSendsPromptHistoryAndRequirement) {
    FakeChatServer fake;
    TestServer server;
    const Account a = sign_in(server, "13600136000");
    put(server, "/v1/ai/config", own_config(fake), a.access);
    // The history ends in a question that got no answer, so the request sent upstream has two user
    // turns in a row.
    const Json history = {{{"role", "user"}, {"content", "写开场白"}},
                          {{"role", "assistant"}, {"content", "好的"}},
                          {{"role", "user"}, {"content", "没回答的问题"}}};
    const Http r =
        post(server, "/v1/ai/script/generate",
             {{"requirement", "再热情一点"}, {"free", true}, {"history", history}}, a.access);
    EXPECT_EQ(r.body["code"], 0) << r.raw;
    EXPECT_EQ(r.body["data"]["text"], "各位来宾，大家好！");
    const Json sent = fake.last_body();
    // One system prompt, three history entries and the requirement make 5. It is an assertion that
    // stops the test, since the lines below index into the array.
    ASSERT_EQ(sent["messages"].size(), 5u);
    EXPECT_EQ(sent["messages"][0]["role"], "system");
    EXPECT_EQ(sent["messages"][3]["content"], "没回答的问题");
    EXPECT_EQ(sent["messages"][4], (Json{{"role", "user"}, {"content", "再热情一点"}}));
    EXPECT_EQ(sent["stream"], false);
}

TEST(Ai, RequirementAndHistoryLimits) {
    FakeChatServer fake;
    TestServer server;
    const Account a = sign_in(server, "13600136000");
    put(server, "/v1/ai/config", own_config(fake), a.access);
    // Each of these characters takes three bytes in UTF-8, so the text is 6000 bytes but 2000
    // characters; its success shows that the limit is not counted in bytes.
    std::string exactly;
    for (int i = 0; i < 2000; ++i) {
        exactly += "字";
    }
    EXPECT_EQ(
        post(server, "/v1/ai/script/generate", {{"requirement", exactly}}, a.access).body["code"],
        0);
    // One more character makes 2001, just past the limit.
    const Http too_long =
        post(server, "/v1/ai/script/generate", {{"requirement", exactly + "x"}}, a.access);
    EXPECT_EQ(too_long.body["code"], 40021);
    EXPECT_EQ(too_long.body["message"], "单条消息不能超过 2000 字");
    // A requirement of spaces only, one that is not text, and a history entry claiming the system
    // role are all refused.
    for (const Json& bad :
         {Json{{"requirement", "  "}}, Json{{"requirement", 5}},
          Json{{"requirement", "x"}, {"history", {{{"role", "system"}, {"content", "x"}}}}}}) {
        EXPECT_EQ(post(server, "/v1/ai/script/generate", bad, a.access).status, 400) << bad;
    }
    // The entries are numbered 0 to 99 to show which ones survive: keeping the newest 40 starts at
    // 100 - 40 = 60, and that entry follows the system prompt at index 1.
    Json long_history = Json::array();
    for (int i = 0; i < 100; ++i) {
        long_history.push_back(
            {{"role", i % 2 ? "assistant" : "user"}, {"content", std::to_string(i)}});
    }
    post(server, "/v1/ai/script/generate", {{"requirement", "x"}, {"history", long_history}},
         a.access);
    const Json sent = fake.last_body();
    EXPECT_EQ(sent["messages"].size(), 42u) << "system + 40 newest + requirement";
    EXPECT_EQ(sent["messages"][1]["content"], "60");
}

TEST(Ai, UpstreamFailuresAndMissingConfigurationHaveClearMessagesWithoutTheKey) {
    FakeChatServer fake;
    TestServer server;
    const Account a = sign_in(server, "13600136000");
    // Nothing is configured yet, neither by the account nor for the platform, which is a 503.
    // Choosing "self" and leaving its fields blank is the caller's to complete, so the next case
    // expects a 400.
    const Http none = post(server, "/v1/ai/script/generate", {{"requirement", "x"}}, a.access);
    EXPECT_EQ(none.status, 503);
    EXPECT_EQ(none.body["message"], "平台 AI 暂未开通，请在「API 配置」中填写自己的 API");
    put(server, "/v1/ai/config", {{"ai_provider", "self"}, {"ai_api_url", ""}, {"ai_model", ""}},
        a.access);
    const Http incomplete =
        post(server, "/v1/ai/script/generate", {{"requirement", "x"}}, a.access);
    EXPECT_EQ(incomplete.status, 400);
    EXPECT_EQ(incomplete.body["code"], 40020);

    put(server, "/v1/ai/config", own_config(fake), a.access);
    struct Case {
        int status;
        Json body;
        const char* reason;
    };
    // The first answer puts the key in the upstream error text, so passing that text on would fail
    // the search below. The second is a 200 with no choices, which has to count as a failure too.
    for (const Case& c : {Case{500, {{"error", {{"message", kKey}}}}, "上游返回 HTTP 500"},
                          Case{200, {{"choices", Json::array()}}, "响应格式不正确"}}) {
        fake.answer(c.status, c.body);
        const Http r = post(server, "/v1/ai/script/generate", {{"requirement", "x"}}, a.access);
        EXPECT_EQ(r.status, 502);
        EXPECT_EQ(r.body["code"], 50200);
        EXPECT_EQ(r.body["message"], std::string("AI 服务调用失败：") + c.reason);
        EXPECT_EQ(r.raw.find(kKey), std::string::npos);
    }

    // Redirects are not followed.
    Json moved = own_config(fake);
    moved["ai_api_url"] = fake.base_url("/moved/v1");
    put(server, "/v1/ai/config", moved, a.access);
    // Taken before the redirected call: the redirect route does not count, so an unchanged number
    // means the target was not contacted.
    const int calls = fake.calls();
    const Http redirected =
        post(server, "/v1/ai/script/generate", {{"requirement", "x"}}, a.access);
    EXPECT_EQ(redirected.body["message"], "AI 服务调用失败：上游要求重定向，已拒绝");
    EXPECT_EQ(fake.calls(), calls);

    // Nothing listens here.
    Json closed = own_config(fake);
    closed["ai_api_url"] = "http://127.0.0.1:1/v1";
    put(server, "/v1/ai/config", closed, a.access);
    EXPECT_EQ(
        post(server, "/v1/ai/script/generate", {{"requirement", "x"}}, a.access).body["message"],
        "AI 服务调用失败：无法连接");
    EXPECT_EQ(server.log_text().find(kKey), std::string::npos);
}

TEST(Ai, TestCallUsesTypedFieldsOverStoredOnes) {
    FakeChatServer fake;
    TestServer server;
    const Account a = sign_in(server, "13600136000");
    // With no typed fields and nothing stored there is no endpoint to try, hence the 503.
    const Http blank = post(server, "/v1/ai/test", Json::object(), a.access);
    EXPECT_EQ(blank.status, 503);
    const Http typed =
        post(server, "/v1/ai/test",
             {{"ai_api_url", fake.base_url()}, {"ai_api_key", kKey}, {"ai_model", "typed-model"}},
             a.access);
    EXPECT_EQ(typed.body["code"], 0) << typed.raw;
    // The reported model is the one in the provider's answer, while the request checked below
    // carried the typed name.
    EXPECT_EQ(typed.body["data"]["model"], "fake-model-1");
    EXPECT_GE(typed.body["data"]["latency_ms"].get<std::int64_t>(), 0);
    EXPECT_EQ(fake.last_body()["max_tokens"], 1);
    EXPECT_EQ(fake.last_body()["model"], "typed-model");
    EXPECT_EQ(get(server, "/v1/ai/config", a.access).body["data"]["ai_has_key"], false)
        << "a test stores nothing";
    // The fields typed a moment ago were not kept, so a URL alone leaves the key and model
    // missing.
    const Http partial = post(server, "/v1/ai/test", {{"ai_api_url", fake.base_url()}}, a.access);
    EXPECT_EQ(partial.body["code"], 40020);
}

TEST(Ai, PlatformEndpointFromSettingsWithKeyFile) {
    FakeChatServer fake;
    // `mkdtemp` writes the chosen name into this buffer, so it has to be a modifiable array and
    // not a pointer to a literal.
    char dir_pattern[] = "/tmp/lumaro-cloud-ai-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(dir_pattern);
    const auto key_file = dir / "platform.key";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the server starts. The trailing newline is deliberate input: the header expected below has
    // none, so the server must strip it.
    std::ofstream(key_file) << "platform-secret\n";
    ::chmod(key_file.c_str(), 0600);
    {
        // The inner scope ends the server before the directory with its key file is removed.
        TestServer server(Json{{"platform_ai",
                                {{"base_url", fake.base_url()},
                                 {"model", "house-model"},
                                 {"key_file", key_file.string()}}}});
        const Account a = sign_in(server, "13600136000");
        EXPECT_EQ(get(server, "/v1/ai/platform-status", a.access).body["data"],
                  (Json{{"available", true}, {"model", "house-model"}}));
        EXPECT_EQ(
            post(server, "/v1/ai/script/generate", {{"requirement", "x"}}, a.access).body["code"],
            0);
        // The account has saved no configuration here, so the default "auto" falls back to the
        // platform's endpoint and key.
        EXPECT_EQ(fake.last_auth(), "Bearer platform-secret");
        EXPECT_EQ(fake.last_body()["model"], "house-model");
        // "auto" prefers the user's own endpoint once it is complete.
        Json own = own_config(fake);
        own["ai_provider"] = "auto";
        put(server, "/v1/ai/config", own, a.access);
        post(server, "/v1/ai/script/generate", {{"requirement", "x"}}, a.access);
        EXPECT_EQ(fake.last_auth(), std::string("Bearer ") + kKey);
    }
    std::filesystem::remove_all(dir);
}

TEST(Ai, ACallEndsAtItsDeadlineHoweverSlowlyTheProviderAnswers) {
    DrippingProvider provider;
    // Bytes arrive every 200 ms, so a timeout that restarts with each read would never fire; only
    // a limit on the whole call can end it after 1 second.
    TestServer server(Json{{"ai_timeout_seconds", 1}});
    const Account a = sign_in(server, "13600136010");
    put(server, "/v1/ai/config", own_config_at(provider.base_url()), a.access);
    const auto asked = std::chrono::steady_clock::now();
    const Http r = post(server, "/v1/ai/script/generate", {{"requirement", "开场白"}}, a.access);
    EXPECT_EQ(r.status, 502);
    EXPECT_EQ(r.body["code"], 50200);
    EXPECT_EQ(r.body["message"], "AI 服务调用失败：响应超时");
    // The bound of 4 seconds leaves room for a slow machine while still catching a call that goes
    // on unchecked.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(4));
}

TEST(Ai, CallsInFlightAreCappedPerAccountAndOverall) {
    DrippingProvider provider;
    // The caps of 1 per account and 2 overall can be told apart with three accounts. The 3-second
    // timeout keeps calls open long enough to be counted, yet lets them end by themselves.
    TestServer server(
        Json{{"ai_timeout_seconds", 3}, {"ai_calls_per_account", 1}, {"ai_calls_in_flight", 2}});
    std::vector<Account> accounts;
    // The list is filled before any thread starts, since the threads use references to its
    // elements.
    for (const char* phone : {"13600136011", "13600136012", "13600136013"}) {
        accounts.push_back(sign_in(server, phone));
        put(server, "/v1/ai/config", own_config_at(provider.base_url()), accounts.back().access);
    }
    auto generate = [&](const Account& who) {
        return post(server, "/v1/ai/script/generate", {{"requirement", "开场白"}}, who.access);
    };
    // Answering in under a second, against a timeout of 3, shows that the call was turned away and
    // did not wait for a slot.
    auto refused_at_once = [&](const Account& who, const char* what) {
        const auto asked = std::chrono::steady_clock::now();
        const Http r = generate(who);
        EXPECT_EQ(r.status, 429) << what;
        EXPECT_EQ(r.body["code"], 50200) << what;
        EXPECT_EQ(r.body["message"], "AI 服务调用失败：请求过多，请稍后重试") << what;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1)) << what;
    };
    std::jthread first([&] { generate(accounts[0]); });
    // Waiting for the provider to accept makes sure the first call holds its slot; without it the
    // second call could get there first.
    ASSERT_TRUE(eventually([&] { return provider.accepted() == 1; }));
    refused_at_once(accounts[0], "a second call of the same account");
    std::jthread second([&] { generate(accounts[1]); });
    ASSERT_TRUE(eventually([&] { return provider.accepted() == 2; }));
    // This account has no call of its own running, so only the overall cap of 2 can refuse it.
    refused_at_once(accounts[2], "a call past the overall cap");
    // Both calls run into their timeout, and joining waits until they have returned.
    first.join();
    second.join();
    // Slots come back when calls end.
    std::jthread again([&] { generate(accounts[2]); });
    // The third accepted connection proves that the account refused before now got through. The
    // jthread joins at the end of the scope, before the earlier declared server and provider go
    // away.
    EXPECT_TRUE(eventually([&] { return provider.accepted() == 3; }));
}

} // namespace
} // namespace cloud_test
