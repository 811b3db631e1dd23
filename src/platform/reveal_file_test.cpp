/*
 * Runs reveal_file against a private D-Bus daemon and a fake xdg-open placed first on PATH, so the
 * real desktop is not involved. The suite shares one bus, while each test gets its own folder,
 * scripts and PATH. A test picks the route by what it puts on the bus: a StandInFileManager, a
 * service file the bus can start, or nothing, which leads to the opener. Results arrive from other
 * processes as marker files or recorded calls, so the tests poll for them with eventually.
 */
#include "platform/reveal_file.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; it passes our environment on to the daemon.
extern char** environ;

namespace lumaro {
namespace {

namespace fs = std::filesystem;

// The process id keeps parallel runs apart, and the removal clears what an earlier test or run
// left under the same name.
fs::path fresh_folder(const std::string& name) {
    auto dir = fs::temp_directory_path() / ("lumaro-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The temporary stream closes at the end of its statement, so the script is complete and no longer
// open for writing when something runs it; Linux refuses to execute a file that is open for
// writing.
void write_script(const fs::path& file, const std::string& body) {
    std::ofstream(file) << "#!/bin/sh\n" << body;
    fs::permissions(file, fs::perms::owner_all);
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits for something another process does; fails the test after a generous bound.
bool eventually(const std::function<bool()>& done) {
    // A steady clock keeps the bound right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A session bus of our own: nothing on it but what a test puts there.
class PrivateBus {
  public:
    // Starts the daemon and blocks until it has printed its address, so the bus accepts
    // connections once the object exists. On failure the address stays empty, which SetUpTestSuite
    // turns into a test failure.
    explicit PrivateBus(const fs::path& dir) : service_dir_(dir / "services") {
        fs::create_directories(service_dir_);
        const fs::path config = dir / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type>"
                              << "<listen>unix:tmpdir=" << dir.string() << "</listen>"
                              << "<servicedir>" << service_dir_.string() << "</servicedir>"
                              << "<policy context=\"default\">"
                              << "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              << "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                              << "</policy></busconfig>";
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The daemon's standard output becomes the pipe, where --print-address=1 sends the address
        // line.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string config_arg = "--config-file=" + config.string();
        const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1",
                              nullptr};
        ::posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // Our copy of the write end is closed by now, so a daemon that dies without printing gives
        // end of file here instead of a read that never returns.
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            address_ += c;
        ::close(fds[0]);
    }
    ~PrivateBus() {
        // pid_ is still 0 when the pipe could not be made, and kill with 0 would signal our own
        // process group. The wait reaps the child, so it is gone before its folder is removed.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }
    const fs::path& service_dir() const { return service_dir_; }

  private:
    fs::path service_dir_;
    pid_t pid_ = 0;
    std::string address_;
};

constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "</interface></node>";

// Stands in for a file manager: owns the name on the bus and records each ShowItems call.
// Its calls are served only while a test pumps its context, so a caller that waited for
// the reply would never get one.
class StandInFileManager {
  public:
    explicit StandInFileManager(const std::string& address) : context_(g_main_context_new()) {
        // GDBus delivers calls to the context that is the thread default at registration. Making
        // the private one current for the setup keeps ShowItems calls queued until wait_for_call
        // runs it.
        g_main_context_push_thread_default(context_);
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        node_ = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            &StandInFileManager::on_call, nullptr, nullptr, {}};
        if (connection_ && node_) {
            registration_ = g_dbus_connection_register_object(
                connection_, "/org/freedesktop/FileManager1", node_->interfaces[0], &vtable, this,
                nullptr, nullptr);
            // The name is requested after the object is registered, so a caller that sees the name
            // owned also finds the object there.
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (reply != nullptr) {
                guint32 result = 0;
                g_variant_get(reply, "(u)", &result);
                owns_name_ = result == 1;
                g_variant_unref(reply);
            }
        }
        g_main_context_pop_thread_default(context_);
    }
    ~StandInFileManager() {
        if (registration_ != 0)
            g_dbus_connection_unregister_object(connection_, registration_);
        // Closing the connection makes the bus drop the name, so later tests on the shared bus do
        // not find this file manager.
        if (connection_ != nullptr) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        if (node_ != nullptr)
            g_dbus_node_info_unref(node_);
        // Runs what unregistering and closing left queued before the context is released.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_unref(context_);
    }
    bool owns_name() const { return owns_name_; }

    // Returns at once when calls already holds an entry, so a test that expects another call has
    // to clear it first.
    bool wait_for_call() {
        return eventually([this] {
            while (g_main_context_iteration(context_, FALSE)) {
            }
            return !calls.empty();
        });
    }

    struct Call {
        std::vector<std::string> uris;
        std::string startup_id;
    };
    std::vector<Call> calls;

  private:
    // GLib takes a plain function pointer, so this is static and gets the object back through the
    // user data given at registration.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer self) {
        if (g_strcmp0(method, "ShowItems") == 0) {
            const gchar** uris = nullptr;
            const gchar* startup_id = nullptr;
            // This format allocates only the array; its strings and startup_id still belong to
            // parameters. That is why they are copied into Call and only the array is freed.
            g_variant_get(parameters, "(^a&s&s)", &uris, &startup_id);
            Call call;
            for (const gchar** u = uris; u && *u; ++u)
                call.uris.emplace_back(*u);
            call.startup_id = startup_id;
            g_free(uris);
            static_cast<StandInFileManager*>(self)->calls.push_back(std::move(call));
        }
        // Finishes the invocation, which also gives up the reference the handler was handed.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GMainContext* context_;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    guint registration_ = 0;
    bool owns_name_ = false;
};

class RevealFileTest : public ::testing::Test {
  protected:
    // The address has to be in the environment before the first reveal_file call, because GIO
    // looks it up when it connects to the session bus.
    static void SetUpTestSuite() {
        bus_folder = fresh_folder("reveal-bus");
        bus = std::make_unique<PrivateBus>(bus_folder);
        ASSERT_FALSE(bus->address().empty()) << "dbus-daemon did not start";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    }
    static void TearDownTestSuite() {
        // The daemon is stopped first, as its socket and service folder live in the folder being
        // removed.
        bus.reset();
        fs::remove_all(bus_folder);
    }

    void SetUp() override {
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "files/Music");
        // The space and the non-ASCII letters force percent-encoding in the file URI.
        std::ofstream(dir / "files/Music/婚礼 开场.mp3") << "x";
        // Records its arguments, then ends only once the test lets it (or gives up).
        const std::string d = dir.string();
        // The arguments go to opened.part and are then renamed, so a test that sees opened reads
        // it whole. The wait lasts at least 1000 times 0.02 s, about 20 s, which is longer than
        // the 15 s limit in eventually.
        write_script(dir / "bin/xdg-open", "exec >/dev/null 2>&1\n"
                                           "printf '%s\\n' \"$@\" > '" +
                                               d +
                                               "/opened.part'\n"
                                               "mv '" +
                                               d + "/opened.part' '" + d +
                                               "/opened'\n"
                                               "i=0\n"
                                               "while [ ! -e '" +
                                               d +
                                               "/release' ] && [ $i -lt 1000 ]; do\n"
                                               "  sleep 0.02; i=$((i + 1))\n"
                                               "done\n"
                                               "touch '" +
                                               d + "/finished'\n");
        // Copied into a string because setenv may invalidate the pointer. The new PATH puts the
        // fake opener first and keeps the system folders for the touch, mv and sleep it calls.
        const char* old_path = std::getenv("PATH");
        saved_path = old_path ? old_path : "";
        ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override {
        // Lets an opener that is still waiting finish. It may touch files while the folder is
        // being deleted, so errors from the removal are ignored.
        std::ofstream(dir / "release") << "";
        ::setenv("PATH", saved_path.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::string opened() const { return read_text(dir / "opened"); }

    static inline fs::path bus_folder;
    static inline std::unique_ptr<PrivateBus> bus;
    // gtest builds a new fixture object for each test, so this initializer gives each one an
    // emptied folder.
    fs::path dir = fresh_folder("reveal");
    std::string saved_path;
};

TEST_F(RevealFileTest, RunningFileManagerGetsShowItemsWithTheFileUri) {
    StandInFileManager file_manager(bus->address());
    ASSERT_TRUE(file_manager.owns_name());
    const std::string music = (dir / "files/Music").string();
    struct Case {
        std::string path;
        std::string uri;
    };
    // Each UTF-8 byte outside ASCII is escaped by itself, so 婚 becomes %E5%A9%9A and the space
    // %20, while slashes stay. The second case shows that a folder is passed on as itself, not as
    // its parent.
    const Case cases[] = {
        {music + "/婚礼 开场.mp3",
         "file://" + music + "/%E5%A9%9A%E7%A4%BC%20%E5%BC%80%E5%9C%BA.mp3"},
        {music, "file://" + music},
    };
    for (const auto& c : cases) {
        // Without this the second round would be satisfied by the call from the first.
        file_manager.calls.clear();
        ASSERT_TRUE(reveal_file(c.path).ok()) << c.path;
        ASSERT_TRUE(file_manager.wait_for_call()) << c.path;
        ASSERT_EQ(file_manager.calls.size(), 1u);
        EXPECT_EQ(file_manager.calls[0].uris, std::vector<std::string>{c.uri});
        EXPECT_EQ(file_manager.calls[0].startup_id, "");
    }
    // The bus route worked, so the fallback must not have run too.
    EXPECT_FALSE(fs::exists(dir / "opened"));
}

TEST_F(RevealFileTest, RelativePathIsShownFromTheWorkingFolder) {
    StandInFileManager file_manager(bus->address());
    ASSERT_TRUE(file_manager.owns_name());
    const auto previous = fs::current_path();
    fs::current_path(dir / "files");
    const auto result = reveal_file("Music");
    // The working folder belongs to the whole process, so it is restored before any assertion can
    // leave the test and before TearDown deletes the folder.
    fs::current_path(previous);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(file_manager.wait_for_call());
    EXPECT_EQ(file_manager.calls[0].uris,
              std::vector<std::string>{"file://" + (dir / "files/Music").string()});
}

TEST_F(RevealFileTest, WithoutAFileManagerTheContainingFolderOpensWithoutWaiting) {
    const std::string music = (dir / "files/Music").string();
    ASSERT_TRUE(reveal_file(music + "/婚礼 开场.mp3").ok());
    ASSERT_TRUE(eventually([&] { return fs::exists(dir / "opened"); }));
    EXPECT_EQ(opened(), music + "\n");
    // The opener is still running: the call returned without waiting for it.
    EXPECT_FALSE(fs::exists(dir / "finished"));
    std::ofstream(dir / "release") << "";
    EXPECT_TRUE(eventually([&] { return fs::exists(dir / "finished"); }));

    // Cleared so that the next checks see the second opener's markers. The release file stays, so
    // that opener ends without waiting.
    for (const char* marker : {"opened", "finished"})
        fs::remove(dir / marker);
    // A trailing slash leaves the path without a file name, so containing_folder first drops the
    // slash and then takes the parent: files/Music/ becomes files/Music and then files.
    ASSERT_TRUE(reveal_file(music + "/").ok());
    ASSERT_TRUE(eventually([&] { return fs::exists(dir / "opened"); }));
    EXPECT_EQ(opened(), (dir / "files").string() + "\n");
    EXPECT_TRUE(eventually([&] { return fs::exists(dir / "finished"); }));
}

TEST_F(RevealFileTest, FailureToStartTheOpenerIsReported) {
    // PATH is then cut down to this emptied folder, so an xdg-open installed on the system cannot
    // be found instead.
    fs::remove(dir / "bin/xdg-open");
    ::setenv("PATH", (dir / "bin").string().c_str(), 1);
    auto r = reveal_file((dir / "files/Music").string());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST_F(RevealFileTest, FileManagerThatTheBusCanStartIsStartedByTheCall) {
    const fs::path started = dir / "started";
    // The script leaves a marker and exits without ever owning the name. reveal_file still
    // succeeds, since it asks for no reply.
    write_script(dir / "bin/file-manager", "touch '" + started.string() + "'\n");
    const fs::path service = bus->service_dir() / "org.freedesktop.FileManager1.service";
    std::ofstream(service) << "[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec="
                           << (dir / "bin/file-manager").string() << "\n";
    // The daemon rereads its service folder on ReloadConfig. Waiting for the answer means the new
    // name is listed before reveal_file asks for the activatable names.
    auto reload = [] {
        GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(c, nullptr);
        GVariant* r = g_dbus_connection_call_sync(
            c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReloadConfig", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (r != nullptr)
            g_variant_unref(r);
        g_object_unref(c);
    };
    reload();
    ASSERT_TRUE(reveal_file((dir / "files/Music").string()).ok());
    EXPECT_TRUE(eventually([&] { return fs::exists(started); }));
    EXPECT_FALSE(fs::exists(dir / "opened"));
    // The bus outlives this test, so the service is removed and the daemon reloaded; otherwise
    // tests that run later would be sent to this file manager instead of the opener.
    fs::remove(service);
    reload();
}

} // namespace
} // namespace lumaro
