/*
 * Runs the server binary as a child process and talks to it over HTTP on loopback. A TestServer
 * builds a temporary folder with settings and a clock file, picks a port once, then starts the
 * child and polls until it answers; the destructor stops it and deletes the folder. The clock file
 * is shared with the outbox reader, a second short-lived process, so both see the same offset. The
 * request helpers build a Call and pass it through call(), which turns any reply into an Http
 * value. sign_in chains them: request a code, read it from the outbox, log in.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "polling.h"

extern char** environ;

namespace cloud_test {

namespace {

// The server may refuse a large body before reading it; writing the rest must not kill us.
const bool kIgnoreSigpipe = [] {
    // Runs during static initialization, so it covers the whole test process. A write to a closed
    // socket then returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// The port stays 0 in the zeroed address, so bind lets the kernel choose one and getsockname reads
// back the choice. The socket is closed again because the server has to bind that port itself.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Runs the program with the arguments, stdout and stderr to the given file.
int spawn(const std::vector<std::string>& args, const std::filesystem::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Append mode keeps the earlier log when restart() opens the same file for a new process.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // File actions run in the order they were added, so descriptor 1 is already the output file
    // when 2 becomes its copy.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    // The pointers borrow the strings in `args`, which outlive the spawn call. The list must end
    // with a null pointer.
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument has to be a usable path to the
    // program.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start lumaro-cloud");
    }
    return pid;
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

TestServer::TestServer(const Json& settings) {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/lumaro-cloud-test-XXXXXX";
    root_ = ::mkdtemp(pattern);
    data_dir_ = root_ / "data";
    clock_file_ = root_ / "clock";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // server is started.
    std::ofstream(clock_file_) << 0;
    // Tests sign in repeatedly; the resend pause is tested on its own.
    Json merged = {{"code_resend_seconds", 0}};
    // Keys in `settings` replace the defaults: passing code_resend_seconds as 60 overrides the 0
    // above.
    merged.update(settings);
    std::ofstream(root_ / "settings.json") << merged.dump();
    port_ = free_port();
    start();
}

void TestServer::start() {
    pid_ = spawn({LUMARO_CLOUD_BINARY, "serve", "--data", data_dir_.string(), "--port",
                  std::to_string(port_), "--config", (root_ / "settings.json").string(),
                  "--test-clock-file", clock_file_.string()},
                 root_ / "server.log");
    // Any HTTP response counts as ready, even an error status, because the result is only false
    // when no response arrived.
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(std::chrono::milliseconds(200));
    if (eventually([&] { return static_cast<bool>(client.Get("/v1/config/app")); },
                   std::chrono::seconds(5), std::chrono::milliseconds(50))) {
        return;
    }
    throw std::runtime_error("lumaro-cloud did not start: " + log_text());
}

void TestServer::stop() {
    // The guard makes a second stop() harmless. It also matters because kill with pid -1 would
    // signal every process the user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // Waiting reaps the child and ensures it has exited before restart() changes its files or
        // the destructor removes them.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

// The port, folder, settings file and clock offset are all kept, so the new process continues from
// the old one's data.
void TestServer::restart(const std::function<void()>& while_stopped) {
    stop();
    while_stopped();
    start();
}

TestServer::~TestServer() {
    stop();
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::string TestServer::log_text() const {
    return read_file(root_ / "server.log");
}

std::int64_t TestServer::peak_memory_kib() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // For a line such as "VmHWM:   5120 kB", substr(6) drops the label; stoll skips the blanks
        // and stops before the unit, giving 5120. The value belongs to the current process, so a
        // restart begins a new peak.
        if (line.starts_with("VmHWM:")) {
            return std::stoll(line.substr(6));
        }
    }
    return 0;
}

void TestServer::advance_clock(std::int64_t seconds) {
    // The file holds the total offset, not the step: advancing by 60 and then by 30 writes 60 and
    // then 90.
    offset_s_ += seconds;
    std::ofstream(clock_file_) << offset_s_;
}

std::optional<std::string> TestServer::outbox_code(const std::string& phone) const {
    const auto out = root_ / ("outbox-" + std::to_string(::getpid()) + ".txt");
    // spawn() appends, so output left by an earlier call would otherwise come before the new code.
    std::filesystem::remove(out);
    const int pid = spawn({LUMARO_CLOUD_BINARY, "sms-outbox", "--data", data_dir_.string(),
                           "--test-clock-file", clock_file_.string(), phone},
                          out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string text = read_file(out);
    // Standard error goes to the same file, so after a failure the text may be an error message
    // and is not returned as a code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string Http::header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

Http call(const TestServer& server, const Call& c) {
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(std::chrono::seconds(30));
    httplib::Headers headers = c.headers;
    headers.emplace("X-Device-Id", "web-test1");
    headers.emplace("X-Platform", "web");
    if (!c.token.empty()) {
        headers.emplace("Authorization", "Bearer " + c.token);
    }
    // raw_body wins over body, and with neither the body is empty. GET, DELETE and OPTIONS do not
    // send it.
    const std::string body = c.raw_body ? *c.raw_body : (c.body ? c.body->dump() : "");
    // Starts as "no response", so a method that matches no branch ends in the failure below.
    httplib::Result res{nullptr, httplib::Error::Unknown};
    if (c.method == "GET") {
        res = client.Get(c.path.c_str(), headers);
    } else if (c.method == "DELETE") {
        res = client.Delete(c.path.c_str(), headers);
    } else if (c.method == "POST") {
        res = client.Post(c.path.c_str(), headers, body, c.content_type.c_str());
    } else if (c.method == "PUT") {
        res = client.Put(c.path.c_str(), headers, body, c.content_type.c_str());
    } else if (c.method == "OPTIONS") {
        res = client.Options(c.path.c_str(), headers);
    } else if (c.method == "PATCH") {
        res = client.Patch(c.path.c_str(), headers, body, c.content_type.c_str());
    }
    Http out;
    if (!res) {
        // Records a failure without stopping the test; the caller gets status 0 and an empty
        // reply.
        ADD_FAILURE() << "no reply for " << c.method << " " << c.path;
        return out;
    }
    out.status = res->status;
    out.raw = res->body;
    out.headers = res->headers;
    // With exceptions off, a reply that is not JSON gives a discarded value here, while `raw`
    // still holds its text.
    out.body = Json::parse(res->body, nullptr, false);
    return out;
}

namespace {

Call make_call(const std::string& method, const std::string& path, std::optional<Json> body,
               const std::string& token) {
    Call c;
    c.method = method;
    c.path = path;
    c.body = std::move(body);
    c.token = token;
    return c;
}

} // namespace

Http get(const TestServer& server, const std::string& path, const std::string& token) {
    return call(server, make_call("GET", path, std::nullopt, token));
}

Http post(const TestServer& server, const std::string& path, const Json& body,
          const std::string& token) {
    return call(server, make_call("POST", path, body, token));
}

Http put(const TestServer& server, const std::string& path, const Json& body,
         const std::string& token) {
    return call(server, make_call("PUT", path, body, token));
}

Http del(const TestServer& server, const std::string& path, const std::string& token) {
    return call(server, make_call("DELETE", path, std::nullopt, token));
}

Http upload(const TestServer& server, const std::string& method, const std::string& path,
            const std::string& bytes, const std::string& token) {
    Call c = make_call(method, path, std::nullopt, token);
    // Setting raw_body sends the bytes unchanged instead of as dumped JSON.
    c.raw_body = bytes;
    c.content_type = "application/octet-stream";
    c.headers.emplace("X-App-Version", "1.0.0");
    return call(server, c);
}

Account sign_in(TestServer& server, const std::string& phone, const std::string& device_uid,
                const Json& extra) {
    Account a;
    a.phone = phone;
    a.device_uid = device_uid;
    const Http sent = post(server, "/v1/auth/sms/send", {{"phone", phone}});
    // The default -1 makes a reply without "code" fail the check. EXPECT is used because ASSERT
    // needs a function returning void.
    EXPECT_EQ(sent.body.value("code", -1), 0) << sent.raw;
    const auto code = server.outbox_code(phone);
    EXPECT_TRUE(code.has_value());
    Json body = {{"phone", phone},
                 {"code", code.value_or("")},
                 {"device_uid", device_uid},
                 {"platform", "web"},
                 {"device_name", "Linux x86_64"}};
    // Fields in `extra` replace those above, so a test can change the platform, for example.
    body.update(extra);
    const Http login = post(server, "/v1/auth/sms/login", body);
    EXPECT_EQ(login.body.value("code", -1), 0) << login.raw;
    // Falling back to an empty object lets the lookups below yield 0 and empty strings when the
    // login reply has no data.
    a.login_reply = login.body.value("data", Json::object());
    a.user_id = a.login_reply.value("user_id", std::int64_t{0});
    a.access = a.login_reply.value("access_token", "");
    a.refresh = a.login_reply.value("refresh_token", "");
    return a;
}

} // namespace cloud_test
