// decode_audio on a 5-minute FLAC and a 5-minute M4A against `ffmpeg -i FILE -f wav OUT` on
// the same files in the same run. Prints the median times and their ratio; it passes or
// fails nothing.

#include "app/test_env.h"
#include "audio/audio_commands.h"
#include "platform/run_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lumaro;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

bool ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"});
    auto run = run_and_capture(args);
    if (!run || run->exit_code != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", run ? run->err.c_str() : run.error().c_str());
        return false;
    }
    return true;
}

Bytes read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class F> double median_ms(F&& run) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        if (!run(i))
            return -1;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[kRuns / 2];
}

} // namespace

int main() {
    const fs::path dir = testing::fresh_temp_dir("decode-bench");
    testing::TestServices services;
    RecorderState recorder;
    CommandEnv env{.paths = {.app_data = dir / "data"},
                   .recorder = recorder,
                   .events = services,
                   .workers = services,
                   .dialogs = services};

    // Five minutes of stereo music-like content: two tones over pink noise.
    const fs::path source = dir / "source.wav";
    if (!ffmpeg({"-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.2:duration=300:r=44100",
                 "-f", "lavfi", "-i", "sine=frequency=220:duration=300:sample_rate=44100", "-f",
                 "lavfi", "-i", "sine=frequency=331:duration=300:sample_rate=44100",
                 "-filter_complex", "[0][1][2]amerge=inputs=3,pan=stereo|c0<c0+c1|c1<c0+c2",
                 source.string()}))
        return 1;
    const struct {
        const char* name;
        std::vector<std::string> encode;
    } inputs[] = {
        {"tone.flac", {"-c:a", "flac"}},
        {"tone.m4a", {"-c:a", "aac", "-b:a", "192k"}},
    };

    std::printf("%-10s %14s %14s %8s\n", "file", "decode_audio", "ffmpeg -f wav", "ratio");
    for (const auto& input : inputs) {
        const fs::path file = dir / input.name;
        std::vector<std::string> args = {"-i", source.string()};
        args.insert(args.end(), input.encode.begin(), input.encode.end());
        args.push_back(file.string());
        if (!ffmpeg(args))
            return 1;
        const Bytes bytes = read_all(file);

        // The requests, each holding its own copy of the bytes, are made before timing.
        std::vector<CommandRequest> requests(kRuns, {"decode_audio", Json::object(), bytes});
        const double ours = median_ms([&](int i) {
            auto reply = commands::decode_audio(requests[i], env);
            if (!reply)
                std::fprintf(stderr, "decode_audio failed: %s\n", reply.error().c_str());
            return reply.ok();
        });
        const fs::path out = dir / "ffmpeg-out.wav";
        const double theirs = median_ms([&](int) {
            return ffmpeg({"-i", file.string(), "-f", "wav", out.string()});
        });
        if (ours < 0 || theirs < 0)
            return 1;
        std::printf("%-10s %11.1f ms %11.1f ms %7.2fx\n", input.name, ours, theirs, theirs / ours);
    }
    std::printf("ratio = ffmpeg time / decode_audio time (above 1: decode_audio is faster), "
                "median of %d runs each\n",
                kRuns);
    fs::remove_all(dir);
    return 0;
}
