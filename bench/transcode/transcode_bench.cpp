// transcode_audio on a 4-minute WAV against running the same ffmpeg command directly, in
// back-to-back pairs. Prints the time of each and the overhead ratio; it passes or fails nothing.

#include "app/test_env.h"
#include "audio/audio_commands.h"
#include "audio/ffmpeg_command.h"
#include "audio/ffmpeg_locate.h"
#include "audio/wav_header.h"
#include "platform/watched_child.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lumaro;
using Clock = std::chrono::steady_clock;

struct Bench {
    fs::path dir = testing::fresh_temp_dir("transcode-bench");
    testing::TestServices services;
    RecorderState recorder;
    CommandEnv env{.paths = {.app_data = dir / "data", .executable_dir = dir / "bin"},
                   .recorder = recorder,
                   .events = services,
                   .workers = services,
                   .dialogs = services};
    Bytes wav;
    fs::path input = dir / "input.wav";

    Bench() {
        constexpr std::uint32_t kRate = 44100;
        constexpr std::uint32_t kFrames = kRate * 240;
        const auto header = wav_header_bytes(kRate, 2, 16, kFrames * 4);
        wav.assign(header.begin(), header.end());
        wav.reserve(wav.size() + kFrames * 4);
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const auto left = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 440 * t));
            const auto right = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 554 * t));
            for (std::int16_t s : {left, right}) {
                wav.push_back(static_cast<std::uint8_t>(s & 0xFF));
                wav.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
            }
        }
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()),
                   static_cast<std::streamsize>(wav.size()));
    }
    ~Bench() { fs::remove_all(dir); }
};

Bench& bench() {
    static Bench instance;
    return instance;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of the children reaped so far: both sides reap their ffmpeg before returning.
double reaped_children_cpu() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timed {
    double wall = 0;
    double ffmpeg_cpu = 0;
};

template <class Run> Timed timed(Run&& run) {
    const double cpu_before = reaped_children_cpu();
    const auto start = Clock::now();
    run();
    return {seconds_since(start), reaped_children_cpu() - cpu_before};
}

struct Pairs {
    std::vector<double> wall_ratios;
    std::vector<double> ffmpeg_cpu_ratios;
};

std::map<std::string, Pairs>& pairs_by_format() {
    static std::map<std::string, Pairs> pairs;
    return pairs;
}

// One iteration is a pair: the conversion through transcode_audio and the same ffmpeg command
// run directly, back to back and taking turns at going first, each writing a new output file as
// the command does. The same encode swings by a third from run to run on a shared machine, so
// the two runs of a pair share their stretch of load, and the median of many pair ratios is
// steadier than a ratio of two medians taken at different times.
void transcode_pair(benchmark::State& state, const char* label, const char* target) {
    auto& b = bench();
    const auto ffmpeg = locate_ffmpeg(b.env.paths);
    if (!ffmpeg) {
        state.SkipWithError("no ffmpeg on the search path");
        return;
    }
    auto& pairs = pairs_by_format()[label];
    double direct_seconds = 0;
    double ratio_sum = 0;
    for (auto _ : state) {
        CommandRequest request{"transcode_audio",
                               Json{{"target", target}, {"kbps", 320}, {"ext", "wav"}}, b.wav};
        const fs::path direct_output =
            b.dir / ("direct-" + std::to_string(pairs.wall_ratios.size()) + "." + target);
        const auto argv = ffmpeg_transcode_argv(*ffmpeg, b.input, direct_output,
                                                *find_transcode_target(target), 320);
        Reply reply = fail("not run");
        Result<ChildExit> direct_run = fail("not run");
        const auto run_ours = [&] {
            return timed([&] { reply = commands::transcode_audio(request, b.env); });
        };
        const auto run_direct = [&] { return timed([&] { direct_run = run_watched(argv, {}); }); };
        Timed ours, direct;
        if (pairs.wall_ratios.size() % 2 == 0) {
            ours = run_ours();
            direct = run_direct();
        } else {
            direct = run_direct();
            ours = run_ours();
        }
        fs::remove(direct_output);
        if (!reply) {
            state.SkipWithError(reply.error().c_str());
            return;
        }
        fs::remove((*reply)["out_path"].get<std::string>());
        if (!direct_run || direct_run->exit_code != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(ours.wall);
        direct_seconds += direct.wall;
        ratio_sum += ours.wall / direct.wall;
        pairs.wall_ratios.push_back(ours.wall / direct.wall);
        pairs.ffmpeg_cpu_ratios.push_back(ours.ffmpeg_cpu / direct.ffmpeg_cpu);
    }
    state.counters["direct_ms"] =
        benchmark::Counter(direct_seconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = benchmark::Counter(ratio_sum, benchmark::Counter::kAvgIterations);
}

// Interpolated between the two nearest values, so an even count's median is the middle two's mean.
double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double position = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(position);
    if (below + 1 >= values.size())
        return values.back();
    const double fraction = position - static_cast<double>(below);
    return values[below] + fraction * (values[below + 1] - values[below]);
}

} // namespace

// The table's time is transcode_audio's, direct_ms the direct run's, ratio the mean of the
// repetition's pair ratios. The figure is the median of all pair ratios, over every
// repetition (--benchmark_repetitions adds pairs; --benchmark_enable_random_interleaving
// spreads the formats' repetitions over the run).
int main(int argc, char** argv) {
    const struct {
        const char* label;
        const char* target;
    } formats[] = {{"mp3_320k", "mp3"}, {"flac", "flac"}};
    for (const auto& f : formats)
        benchmark::RegisterBenchmark((std::string("transcode_audio_vs_direct/") + f.label).c_str(),
                                     transcode_pair, f.label, f.target)
            ->Iterations(8)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    double load = 0;
    ::getloadavg(&load, 1);
    for (const auto& f : formats) {
        const auto found = pairs_by_format().find(f.label);
        if (found == pairs_by_format().end() || found->second.wall_ratios.empty())
            continue;
        const auto& ratios = found->second.wall_ratios;
        std::printf("%s: transcode_audio / direct ffmpeg = %.3f (median of %zu back-to-back pairs, "
                    "middle half %.3f-%.3f; ffmpeg's own CPU %.3f); goal: at most 1.05; "
                    "1-minute load average %.2f\n",
                    f.label, quantile(ratios, 0.5), ratios.size(), quantile(ratios, 0.25),
                    quantile(ratios, 0.75), quantile(found->second.ffmpeg_cpu_ratios, 0.5), load);
    }
    benchmark::Shutdown();
    return 0;
}
