// Records a synthetic tone in real time until SIGTERM, SIGINT or SIGHUP, then ends the
// recording the way the program does at exit. Prints the open segment's path once the
// recording runs. Usage: record_synthetic APP_DATA_DIR RATE CHANNELS BIT_DEPTH
#include "recorder/recording_start.h"
#include "recorder/synthetic_input.h"
#include "support/services.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

struct NoEvents : lumaro::EventSink {
    void emit(std::string_view, const lumaro::Json&) override {}
};

} // namespace

int main(int argc, char** argv) {
    using namespace lumaro;
    if (argc != 5) {
        std::fputs("usage: record_synthetic APP_DATA_DIR RATE CHANNELS BIT_DEPTH\n", stderr);
        return 2;
    }
    // Blocked before any thread starts, so only sigwait sees them.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);

    const auto rate = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto channels = static_cast<std::uint16_t>(std::strtoul(argv[3], nullptr, 10));
    const auto bit_depth = static_cast<std::uint16_t>(std::strtoul(argv[4], nullptr, 10));
    SyntheticSetup setup;
    setup.devices.push_back(
        {.name = "Synthetic Input", .default_config = {SampleFormat::F32, rate, channels}});
    setup.default_device = 0;
    setup.tone = SyntheticTone{.block_frames = std::max<std::uint32_t>(rate / 100, 1)};

    NoEvents events;
    AppPaths paths{.app_data = std::filesystem::path(argv[1])};
    {
        RecorderState state(std::make_shared<SyntheticInput>(setup));
        std::unique_lock lock(state.mutex);
        auto started =
            open_recording(state, RecRequest{rate, channels, bit_depth, {}}, paths, events);
        if (!started) {
            std::cerr << started.error() << "\n";
            return 1;
        }
        std::filesystem::path segment;
        {
            std::lock_guard path_lock(state.session->shared->segment_path_mutex);
            segment = *state.session->shared->segment_path;
        }
        lock.unlock();
        std::cout << segment.string() << std::endl;
        int signal_number = 0;
        sigwait(&quit, &signal_number);
    }
    return 0;
}
