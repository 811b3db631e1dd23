/*
 * Exercises provisioning end to end against servers on the local machine. The fixture makes a
 * certificate authority, serves ZIP archives built by make_zip over HTTPS, and passes address,
 * digest and authority through the environment. Most tests then call convert() and look at the
 * error text, the names left in the application data folder and the request counters. A plain HTTP
 * server runs alongside so that a download that slips to it would be counted. The size cap test
 * calls provision_ffmpeg directly instead.
 */
#include "audio/ffmpeg_download.h"
#include "audio/ffmpeg_provision.h"
#include "audio/sha256.h"
#include "audio/transcode_test_support.h"

#include <httplib.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <zip.h>

namespace lumaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumaro::testing::names_in;
using lumaro::testing::read_text;
using lumaro::testing::ScopedEnv;
using lumaro::testing::tone_wav;
using lumaro::testing::write_text;

// Stands in front of the provisioning error when it comes back through convert(). Errors taken
// straight from provision_ffmpeg do not carry it, as the size cap test shows.
const std::string kPrefix = "ffmpeg 自动下载失败（首次使用需联网）: ";

// A certificate authority made for this run only, and a server certificate for 127.0.0.1
// signed by it.
struct ThrowawayCa {
    fs::path dir;
    fs::path ca_cert, server_cert, server_key;

    // The three openssl calls depend on each other in this order: the first writes the authority's
    // key and certificate, the second the server's key and signing request, and the third signs
    // that request with the authority's key.
    explicit ThrowawayCa(fs::path where) : dir(std::move(where)) {
        fs::create_directories(dir);
        write_text(dir / "ca.cnf", "[req]\ndistinguished_name = dn\nprompt = no\n"
                                   "x509_extensions = ext\n[dn]\nCN = Lumaro throwaway CA\n"
                                   "[ext]\nbasicConstraints = critical,CA:TRUE\n"
                                   "keyUsage = critical,keyCertSign,cRLSign\n"
                                   "subjectKeyIdentifier = hash\n");
        write_text(dir / "server.cnf",
                   "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = 127.0.0.1\n");
        // The client connects to an IP address, so the certificate has to list it as an IP entry
        // among its alternative names. The extensions are given at signing time through -extfile,
        // since signing does not take them from the request by default.
        write_text(dir / "server.ext", "subjectAltName = IP:127.0.0.1\nbasicConstraints = "
                                       "CA:FALSE\nextendedKeyUsage = serverAuth\n");
        ca_cert = dir / "ca.crt";
        server_cert = dir / "server.crt";
        server_key = dir / "server.key";
        const std::string d = dir.string() + "/";
        // With -nodes the private key is written unencrypted, so neither openssl nor the server
        // needs a passphrase.
        openssl({"req", "-x509", "-config", d + "ca.cnf", "-newkey", "ec", "-pkeyopt",
                 "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", d + "ca.key", "-out",
                 ca_cert.string(), "-days", "2"});
        openssl({"req", "-new", "-config", d + "server.cnf", "-newkey", "ec", "-pkeyopt",
                 "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", server_key.string(), "-out",
                 d + "server.csr"});
        openssl({"x509", "-req", "-in", d + "server.csr", "-CA", ca_cert.string(), "-CAkey",
                 d + "ca.key", "-set_serial", "1", "-days", "2", "-extfile", d + "server.ext",
                 "-out", server_cert.string()});
    }

    // A separate void function because GoogleTest's ASSERT macros return from the function they
    // stand in and cannot be used in a constructor. A failure here therefore ends only this call;
    // SetUp notices it afterwards through HasFatalFailure().
    static void openssl(std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/openssl");
        auto run = run_watched(args, {});
        ASSERT_TRUE(run.ok()) << run.error();
        ASSERT_EQ(run->exit_code, 0) << run->err_tail;
    }
};

struct ZipEntry {
    std::string name;
    std::string content;
    // An executable regular file unless the entry says otherwise. Folders and links set their own
    // type bits, and for a link the content is the path it points to.
    mode_t mode = S_IFREG | 0755;
};

// A ZIP archive as bytes, made with libzip; modes are recorded as a Unix archiver does.
std::string make_zip(const fs::path& scratch, const std::vector<ZipEntry>& entries) {
    const fs::path file = scratch / "made.zip";
    fs::remove(file);
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const auto& e : entries) {
        zip_int64_t index;
        if (S_ISDIR(e.mode)) {
            index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The last argument, 0, leaves the buffer with the caller. libzip reads it only during
            // zip_close, so the entries must stay alive and unchanged until then, which the
            // reference parameter allows here.
            zip_source_t* source =
                zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
            index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        }
        EXPECT_GE(index, 0) << e.name << ": " << zip_strerror(archive);
        // A Unix mode sits in the upper 16 bits of the attributes. For example, S_IFREG | 0755 is
        // 0x81ED and is stored as 0x81ED0000; the unpacker shifts it back down to read the file
        // type.
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                         ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(e.mode) << 16);
    }
    // The archive reaches the disk only when it is closed, so the file is read back after this
    // line.
    EXPECT_EQ(zip_close(archive), 0);
    return read_text(file);
}

// FFmpeg as the archive carries it: it answers "-version" itself and converts through Debian's.
const std::string kProvisionedFfmpeg =
    "#!/bin/sh\nif [ \"$1\" = -version ]; then echo 'ffmpeg version provisioned'; exit 0; fi\n"
    "exec /usr/bin/ffmpeg \"$@\"\n";

const std::string kTop = "ffmpeg-test-build/";

// The top folder comes first because the unpacker derives the folder to search from the first
// name: "ffmpeg-test-build/" leads to "ffmpeg-test-build/bin/". The documentation and licence are
// there to show that they are not installed.
std::vector<ZipEntry> good_entries() {
    return {{kTop, "", S_IFDIR | 0755},
            {kTop + "bin/", "", S_IFDIR | 0755},
            {kTop + "bin/ffmpeg", kProvisionedFfmpeg},
            {kTop + "bin/ffprobe", "#!/bin/sh\nexit 0\n"},
            {kTop + "bin/ffplay", "#!/bin/sh\nexit 0\n"},
            {kTop + "doc/readme.txt", "documentation", S_IFREG | 0644},
            {kTop + "LICENSE", "licence", S_IFREG | 0644}};
}

// No FFmpeg anywhere until provisioning installs one; a local HTTPS server holds archives.
class ProvisionTest : public lumaro::testing::TranscodeTest {
  protected:
    // Certificates come first because the HTTPS server loads them when it is constructed. Ports
    // are bound before the threads start, and the good archive is stored before any test sends a
    // request.
    void SetUp() override {
        TranscodeTest::SetUp();
        ca = std::make_unique<ThrowawayCa>(dir / "ca");
        // Catches a fatal failure in the base SetUp or in an openssl call, which would otherwise
        // let setup carry on with missing certificate files.
        if (HasFatalFailure())
            return;
        https =
            std::make_unique<httplib::SSLServer>(ca->server_cert.c_str(), ca->server_key.c_str());
        ASSERT_TRUE(https->is_valid());
        // Registered before the catch-all pattern, because httplib takes the first handler that
        // matches. The port is captured by reference and read per request, so it may be assigned
        // further down.
        https->Get("/to-http", [&](const httplib::Request&, httplib::Response& res) {
            ++https_hits;
            res.set_redirect("http://127.0.0.1:" + std::to_string(http_port) + "/good.zip");
        });
        https->Get("/(.*)", [&](const httplib::Request& req, httplib::Response& res) {
            ++https_hits;
            // The captured group is the path without its leading slash, which is exactly the form
            // of the map's keys.
            auto it = archives.find(req.matches[1]);
            if (it == archives.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/zip");
        });
        // Answers any path with the good archive, so following a redirect here would yield bytes
        // with the right digest. Only a refusal of plain HTTP can then make the redirect case fail
        // as expected.
        http.Get("/(.*)", [&](const httplib::Request&, httplib::Response& res) {
            ++http_hits;
            res.set_content(archives["good.zip"], "application/zip");
        });
        // The system picks a free port, and binding now makes the number known before any address
        // is built from it.
        https_port = https->bind_to_any_port("127.0.0.1");
        http_port = http.bind_to_any_port("127.0.0.1");
        https_thread = std::thread([&] { https->listen_after_bind(); });
        http_thread = std::thread([&] { http.listen_after_bind(); });
        while (!https->is_running() || !http.is_running())
            std::this_thread::sleep_for(1ms);
        archives["good.zip"] = make_zip(dir, good_entries());
    }
    void TearDown() override {
        // Still null when SetUp stopped before making the server, in which case no thread was
        // started and there is nothing to join.
        if (https) {
            // listen_after_bind returns only after its server is stopped, so joining first would
            // wait forever.
            https->stop();
            http.stop();
            https_thread.join();
            http_thread.join();
        }
        TranscodeTest::TearDown();
    }

    std::string https_url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(https_port) + "/" + path;
    }
    // The environment settings of one attempt; a digest of nullopt is left unset.
    void configure(const std::string& url, std::optional<std::string> digest,
                   bool trust_ca = true) {
        // emplace destroys the previous ScopedEnv before making the next one, so a test may call
        // configure repeatedly, as the table of failures does.
        url_env.emplace("LUMARO_FFMPEG_URL", url);
        sha_env.emplace("LUMARO_FFMPEG_SHA256", std::move(digest));
        ca_env.emplace("LUMARO_FFMPEG_CA_FILE",
                       trust_ca ? std::optional<std::string>(ca->ca_cert.string()) : std::nullopt);
    }
    // Goes through transcode rather than provision_ffmpeg, so a test sees the message and the
    // files that a real conversion would leave.
    Reply convert() {
        return transcode({{"target", "flac"}, {"ext", "wav"}}, tone_wav(8000, 1, 0.5));
    }

    std::unique_ptr<ThrowawayCa> ca;
    std::unique_ptr<httplib::SSLServer> https;
    httplib::Server http;
    std::thread https_thread, http_thread;
    int https_port = 0, http_port = 0;
    // Atomic because the handlers count on server threads while the test thread reads and resets
    // the values.
    std::atomic<int> https_hits{0}, http_hits{0};
    std::map<std::string, std::string> archives;
    std::optional<ScopedEnv> url_env, sha_env, ca_env;
};

TEST_F(ProvisionTest, AGoodArchiveInstallsAndIsThenUsed) {
    configure(https_url("good.zip"), sha256_hex(archives["good.zip"]));
    auto first = convert();
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(
        lumaro::testing::probe((*first)["out_path"].get<std::string>())["streams"][0]["codec_name"],
        "flac");
    // One request fetched the archive; the same count after the second conversion shows that the
    // installed copy was used without another download.
    EXPECT_EQ(https_hits, 1);
    // The programs and nothing else: no archive, no staging folder, no documentation.
    EXPECT_EQ(names_in(app_data), (std::set<std::string>{"ffmpeg", "transcode-cache"}));
    EXPECT_EQ(names_in(app_data / "ffmpeg"),
              (std::set<std::string>{"ffmpeg", "ffplay", "ffprobe"}));
    EXPECT_EQ(read_text(app_data / "ffmpeg" / "ffmpeg"), kProvisionedFfmpeg);

    auto info = ffmpeg_info();
    ASSERT_TRUE(info.ok());
    EXPECT_EQ((*info)["installed"], true);
    EXPECT_EQ((*info)["path"], (app_data / "ffmpeg" / "ffmpeg").string());
    // Only the stub script prints this line, so it proves that the installed program was asked and
    // not the system's FFmpeg.
    EXPECT_EQ((*info)["version"], "ffmpeg version provisioned");

    auto second = convert();
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(https_hits, 1);
}

TEST_F(ProvisionTest, KeepOnlyInstallsFfmpegAlone) {
    const std::set<std::string> all = {"ffmpeg", "ffplay", "ffprobe"};
    // "TRUE" and "1" switch the setting on. "yes" does not, and gives the same three programs as
    // leaving the variable unset.
    const struct {
        std::optional<std::string> keep_only;
        std::set<std::string> installed;
    } cases[] = {
        {"TRUE", {"ffmpeg"}},
        {"1", {"ffmpeg"}},
        {"yes", all},
        {std::nullopt, all},
    };
    configure(https_url("good.zip"), sha256_hex(archives["good.zip"]));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep_only.value_or("(unset)"));
        // Without this the FFmpeg of the previous round would be found, nothing would be
        // provisioned and the setting would not be read.
        fs::remove_all(app_data / "ffmpeg");
        ScopedEnv keep("KEEP_ONLY_FFMPEG", c.keep_only);
        auto r = convert();
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(names_in(app_data / "ffmpeg"), c.installed);
    }
}

TEST_F(ProvisionTest, EveryFailureLeavesNothingBehind) {
    // Adds the entries at the end of a good archive, so the top folder and the programs are in
    // order and only the added entry can cause the refusal.
    const auto with = [](std::vector<ZipEntry> extra) {
        auto entries = good_entries();
        entries.insert(entries.end(), extra.begin(), extra.end());
        return entries;
    };
    // The absolute entry names this very path, and the loop checks after each case that nothing
    // appeared there.
    const fs::path outside = dir / "outside";
    archives["dotdot.zip"] = make_zip(dir, with({{kTop + "../../outside", "escaped"}}));
    archives["absolute.zip"] = make_zip(dir, with({{outside.string(), "escaped"}}));
    // The FFmpeg entry is sound here. The link beside it is enough to refuse the whole archive,
    // since entry types are checked before anything is extracted.
    archives["link.zip"] = make_zip(dir, {{kTop, "", S_IFDIR | 0755},
                                          {kTop + "bin/ffmpeg", kProvisionedFfmpeg},
                                          {kTop + "bin/ffprobe", "/bin/sh", S_IFLNK | 0777}});
    // Names must match exactly, so "ffmpeg.exe" does not count as "ffmpeg", and an extracted
    // ffprobe alone does not make the archive usable.
    archives["no-ffmpeg.zip"] = make_zip(dir, {{kTop, "", S_IFDIR | 0755},
                                               {kTop + "bin/ffprobe", "#!/bin/sh\nexit 0\n"},
                                               {kTop + "bin/ffmpeg.exe", "MZ"}});
    // The first name has no slash and so gives no top folder, even though a proper bin/ffmpeg
    // follows it.
    archives["no-top.zip"] =
        make_zip(dir, {{"ffmpeg", kProvisionedFfmpeg}, {kTop + "bin/ffmpeg", kProvisionedFfmpeg}});
    archives["not-zip.zip"] = "PK\x03\x04 but nothing more";
    // Passes every check up to the trial run, where exit code 3 fails it. This covers the cleanup
    // of programs that have already been moved into the final folder.
    archives["broken-ffmpeg.zip"] = make_zip(dir, {{kTop + "bin/ffmpeg", "#!/bin/sh\nexit 3\n"}});

    // "right" is the digest of the bytes actually served, so the archive cases get past the digest
    // check and fail at the step they are meant for.
    enum class Digest { right, wrong, unset, malformed };
    const struct {
        const char* name;
        std::string url;
        Digest digest;
        bool trust_ca;
        std::string error;
        // Counts requests that reached a handler. Zero means the attempt ended earlier, for
        // instance at the settings or, for the untrusted certificate, during the TLS handshake.
        int https_hits;
    } cases[] = {
        {"wrong digest", https_url("good.zip"), Digest::wrong, true,
         "The downloaded ffmpeg archive does not match its expected SHA-256 digest", 1},
        {"no digest", https_url("good.zip"), Digest::unset, true, kNoDownloadConfiguredText, 0},
        {"no address", "", Digest::right, true, kNoDownloadConfiguredText, 0},
        {"blank address", "  ", Digest::right, true, kNoDownloadConfiguredText, 0},
        {"malformed digest", https_url("good.zip"), Digest::malformed, true,
         "Failed to download ffmpeg", 0},
        {"plain http", "http://127.0.0.1:" + std::to_string(http_port) + "/good.zip", Digest::right,
         true, "Failed to download ffmpeg", 0},
        {"redirect to http", https_url("to-http"), Digest::right, true, "Failed to download ffmpeg",
         1},
        {"untrusted certificate", https_url("good.zip"), Digest::right, false,
         "Failed to download ffmpeg", 0},
        {"not found", https_url("missing.zip"), Digest::right, true, "Failed to download ffmpeg",
         1},
        {"dot-dot entry", https_url("dotdot.zip"), Digest::right, true, "Failed to unpack ffmpeg",
         1},
        {"absolute entry", https_url("absolute.zip"), Digest::right, true,
         "Failed to unpack ffmpeg", 1},
        {"link entry", https_url("link.zip"), Digest::right, true, "Failed to unpack ffmpeg", 1},
        {"missing executable", https_url("no-ffmpeg.zip"), Digest::right, true,
         "No such file or directory (os error 2)", 1},
        {"no top folder", https_url("no-top.zip"), Digest::right, true,
         "Failed to get inner folder", 1},
        {"not a ZIP archive", https_url("not-zip.zip"), Digest::right, true,
         "Failed to read ZIP archive", 1},
        {"ffmpeg does not run", https_url("broken-ffmpeg.zip"), Digest::right, true,
         "FFmpeg failed to install, please install manually.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        https_hits = 0;
        http_hits = 0;
        // Redirects and missing files are checked against the good archive.
        const auto served = archives.find(c.url.substr(c.url.rfind('/') + 1));
        // The key is what follows the last slash, such as "dotdot.zip". An address without a slash
        // is looked up whole, because npos + 1 wraps round to 0.
        const std::string& body = served != archives.end() ? served->second : archives["good.zip"];
        // Stays empty for Digest::unset, which leaves the variable unset. "12ab" has 4 of the 64
        // digits needed, so it is rejected before any request is made.
        std::optional<std::string> digest;
        if (c.digest == Digest::right)
            digest = sha256_hex(body);
        else if (c.digest == Digest::wrong)
            digest = sha256_hex("another archive");
        else if (c.digest == Digest::malformed)
            digest = "12ab";
        configure(c.url, digest, c.trust_ca);
        auto r = convert();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), kPrefix + c.error);
        // Not even an empty "ffmpeg" folder may remain, so the next case starts from the same
        // state.
        EXPECT_TRUE(names_in(app_data).empty()) << *names_in(app_data).begin();
        EXPECT_FALSE(fs::exists(outside));
        EXPECT_EQ(https_hits, c.https_hits);
        EXPECT_EQ(http_hits, 0);
    }
}

// Tries both sides of the limit: a cap one byte below the archive's size refuses it, and a cap
// equal to the size lets it through.
TEST_F(ProvisionTest, AnArchiveOverTheSizeCapIsRefused) {
    FfmpegDownloadSettings settings{.url = https_url("good.zip"),
                                    .sha256 = sha256_hex(archives["good.zip"]),
                                    .ca_file = ca->ca_cert,
                                    .max_bytes = archives["good.zip"].size() - 1};
    auto refused = provision_ffmpeg(env.paths, settings, false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Failed to download ffmpeg");
    EXPECT_TRUE(names_in(app_data).empty());

    settings.max_bytes = archives["good.zip"].size();
    auto installed = provision_ffmpeg(env.paths, settings, false);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(*installed, app_data / "ffmpeg" / "ffmpeg");
}

TEST_F(ProvisionTest, SettingsFileInTheDataFolder) {
    // Address and digest come from the file alone, as this test does not call configure. Only the
    // authority's certificate is passed through the environment.
    write_text(app_data / kFfmpegSettingsFile,
               "# where FFmpeg comes from\nurl = " + https_url("good.zip") +
                   "\nsha256 = " + sha256_hex(archives["good.zip"]) + "\n");
    ScopedEnv ca_file("LUMARO_FFMPEG_CA_FILE", ca->ca_cert.string());
    auto r = convert();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(fs::exists(app_data / "ffmpeg" / "ffmpeg"));
}

} // namespace
} // namespace lumaro
