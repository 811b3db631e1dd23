/*
 * Checks the PortAudio capture layer end to end against an ALSA configuration written into the
 * test's own directory. Each test first picks a configuration, which also rebuilds the recorder
 * and the command environment on top of PortAudio. The file-backed setup writes a known ramp to
 * disk and keeps it in `samples`, so the tests can compare it with what a stream delivers or what
 * a recording leaves in its file.
 */
#include "recorder/capture_processing.h"
#include "recorder/portaudio_input.h"
#include "recorder/recorder_test_fixture.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace lumaro {
namespace {

using testing::le32;
using testing::read_file_bytes;

// PortAudio over a test-only ALSA configuration: either no devices at all, or a capture
// device that reads interleaved float samples from a file.
class PortAudioInput : public testing::RecorderFixture {
  protected:
    // A card that does not exist: nothing opens.
    void no_devices() { use_alsa_config("pcm.absent { type hw card 99 }\n"); }

    // Writes 88200 floats, one second of stereo at 44100 Hz. The ramp repeats every 200 samples
    // from -100/128 = -0.78125 to 99/128 = 0.7734375; dividing by a power of two keeps each value
    // exact, so the comparisons need no tolerance.
    void file_backed_devices() {
        samples.resize(2 * 44100);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(int(i % 200) - 100) / 128.0f;
        const auto infile = dir / "capture.raw";
        std::ofstream(infile, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   std::streamsize(samples.size() * sizeof(float)));
        // The ALSA file plugin takes captured data from infile in place of its slave's, here a
        // null device. The same body defines both the named device and the default.
        const std::string source = "type file\n slave.pcm \"sink\"\n file \"/dev/null\"\n"
                                   " infile \"" +
                                   infile.string() + "\"\n format \"raw\"\n";
        use_alsa_config("pcm.sink { type null }\n"
                        "pcm.lumaro_test_in {\n " +
                        source +
                        "}\n"
                        "pcm.!default {\n " +
                        source + "}\n");
    }

    void use_alsa_config(const std::string& text) {
        const auto path = dir / "asound.conf";
        std::ofstream(path) << text;
        ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
        // The fixture is first set up in its synthetic form, then its recorder and env are
        // replaced. The environment variable has to be in place before a listing starts PortAudio,
        // and env comes last because it is tied to the new recorder.
        SyntheticSetup unused;
        use(unused);
        recorder = std::make_unique<RecorderState>(make_portaudio_input());
        env = std::make_unique<CommandEnv>(CommandEnv{.paths = {.app_data = dir / "appdata"},
                                                      .recorder = *recorder,
                                                      .events = services,
                                                      .workers = services,
                                                      .dialogs = services});
    }

    std::vector<float> samples;
};

// Having no devices is an empty list for the listing command but an error for starting.
TEST_F(PortAudioInput, WithoutDevicesListsNothingAndCannotStart) {
    no_devices();
    EXPECT_EQ(call(commands::list_input_devices)->dump(), "[]");
    auto r = start();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "没有可用的音频输入设备");
}

TEST_F(PortAudioInput, FileBackedDeviceListsOpensDeliversAndStops) {
    file_backed_devices();
    AudioInput& pa = recorder->input();
    auto devices = pa.input_devices();
    ASSERT_TRUE(devices.ok()) << devices.error();
    std::vector<std::string> names;
    for (const auto& d : *devices)
        names.push_back(*d->name());
    EXPECT_NE(std::find(names.begin(), names.end(), "lumaro_test_in"), names.end());
    auto device = pa.default_input_device();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(*device->name(), "default");
    auto config = device->default_config();
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->format, SampleFormat::F32);
    EXPECT_GE(config->channels, 2);

    // Declared before the stream because its callback captures them by reference, so they outlive
    // it even when an assertion returns early.
    std::mutex mutex;
    std::vector<float> received;
    std::atomic<std::uint64_t> calls{0};
    auto stream = device->build_stream(
        {44100, 2},
        [&](std::span<const float> block) {
            std::lock_guard lock(mutex);
            // The size is checked before the append, so the last block may take it past 4096;
            // later blocks are only counted.
            if (received.size() < 4096)
                received.insert(received.end(), block.begin(), block.end());
            ++calls;
        },
        [](const std::string& text) { ADD_FAILURE() << text; });
    ASSERT_TRUE(stream.ok()) << stream.error();
    ASSERT_TRUE((*stream)->start().ok());
    // Waits at most 500 x 10 ms = 5 s for three blocks, so a silent device fails the test instead
    // of hanging it.
    for (int i = 0; i < 500 && calls < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Destroying the stream ends the callbacks, which is why `received` can be read below without
    // the lock. A count that still grew during the 50 ms pause would show a callback outliving its
    // stream.
    stream->reset();
    const std::uint64_t after_stop = calls;
    EXPECT_GE(after_stop, 3u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, after_stop);
    ASSERT_GE(received.size(), 400u);
    EXPECT_TRUE(std::equal(received.begin(), received.begin() + 400, samples.begin()));

    // Zero channels must be refused when the stream is built, without a call to start().
    auto rejected = device->build_stream(
        {44100, 0}, [](std::span<const float>) {}, [](const std::string&) {});
    ASSERT_FALSE(rejected.ok());
    EXPECT_EQ(rejected.error(), input_error::kConfigUnsupported);
}

TEST_F(PortAudioInput, RecordsFromANamedDevice) {
    file_backed_devices();
    const Json list = *call(commands::list_input_devices);
    // Stays false both when the device is missing and when it is wrongly marked as the default.
    bool listed = false;
    for (const auto& d : list)
        if (d["id"] == "lumaro_test_in")
            listed = d["is_default"] == false;
    EXPECT_TRUE(listed) << list.dump();
    auto r = start({{"device_id", "lumaro_test_in"}, {"bit_depth", 16}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->dump(), R"({"sample_rate":44100,"channels":2,"bit_depth":16})");
    for (int i = 0; i < 500 && status()["bytes"] == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto stopped = stop();
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    const std::string path = (*stopped)["files"][0]["path"];
    const auto bytes = read_file_bytes(path);
    // Past the 44-byte header at least 400 bytes are needed, which is 200 samples of 16 bits, one
    // full ramp. The field at offset 40 must hold the size of the data alone.
    ASSERT_GT(bytes.size(), 44u + 400);
    EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
    for (std::size_t i = 0; i < 200; ++i) {
        // Joins two little-endian bytes: 0x34 then 0x12 gives 0x1234. The cast to int16_t restores
        // the sign of the ramp's negative half.
        const auto v = static_cast<std::int16_t>(bytes[44 + 2 * i] | (bytes[45 + 2 * i] << 8));
        ASSERT_EQ(v, to_pcm16(samples[i])) << i;
    }
}

} // namespace
} // namespace lumaro
