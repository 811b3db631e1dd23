/*
 * Gives the transcoding tests their inputs, their file helpers and a fixture that runs the
 * commands in isolation. The fixture builds its folders under a temporary directory, points a
 * command environment at them and overrides several process-wide environment variables until it is
 * destroyed. Tests call the commands through its wrappers and then inspect the result with the
 * file helpers or ffprobe. Since environment variables belong to the whole process, tests using it
 * must not run at the same time in one process.
 */
#pragma once

// Helpers shared by the transcoding tests: audio made at test time, stub programs, ffprobe.

#include "app/test_env.h"
#include "audio/audio_commands.h"
#include "audio/wav_header.h"
#include "platform/watched_child.h"
#include "support/command.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace lumaro::testing {

// A 16-bit PCM WAV file of a 440 Hz tone.
inline Bytes tone_wav(std::uint32_t rate, std::uint16_t channels, double seconds) {
    // The cast drops a partial frame: 8000 Hz for 0.5 s gives 4000 frames, and two channels of 2
    // bytes make that 16000 data bytes.
    const auto frames = static_cast<std::uint32_t>(rate * seconds);
    const std::uint32_t data_bytes = frames * channels * 2;
    const auto header = wav_header_bytes(rate, channels, 16, data_bytes);
    Bytes out(header.begin(), header.end());
    out.reserve(out.size() + data_bytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The peak of 12000 stays well inside the 16-bit limit of 32767, so the tone does not
        // clip. All channels of a frame get this same sample.
        const auto s = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440.0 * i / rate));
        for (std::uint16_t c = 0; c < channels; ++c) {
            // WAV samples are stored low byte first; splitting them by hand gives that order on
            // any host.
            out.push_back(static_cast<std::uint8_t>(s & 0xFF));
            out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
        }
    }
    return out;
}

// Creates the parent folders first, since opening a stream does not. An existing file is replaced,
// not appended to.
inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as empty text, so a test that must tell a missing file from
// an empty one has to check for existence itself.
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An executable shell script.
inline void write_script(const std::filesystem::path& path, const std::string& body) {
    write_text(path, "#!/bin/sh\n" + body);
    // A newly written file has no execute bit, so the script could not be started without this. It
    // replaces the whole mode: the owner may read, write and execute, others nothing.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

inline std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    // With the error code overload, a folder that is missing or cannot be opened gives the end
    // iterator, so the result is an empty set and not an exception. Subfolders are listed by name
    // but not entered.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        names.insert(entry.path().filename().string());
    return names;
}

// What ffprobe reads of a file: its first stream and its format.
inline Json probe(const std::filesystem::path& file) {
    // The absolute path matters because the fixture below replaces PATH, so a search by name could
    // miss the program.
    auto run = run_watched({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                            "stream=codec_name,sample_rate,channels,bit_rate:format=duration",
                            "-of", "json", file.string()},
                           {.capture_out = true});
    if (!run || run->exit_code != 0)
        return Json::object();
    // The last argument turns off parse exceptions; malformed output gives a discarded value. A
    // failed run gives an empty object above.
    return Json::parse(run->out, nullptr, false);
}

// Sets an environment variable (or removes it) for the lifetime of the object.
class ScopedEnv {
  public:
    // The old value is copied before the variable is changed, because setenv may invalidate the
    // pointer that getenv returned. An empty optional records that the variable was unset, which
    // differs from being set to empty text. The name is kept as a pointer and must outlive the
    // object, as a string literal does.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    // A copy would restore the variable a second time, possibly over a later change.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { set(old_); }

  private:
    void set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// A program folder, an application data folder and a command environment under a fresh
// temporary folder; PATH holds only the given folders while the test runs.
class TranscodeTest : public ::testing::Test {
  protected:
    explicit TranscodeTest(std::string search_path = "")
        : path_env_("PATH", std::move(search_path)) {}

    Reply transcode(Json args, std::optional<Bytes> data = std::nullopt) {
        CommandRequest request{"transcode_audio", std::move(args), std::move(data)};
        return commands::transcode_audio(request, env);
    }
    Reply ffmpeg_info() {
        CommandRequest request{"ffmpeg_info", Json::object(), std::nullopt};
        return commands::ffmpeg_info(request, env);
    }
    Reply clear_transcode_cache() {
        CommandRequest request{"clear_transcode_cache", Json::object(), std::nullopt};
        return commands::clear_transcode_cache(request, env);
    }

    // Members are initialized in the order of declaration, whatever the constructor's list says:
    // the paths below derive from this one, and the command environment uses the paths, the
    // recorder and the services, so it must follow them.
    std::filesystem::path dir = fresh_temp_dir("transcode");
    // A ':' in the data folder's name must not be taken for an FFmpeg protocol.
    std::filesystem::path app_data = dir / "data:home";
    std::filesystem::path bin = dir / "bin";
    std::filesystem::path cache = app_data / "transcode-cache";
    TestServices services;
    RecorderState recorder;
    CommandEnv env{.paths = {.app_data = app_data, .executable_dir = bin},
                   .recorder = recorder,
                   .events = services,
                   .workers = services,
                   .dialogs = services};

    void SetUp() override {
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(app_data);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

  private:
    // Declared last, these are destroyed first and in reverse order, which puts the old values
    // back even when an assertion ends the test early. An unset optional removes the variable, so
    // settings on the developer's machine do not reach the tests.
    ScopedEnv path_env_;
    ScopedEnv url_env_{"LUMARO_FFMPEG_URL", std::nullopt};
    ScopedEnv sha_env_{"LUMARO_FFMPEG_SHA256", std::nullopt};
    ScopedEnv ca_env_{"LUMARO_FFMPEG_CA_FILE", std::nullopt};
    ScopedEnv keep_env_{"KEEP_ONLY_FFMPEG", std::nullopt};
};

} // namespace lumaro::testing
