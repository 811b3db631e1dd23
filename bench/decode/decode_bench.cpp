// decode_audio against `ffmpeg -i FILE -f wav OUT` on the same files in the same run: the time
// on a 5-minute FLAC and a 5-minute M4A, then the peak memory a decode adds to the input it
// holds, from 1 to 20 minutes and for a decode of about 2 GiB of PCM. Prints the figures and
// their ratios; it passes or fails nothing. `decode_bench --peak FILE` decodes one file in a
// fresh process and prints what the decode added to its peak resident size; `decode_bench --time`
// prints the time table alone; `decode_bench --repeat FILE N` decodes one file N times and prints
// the median wall and processor time of a decode (a steady loop to profile).

#include "app/test_env.h"
#include "audio/audio_commands.h"
#include "platform/run_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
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

// Read at its exact size, so that reading leaves no larger peak than the bytes themselves.
Bytes read_all(const fs::path& path) {
    Bytes bytes(fs::file_size(path));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The medians of two runs taken in turn, so that load which comes and goes falls on both.
template <class A, class B> std::pair<double, double> alternating_medians_ms(A&& a, B&& b) {
    std::vector<double> a_ms, b_ms;
    const auto time_ms = [](auto& run, int i, std::vector<double>& into) {
        const auto start = Clock::now();
        if (!run(i))
            return false;
        into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        return true;
    };
    for (int i = 0; i < kRuns; ++i)
        if (!time_ms(a, i, a_ms) || !time_ms(b, i, b_ms))
            return {-1, -1};
    std::sort(a_ms.begin(), a_ms.end());
    std::sort(b_ms.begin(), b_ms.end());
    return {a_ms[kRuns / 2], b_ms[kRuns / 2]};
}

struct Bench {
    fs::path dir = testing::fresh_temp_dir("decode-bench");
    testing::TestServices services;
    RecorderState recorder;
    CommandEnv env{.paths = {.app_data = dir / "data"},
                   .recorder = recorder,
                   .events = services,
                   .workers = services,
                   .dialogs = services};
};

double process_cpu_ms() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// This process's peak resident size. Not getrusage: its figure survives exec and would carry
// the peak of the process that started this one.
double peak_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// In this process: read the file, decode it once, print the peak it added and the PCM size.
int measure_peak(const char* file) {
    Bench b;
    Bytes bytes = read_all(file);
    const double input_mib = static_cast<double>(bytes.size()) / (1 << 20);
    const double before = peak_mib();
    CommandRequest request{"decode_audio", Json::object(), std::move(bytes)};
    auto reply = commands::decode_audio(request, b.env);
    if (!reply) {
        std::fprintf(stderr, "decode_audio failed: %s\n", reply.error().c_str());
        return 1;
    }
    const auto out = fs::file_size((*reply)["wav_path"].get<std::string>());
    std::printf("%.1f %.1f %.1f\n", peak_mib() - before, input_mib,
                static_cast<double>(out) / (1 << 20));
    fs::remove_all(b.dir);
    return 0;
}

// The same decode again and again: the median wall time and the processor time of this
// process (all threads) per decode.
int repeat_decode(const char* file, int rounds) {
    Bench b;
    const Bytes bytes = read_all(file);
    std::vector<double> wall_ms, cpu_ms;
    for (int i = 0; i < rounds; ++i) {
        CommandRequest request{"decode_audio", Json::object(), bytes};
        const double cpu_before = process_cpu_ms();
        const auto start = Clock::now();
        auto reply = commands::decode_audio(request, b.env);
        wall_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpu_ms.push_back(process_cpu_ms() - cpu_before);
        if (!reply) {
            std::fprintf(stderr, "decode_audio failed: %s\n", reply.error().c_str());
            return 1;
        }
        fs::remove((*reply)["wav_path"].get<std::string>());
    }
    std::sort(wall_ms.begin(), wall_ms.end());
    std::sort(cpu_ms.begin(), cpu_ms.end());
    std::printf("%s: median of %d decodes %.1f ms wall, %.1f ms processor\n", file, rounds,
                wall_ms[wall_ms.size() / 2], cpu_ms[cpu_ms.size() / 2]);
    fs::remove_all(b.dir);
    return 0;
}

// Music-like stereo content of the given length: two tones over pink noise.
std::vector<std::string> music_source(int seconds) {
    const std::string d = std::to_string(seconds);
    return {"-f",
            "lavfi",
            "-i",
            "anoisesrc=color=pink:amplitude=0.2:duration=" + d + ":r=44100",
            "-f",
            "lavfi",
            "-i",
            "sine=frequency=220:duration=" + d + ":sample_rate=44100",
            "-f",
            "lavfi",
            "-i",
            "sine=frequency=331:duration=" + d + ":sample_rate=44100",
            "-filter_complex",
            "[0][1][2]amerge=inputs=3,pan=stereo|c0<c0+c1|c1<c0+c2"};
}

const std::vector<std::string> kFlac = {"-c:a", "flac"};
const std::vector<std::string> kM4a = {"-c:a", "aac", "-b:a", "192k"};

bool encode(std::vector<std::string> source, const std::vector<std::string>& codec,
            const fs::path& out) {
    source.insert(source.end(), codec.begin(), codec.end());
    source.push_back(out.string());
    return ffmpeg(source);
}

int time_against_ffmpeg(Bench& b) {
    std::printf("%-10s %14s %14s %22s\n", "file", "decode_audio", "ffmpeg -f wav",
                "decode_audio / ffmpeg");
    for (const auto& [name, codec] : {std::pair{"tone.flac", kFlac}, std::pair{"tone.m4a", kM4a}}) {
        const fs::path file = b.dir / name;
        if (!encode(music_source(300), codec, file))
            return 1;
        const Bytes bytes = read_all(file);
        // The requests, each holding its own copy of the bytes, are made before timing.
        std::vector<CommandRequest> requests(kRuns, {"decode_audio", Json::object(), bytes});
        const fs::path out = b.dir / "ffmpeg-out.wav";
        const auto [ours, theirs] = alternating_medians_ms(
            [&](int i) {
                auto reply = commands::decode_audio(requests[i], b.env);
                if (!reply)
                    std::fprintf(stderr, "decode_audio failed: %s\n", reply.error().c_str());
                return reply.ok();
            },
            [&](int) {
                return ffmpeg({"-i", file.string(), "-f", "wav", out.string()});
            });
        if (ours < 0 || theirs < 0)
            return 1;
        std::printf("%-10s %11.1f ms %11.1f ms %21.2fx\n", name, ours, theirs, ours / theirs);
    }
    double load = 0;
    ::getloadavg(&load, 1);
    std::printf("median of %d runs each, taken in turn; goal: decode_audio / ffmpeg at most 0.25x; "
                "1-minute load average %.2f\n\n",
                kRuns, load);
    return 0;
}

int peaks(Bench& b, const char* self) {
    std::printf("%-22s %10s %10s %18s\n", "input", "input MiB", "PCM MiB", "peak above input");
    struct Case {
        std::string label;
        std::vector<std::string> source;
        std::vector<std::string> codec;
        std::string ext;
    };
    std::vector<Case> cases;
    for (int minutes : {1, 5, 20}) {
        cases.push_back(
            {std::to_string(minutes) + " min FLAC", music_source(minutes * 60), kFlac, ".flac"});
        cases.push_back(
            {std::to_string(minutes) + " min M4A", music_source(minutes * 60), kM4a, ".m4a"});
    }
    // About 2 GiB of 16-bit stereo PCM; tones compress well, so the input stays below 1 GiB.
    cases.push_back(
        {"3.4 h FLAC (2 GiB PCM)",
         {"-f", "lavfi", "-i", "sine=frequency=220:duration=12200:sample_rate=44100", "-ac", "2"},
         kFlac,
         ".flac"});
    double worst = 0;
    for (const auto& c : cases) {
        const fs::path file = b.dir / ("peak" + c.ext);
        if (!encode(c.source, c.codec, file))
            return 1;
        auto run = run_and_capture({self, "--peak", file.string()});
        fs::remove(file);
        double added = 0, input = 0, pcm = 0;
        if (!run || run->exit_code != 0 ||
            std::sscanf(run->out.c_str(), "%lf %lf %lf", &added, &input, &pcm) != 3) {
            std::fprintf(stderr, "%s: %s\n", c.label.c_str(), run ? run->err.c_str() : "");
            return 1;
        }
        worst = std::max(worst, added);
        std::printf("%-22s %10.1f %10.1f %14.1f MiB\n", c.label.c_str(), input, pcm, added);
    }
    std::printf("largest peak above the input: %.1f MiB; goal: at most 64 MiB at any length\n",
                worst);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--peak")
        return measure_peak(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--repeat")
        return repeat_decode(argv[2], std::max(1, std::atoi(argv[3])));
    // `--time` prints the time table alone.
    const bool time_only = argc == 2 && std::string(argv[1]) == "--time";
    Bench b;
    const int failed = time_against_ffmpeg(b) ||
                       (!time_only && peaks(b, fs::read_symlink("/proc/self/exe").c_str()));
    fs::remove_all(b.dir);
    return failed;
}
