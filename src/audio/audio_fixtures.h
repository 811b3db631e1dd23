/*
 * Supplies test audio and video by running sox or ffmpeg from a table of command lines, then hands
 * out paths or bytes. A request first looks in a folder owned by the process; on a miss it fills
 * the recipe's placeholders, runs the command and returns the new path. Recipes built from the
 * tone request it through the same function, so it has to be finished before several of them run
 * at once.
 */
#pragma once

// Test-time audio files, made with ffmpeg and sox in a temporary folder on first use.

#include "platform/run_process.h"
#include "support/command.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumaro::testing {

namespace fixtures_detail {

namespace fs = std::filesystem;

// "{tone}" is the one-second stereo source, "{mono}" the mono one, "{out}" the file made.
struct Recipe {
    // The program comes first. A placeholder is replaced only where it is a whole argument; inside
    // a longer one it would reach the program unchanged.
    std::vector<std::string> argv;
};

inline const std::map<std::string, Recipe>& recipes() {
    // The static map is built once even when several threads ask first, and is only read
    // afterwards, so concurrent runs share it without a lock. ffmpeg picks the container from the
    // output's extension unless "-f adts" names it. The pan filter puts the mono noise on the left
    // at full level and on the right at half, so the channels differ.
    static const std::map<std::string, Recipe> all = {
        {"tone.wav",
         {{"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "synth", "1", "sine", "440",
           "sine", "660", "vol", "0.5"}}},
        {"mono8k.wav",
         {{"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "{out}", "synth", "1", "sine", "440",
           "vol", "0.5"}}},
        {"s24.wav", {{"ffmpeg", "-i", "{tone}", "-c:a", "pcm_s24le", "{out}"}}},
        {"f32.wav", {{"ffmpeg", "-i", "{tone}", "-c:a", "pcm_f32le", "{out}"}}},
        {"u8.wav", {{"ffmpeg", "-i", "{tone}", "-c:a", "pcm_u8", "{out}"}}},
        {"ima.wav", {{"ffmpeg", "-i", "{tone}", "-c:a", "adpcm_ima_wav", "{out}"}}},
        {"msadpcm.wav", {{"ffmpeg", "-i", "{tone}", "-c:a", "adpcm_ms", "{out}"}}},
        {"tone.flac", {{"ffmpeg", "-i", "{tone}", "-c:a", "flac", "{out}"}}},
        {"tone.ogg", {{"ffmpeg", "-i", "{tone}", "-c:a", "libvorbis", "{out}"}}},
        {"tone.webm", {{"ffmpeg", "-i", "{tone}", "-c:a", "libvorbis", "{out}"}}},
        {"flac.mka", {{"ffmpeg", "-i", "{tone}", "-c:a", "flac", "{out}"}}},
        // Long enough for many batches of FLAC frames in flight at once.
        {"long.flac",
         {{"ffmpeg", "-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.5:duration=20:r=44100",
           "-af", "pan=stereo|c0=c0|c1=0.5*c0", "-c:a", "flac", "{out}"}}},
        {"long24.flac",
         {{"ffmpeg", "-f", "lavfi", "-i", "anoisesrc=color=white:amplitude=0.3:duration=12:r=48000",
           "-ac", "2", "-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24",
           "{out}"}}},
        {"tone.m4a", {{"ffmpeg", "-i", "{tone}", "-c:a", "aac", "{out}"}}},
        // Long enough for many batches of AAC frames; one without noise substitution, one at a
        // rate where most frames use it.
        {"long.m4a",
         {{"ffmpeg", "-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.3:duration=20:r=44100",
           "-af", "pan=stereo|c0=c0|c1=0.5*c0", "-c:a", "aac", "-aac_pns", "0", "{out}"}}},
        {"long.aac",
         {{"ffmpeg", "-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.3:duration=20:r=44100",
           "-af", "pan=stereo|c0=c0|c1=0.5*c0", "-c:a", "aac", "-aac_pns", "0", "-f", "adts",
           "{out}"}}},
        {"long-noise.m4a",
         {{"ffmpeg", "-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.3:duration=20:r=44100",
           "-af", "pan=stereo|c0=c0|c1=0.5*c0", "-c:a", "aac", "-b:a", "64k", "{out}"}}},
        {"tone.aac", {{"ffmpeg", "-i", "{tone}", "-c:a", "aac", "-f", "adts", "{out}"}}},
        {"tone.mp3", {{"ffmpeg", "-i", "{tone}", "-c:a", "libmp3lame", "{out}"}}},
        {"tone.aiff", {{"sox", "{tone}", "{out}"}}},
        {"tone.opus", {{"ffmpeg", "-i", "{tone}", "-c:a", "libopus", "{out}"}}},
        {"alac.m4a", {{"ffmpeg", "-i", "{tone}", "-c:a", "alac", "{out}"}}},
        {"video-first.mp4",
         {{"ffmpeg", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=5:duration=1", "-i", "{tone}",
           "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "aac", "{out}"}}},
        {"video-only.mp4",
         {{"ffmpeg", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=5:duration=1", "-c:v", "mpeg4",
           "{out}"}}},
    };
    return all;
}

inline Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives empty bytes, just as an empty file does.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace fixtures_detail

// The folder of this process's fixtures, removed when the process ends.
inline const std::filesystem::path& fixture_dir() {
    struct Folder {
        // The process id keeps test programs that run side by side out of each other's folder.
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("lumaro-audio-fixtures-" + std::to_string(::getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            // With an error code a failed removal does not throw, which inside a destructor would
            // end the program.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

// The path of a fixture, made when it does not exist yet; an empty path when making failed.
inline std::filesystem::path fixture_path(const std::string& name) {
    using namespace fixtures_detail;
    const fs::path out = fixture_dir() / name;
    if (fs::exists(out))
        return out;
    // A name without a recipe gives an empty path but no test failure, unlike a recipe whose run
    // fails.
    const auto it = recipes().find(name);
    if (it == recipes().end())
        return {};
    std::vector<std::string> argv;
    // The tone request recurses one level at most, since the recipe of tone.wav has no "{tone}"
    // itself.
    for (const auto& arg : it->second.argv) {
        if (arg == "{out}")
            argv.push_back(out.string());
        else if (arg == "{tone}")
            argv.push_back(fixture_path("tone.wav").string());
        else
            argv.push_back(arg);
    }
    // Goes right behind the program name, ahead of the inputs. With -y ffmpeg overwrites without
    // asking.
    if (argv[0] == "ffmpeg")
        argv.insert(argv.begin() + 1, {"-hide_banner", "-loglevel", "error", "-y"});
    auto run = run_and_capture(argv);
    // ADD_FAILURE does not leave the function, so the caller still gets the empty path.
    if (!run || run->exit_code != 0) {
        ADD_FAILURE() << "could not make " << name << ": " << (run ? run->err : run.error());
        return {};
    }
    return out;
}

// Makes several fixtures at once, each ffmpeg or sox run on its own thread.
inline void make_fixtures(const std::vector<std::string>& names) {
    // Made before the threads start: otherwise each of them could find the tone missing and write
    // it while another reads it.
    fixture_path("tone.wav");
    std::vector<std::thread> runs;
    for (const auto& name : names)
        runs.emplace_back([name] { fixture_path(name); });
    // Each thread must be joined, as destroying a joinable std::thread ends the program.
    for (auto& run : runs)
        run.join();
}

inline Bytes fixture_bytes(const std::string& name) {
    const auto path = fixture_path(name);
    return path.empty() ? Bytes{} : fixtures_detail::read_bytes(path);
}

} // namespace lumaro::testing
