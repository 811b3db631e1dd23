// The recorder's cost: CPU per second of 48 kHz 24-bit stereo audio (capture callback and
// writer work, the write to disk included), and memory over a simulated three-hour take.
// Prints ratios only.
#include "recorder/capture_block.h"
#include "recorder/capture_writer.h"
#include "recorder/recording_start.h"
#include "recorder/segments.h"
#include "recorder/synthetic_input.h"
#include "support/services.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace lumaro;

struct NoEvents : EventSink {
    void emit(std::string_view, const Json&) override {}
};

std::filesystem::path bench_dir(const char* name) {
    auto dir = std::filesystem::temp_directory_path() /
               (std::string("lumaro-bench-") + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<float> tone_block(std::size_t frames, std::uint16_t channels) {
    std::vector<float> block(frames * channels);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = 0.3f * std::sin(0.01f * float(i / channels));
    return block;
}

// One iteration is one second of audio in 10 ms blocks: the callback's hand-over to the
// queue, then the writer's metering, conversion, append and level event, and its header
// refresh.
void BM_OneSecondAt48kStereo24(benchmark::State& state) {
    const auto dir = bench_dir("cpu");
    auto shared = std::make_shared<RecorderShared>(dir, 24, std::chrono::steady_clock::now);
    shared->sample_rate = 48000;
    shared->channels = 2;
    shared->segment_frame_limit = 48000ull * 1800;
    if (!open_segment(*shared)) {
        state.SkipWithError("cannot open a segment");
        return;
    }
    auto queue = CaptureWriter::make_queue(48000, 2);
    const DataCallback callback = CaptureWriter::data_callback(shared, queue);
    const std::vector<float> block = tone_block(480, 2);
    std::vector<std::uint8_t> pcm;
    NoEvents events;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            callback(block);
            process_block(*shared, queue->front(), events, pcm);
            queue->pop_front();
        }
        // What the writer thread does once a second besides the blocks.
        refresh_segment_header(*shared);
        // Segments of a bench run stay small on disk.
        if (shared->segment_frames > 48000ull * 60) {
            finish_segment(*shared);
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
            (void)open_segment(*shared);
        }
    }
    // Audio seconds per CPU second, and the share of one core that real time takes.
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_per_audio_second"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    finish_segment(*shared);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_OneSecondAt48kStereo24)->Unit(benchmark::kMicrosecond);

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Three hours through the whole recorder (synthetic device, queue, writer thread, six
// segment rolls) at 8 kHz mono 16-bit so the files stay small; resident memory is read
// every simulated half hour.
void three_hour_memory() {
    const auto dir = bench_dir("memory");
    SyntheticSetup setup;
    setup.devices.push_back({.name = "bench", .default_config = {SampleFormat::F32, 8000, 1}});
    setup.default_device = 0;
    auto input = std::make_shared<SyntheticInput>(setup);
    NoEvents events;
    RecorderState state(input);
    {
        std::lock_guard lock(state.mutex);
        if (!open_recording(state, RecRequest{8000, 1, 16, {}}, {.app_data = dir}, events)) {
            std::puts("three-hour memory: cannot start");
            return;
        }
    }
    const std::vector<float> block = tone_block(80, 1); // 10 ms
    long after_first_minute = 0;
    std::printf("three-hour recording, resident memory relative to the first minute:\n");
    for (int second = 1; second <= 3 * 3600; ++second) {
        for (int i = 0; i < 100; ++i)
            input->deliver(block);
        if (second % 10 == 0)
            state.session->capture->wait_drained(std::chrono::minutes(1));
        if (second == 60)
            after_first_minute = resident_kib();
        if (second % 1800 == 0)
            std::printf("  %4.1f h: %.3f\n", second / 3600.0,
                        double(resident_kib()) / double(after_first_minute));
    }
    std::lock_guard lock(state.mutex);
    state.session->end_capture();
    finish_segment(*state.session->shared);
    std::printf("  segments: %zu\n", state.session->shared->segments.size());
    state.session.reset();
    std::filesystem::remove_all(dir);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    three_hour_memory();
}
