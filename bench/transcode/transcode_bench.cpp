// transcode_audio on a 4-minute WAV against running the same ffmpeg command directly.
// Prints the time of each and the overhead ratio; it passes or fails nothing.

#include "app/test_env.h"
#include "audio/audio_commands.h"
#include "audio/ffmpeg_command.h"
#include "audio/ffmpeg_locate.h"
#include "audio/wav_header.h"
#include "platform/watched_child.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace lumaro;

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

void transcode_command(benchmark::State& state, const char* target) {
    auto& b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        CommandRequest request{"transcode_audio",
                               Json{{"target", target}, {"kbps", 320}, {"ext", "wav"}}, b.wav};
        state.ResumeTiming();
        auto reply = commands::transcode_audio(request, b.env);
        state.PauseTiming();
        if (!reply) {
            state.SkipWithError(reply.error().c_str());
            return;
        }
        fs::remove((*reply)["out_path"].get<std::string>());
        state.ResumeTiming();
    }
}

void ffmpeg_direct(benchmark::State& state, const char* target) {
    auto& b = bench();
    const auto ffmpeg = locate_ffmpeg(b.env.paths);
    if (!ffmpeg) {
        state.SkipWithError("no ffmpeg on the search path");
        return;
    }
    const fs::path output = b.dir / (std::string("direct.") + target);
    const auto argv =
        ffmpeg_transcode_argv(*ffmpeg, b.input, output, *find_transcode_target(target), 320);
    for (auto _ : state) {
        auto run = run_watched(argv, {});
        if (!run || run->exit_code != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}

// Keeps each benchmark's time so the ratios can be printed after the usual table. Run with
// --benchmark_repetitions (and --benchmark_enable_random_interleaving, so load that drifts
// falls on both sides alike), the median of the repetitions stands for the benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    seconds[name] = run.GetAdjustedRealTime();
                    medians.insert(name);
                }
            } else if (!medians.contains(name)) {
                seconds[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;

  private:
    std::set<std::string> medians;
};

} // namespace

int main(int argc, char** argv) {
    const struct {
        const char* label;
        const char* target;
    } formats[] = {{"mp3_320k", "mp3"}, {"flac", "flac"}};
    for (const auto& f : formats) {
        benchmark::RegisterBenchmark((std::string("transcode_audio/") + f.label).c_str(),
                                     transcode_command, f.target)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("ffmpeg_direct/") + f.label).c_str(),
                                     ffmpeg_direct, f.target)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& f : formats) {
        const auto ours =
            reporter.seconds.find(std::string("transcode_audio/") + f.label + "/iterations:3");
        const auto direct =
            reporter.seconds.find(std::string("ffmpeg_direct/") + f.label + "/iterations:3");
        if (ours != reporter.seconds.end() && direct != reporter.seconds.end() &&
            direct->second > 0)
            std::printf("%s: transcode_audio / direct ffmpeg = %.3f\n", f.label,
                        ours->second / direct->second);
    }
    benchmark::Shutdown();
    return 0;
}
