/*
 * Runs the recorder commands against a synthetic capture layer and checks their replies, error
 * texts, level events and the bytes of the WAV files they write. A test describes the devices in a
 * SyntheticSetup and passes it to use(), which puts a new recorder in place, then goes through
 * start, deliver and stop. Later changes to the setup have no effect until the next use(). The
 * appdata folder outlives use(), so files from earlier rounds of a test stay there unless the test
 * removes them. Level events are timed by the fixture's manual clock, while audio durations follow
 * from frame counts.
 */
#include "recorder/capture_processing.h"
#include "recorder/recorder_test_fixture.h"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

using commands::list_input_devices;
using commands::pause_recording;
using commands::resume_recording;
using testing::le32;
using testing::read_file_bytes;

class RecorderCommands : public testing::RecorderFixture {};

// The format is F32 because open_recording refuses a device whose default format is anything else.
// An empty name stands for an unnamed device.
SyntheticDeviceSpec device(std::string name, std::uint32_t rate, std::uint16_t channels = 2) {
    return {.name = std::move(name), .default_config = {SampleFormat::F32, rate, channels}};
}

TEST_F(RecorderCommands, ListsDevicesInOrderMarkingTheDefault) {
    SyntheticSetup setup;
    setup.devices = {device("Desk In", 48000), device("", 48000), device("Line 2", 44100),
                     device("Desk In", 44100)};
    // The default is the second "Desk In", yet the expected reply marks both: the flag follows the
    // name, not the position. The unnamed device at index 1 is left out of the list.
    setup.default_device = 3;
    use(setup);
    EXPECT_EQ(
        call(list_input_devices)->dump(),
        R"([{"id":"Desk In","name":"Desk In","is_default":true},{"id":"Line 2","name":"Line 2","is_default":false},{"id":"Desk In","name":"Desk In","is_default":true}])");

    // Device 3 is still the default here. Its unreadable name fails the whole listing, and the
    // backend's text comes through unchanged.
    setup.devices[3].name_error = "A backend-specific error has occurred: gone";
    use(setup);
    auto failed = call(list_input_devices);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "A backend-specific error has occurred: gone");

    // Drops the device with the unreadable name, so that the listing succeeds again.
    setup.devices.pop_back();
    setup.default_device = 1; // unnamed: nothing is the default
    use(setup);
    EXPECT_EQ((*call(list_input_devices))[0]["is_default"], false);

    // A failed enumeration lists as empty, the same reply as for a setup with no devices, whereas
    // starting with a device_id passes the error on.
    setup.enumeration_error = "A backend-specific error has occurred: no service";
    use(setup);
    EXPECT_EQ(call(list_input_devices)->dump(), "[]");
    use(SyntheticSetup{});
    EXPECT_EQ(call(list_input_devices)->dump(), "[]");
}

TEST_F(RecorderCommands, DeviceByExactNameElseTheDefault) {
    SyntheticSetup setup;
    setup.devices = {device("Desk In", 48000), device("Line 2", 44100), device("Line 2", 32000),
                     device("Broken", 22050)};
    // An unreadable name does not fail a start, unlike the listing above: choose_device passes
    // over the device, so asking for "Broken" opens the default.
    setup.devices[3].name_error = "unreadable";
    setup.default_device = 0;
    struct Case {
        Json device_id;
        std::uint32_t rate; // tells which device opened
    };
    // A different letter case or a trailing space is a miss and falls back to the default. Of two
    // devices with the same name the first wins, hence 44100 and not 32000.
    const Case cases[] = {
        {"Line 2", 44100}, {"line 2", 48000},  {"Line 2 ", 48000}, {"", 48000},
        {nullptr, 48000},  {"Nowhere", 48000}, {"Broken", 48000},
    };
    for (const auto& c : cases) {
        use(setup);
        auto r = start({{"device_id", c.device_id}});
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ((*r)["sample_rate"], c.rate) << c.device_id.dump();
        ASSERT_TRUE(stop().ok());
    }
    // Without a device_id there is no enumeration to fail.
    setup.enumeration_error = "A backend-specific error has occurred: enum";
    use(setup);
    EXPECT_TRUE(start().ok());
    ASSERT_TRUE(stop().ok());
    // The same setup fails once a device_id is given, because choose_device then has to enumerate
    // and returns the error as it stands.
    use(setup);
    auto r = start({{"device_id", "Line 2"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "A backend-specific error has occurred: enum");
}

TEST_F(RecorderCommands, EachFailureText) {
    struct Case {
        const char* what;
        std::function<void(SyntheticSetup&)> setup;
        std::string error;
        // -1 means the recordings folder was not even created, 0 that it exists but is empty, 1
        // that it holds one file with just a header. The values follow the order of steps in
        // open_recording: device and format checks, folder, stream, segment file, stream start.
        int files_left;
    };
    const Case cases[] = {
        {"no device", [](SyntheticSetup& s) { s.default_device.reset(); }, "没有可用的音频输入设备",
         -1},
        {"default config",
         [](SyntheticSetup& s) {
             s.devices[0].default_config_error = input_error::kStreamTypeUnsupported;
         },
         std::string("读取默认输入配置失败: ") + input_error::kStreamTypeUnsupported, -1},
        {"format I16",
         [](SyntheticSetup& s) { s.devices[0].default_config.format = SampleFormat::I16; },
         "暂不支持的设备采样格式: I16", -1},
        {"format F64",
         [](SyntheticSetup& s) { s.devices[0].default_config.format = SampleFormat::F64; },
         "暂不支持的设备采样格式: F64", -1},
        {"no candidate",
         [](SyntheticSetup& s) {
             // No candidate for the 44100 Hz mono request matches 96000 Hz, so all builds fail and
             // the last error ends up in the reply.
             s.devices[0].accepted = {{96000, 2}};
             s.devices[0].build_error = input_error::kDeviceGone;
         },
         std::string("无法以请求参数打开输入设备: ") + input_error::kDeviceGone, 0},
        {"start",
         [](SyntheticSetup& s) { s.devices[0].start_error = input_error::kStreamDeviceGone; },
         std::string("启动输入流失败: ") + input_error::kStreamDeviceGone, 1},
    };
    for (const auto& c : cases) {
        // The folder checks below would otherwise see what an earlier case left behind.
        std::filesystem::remove_all(dir / "appdata");
        SyntheticSetup setup = one_device();
        c.setup(setup);
        use(setup);
        auto r = start({{"sample_rate", 44100}, {"channels", 1}});
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
        // A failed start must leave no session and no open stream, or the next start would be
        // refused.
        EXPECT_FALSE(recorder->session.has_value()) << c.what;
        EXPECT_EQ(input->open_streams(), 0) << c.what;
        if (c.files_left < 0) {
            EXPECT_FALSE(std::filesystem::exists(recordings())) << c.what;
            continue;
        }
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(recordings()))
            files.push_back(e.path());
        ASSERT_EQ(int(files.size()), c.files_left) << c.what;
        if (!files.empty()) {
            // 44 bytes is the WAV header alone. The index in the name is 0 because the numbering
            // lives in the shared block, which is new for each start.
            EXPECT_EQ(std::filesystem::file_size(files[0]), 44u);
            EXPECT_TRUE(files[0].filename().string().ends_with("-0.wav"));
        }
    }
}

TEST_F(RecorderCommands, EveryCandidateTriedBeforeGivingUp) {
    SyntheticSetup setup = one_device();
    // The request is 44100 Hz mono on a 48000 Hz stereo device, and just 48000 Hz mono opens. The
    // device default is tried first, then the requested rate with the default channels, then the
    // default rate with the requested channels, so the third attempt succeeds.
    setup.devices[0].accepted = {{48000, 1}};
    use(setup);
    auto r = start({{"sample_rate", 44100}, {"channels", 1}});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->dump(), R"({"sample_rate":48000,"channels":1,"bit_depth":24})");
    EXPECT_EQ(input->build_attempts(),
              (std::vector<StreamConfig>{{48000, 2}, {44100, 2}, {48000, 1}}));
    // Refused before any device is touched: the first stream is still the one open.
    auto second = start();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "已有录音会话进行中");
    EXPECT_EQ(input->open_streams(), 1);
    ASSERT_TRUE(stop().ok());
    EXPECT_EQ(input->open_streams(), 0);
}

TEST_F(RecorderCommands, FolderFailuresAreTheShellsTexts) {
    use(one_device());
    env->paths.app_data.reset();
    auto unknown = start();
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "unknown path");
    std::ofstream(dir / "plain-file") << "x";
    // The recordings folder cannot be created beneath a regular file, which gives the system's
    // "not a directory" error.
    env->paths.app_data = dir / "plain-file";
    auto blocked = start();
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");
}

TEST_F(RecorderCommands, StopRightAfterStartListsAHeaderOnlySegment) {
    use(one_device());
    ASSERT_TRUE(start().ok());
    auto r = stop();
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ((*r)["files"].size(), 1u);
    const std::string path = (*r)["files"][0]["path"];
    EXPECT_EQ((*r)["files"][0]["bytes"], 0);
    EXPECT_EQ((*r)["files"][0]["duration_sec"], 0.0);
    EXPECT_EQ((*r)["duration_sec"], 0.0);
    // Compared from the closing bracket on, since the path before it holds a time and a temporary
    // folder that differ from run to run.
    EXPECT_EQ(r->dump().substr(r->dump().find("]")),
              R"(],"duration_sec":0.0,"sample_rate":48000,"channels":2,"bit_depth":24})");
    const auto bytes = read_file_bytes(path);
    ASSERT_EQ(bytes.size(), 44u);
    // The size at offset 4 leaves out the first 8 bytes of the file: 44 - 8 = 36. The data size at
    // offset 40 is 0.
    EXPECT_EQ(le32(bytes, 4), 36u);
    EXPECT_EQ(le32(bytes, 40), 0u);
    EXPECT_EQ(std::filesystem::path(path).parent_path(), recordings());
    const std::string name = std::filesystem::path(path).filename();
    EXPECT_TRUE(name.starts_with("rec-") && name.ends_with("-0.wav")) << name;

    // The first stop has cleared the session, so a second one is an error rather than a repeat of
    // the reply.
    auto again = stop();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "没有进行中的录音");
    EXPECT_EQ(status()["state"], "idle");
}

TEST_F(RecorderCommands, WritesExactSamplesAt16And24Bits) {
    // 1.5 and -3.0 lie outside the range and must come out as the same bytes as 1.0 and -1.0. The
    // expected values are uneven around zero: at 16 bits 0.5 gives 0x3FFF (16383.5 cut to 16383)
    // and -0.5 gives 0xC000 (-16384).
    const std::vector<float> block = {1.0f, -1.0f, 0.5f, -0.5f, 1.5f, -3.0f, 0.25f, 0.0f};
    struct Case {
        int bit_depth;
        std::vector<std::uint8_t> pcm;
    };
    const Case cases[] = {
        {16,
         {0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x3F, 0x00, 0xC0, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x1F, 0x00,
          0x00}},
        {24, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x3F, 0x00, 0x00, 0xC0,
              0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x1F, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        use(one_device());
        ASSERT_TRUE(start({{"bit_depth", c.bit_depth}}).ok());
        deliver(block);
        deliver(block);
        auto r = stop();
        ASSERT_TRUE(r.ok());
        const auto bytes = read_file_bytes((*r)["files"][0]["path"].get<std::string>());
        // The header is copied from the file itself, so the comparison covers the audio bytes; the
        // header's data size, rate and bit depth are checked on their own below.
        std::vector<std::uint8_t> want(bytes.begin(), bytes.begin() + 44);
        want.insert(want.end(), c.pcm.begin(), c.pcm.end());
        want.insert(want.end(), c.pcm.begin(), c.pcm.end());
        EXPECT_EQ(bytes, want) << c.bit_depth;
        EXPECT_EQ(le32(bytes, 40), 2 * c.pcm.size());
        EXPECT_EQ(le32(bytes, 24), 48000u);
        EXPECT_EQ(bytes[34], c.bit_depth);
        EXPECT_EQ((*r)["files"][0]["bytes"], 2 * c.pcm.size());
        // Two blocks of 8 samples in stereo make 8 frames.
        EXPECT_EQ((*r)["duration_sec"], 8.0 / 48000);
    }
}

TEST_F(RecorderCommands, PauseDropsAudioAndCountsNothing) {
    use(one_device(8000, 1));
    ASSERT_TRUE(start({{"bit_depth", 16}}).ok());
    deliver({0.5f, 0.5f});
    ASSERT_TRUE(call(pause_recording).ok());
    // Pausing twice is allowed and changes nothing; resuming twice below likewise.
    ASSERT_TRUE(call(pause_recording)->is_null());
    const Json before = status();
    EXPECT_EQ(before["state"], "paused");
    deliver({-1.0f, -1.0f, -1.0f});
    Json during = status();
    // With the state made equal, the comparison covers all the other fields: the block delivered
    // during the pause must not touch bytes, duration, RMS, peak or clip.
    during["state"] = "recording";
    Json expected = before;
    expected["state"] = "recording";
    EXPECT_EQ(during, expected);
    EXPECT_EQ(services.level_count(), 1u);
    ASSERT_TRUE(call(resume_recording).ok());
    ASSERT_TRUE(call(resume_recording).ok());
    deliver({0.25f});
    EXPECT_EQ(status()["state"], "recording");
    auto r = stop();
    ASSERT_TRUE(r.ok());
    const auto bytes = read_file_bytes((*r)["files"][0]["path"].get<std::string>());
    // The samples before and after the pause follow each other with no gap: 0.5 twice as 0x3FFF,
    // then 0.25 as 0x1FFF, low byte first.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 44, bytes.end()),
              (std::vector<std::uint8_t>{0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0x1F}));
    EXPECT_EQ((*r)["duration_sec"], 3.0 / 8000);
    for (auto body : {pause_recording, resume_recording}) {
        auto idle = call(body);
        ASSERT_FALSE(idle.ok());
        EXPECT_EQ(idle.error(), "没有进行中的录音");
    }
}

TEST_F(RecorderCommands, APauseAnswersOnceWhatCameBeforeItIsWritten) {
    struct Case {
        std::chrono::milliseconds writer_delay;
        std::uint64_t bytes_at_pause;
    };
    // A writer slower than the capture, as on a loaded machine: its block is counted once the
    // pause answers. A disk that stalls for seconds does not hold the pause up.
    for (const Case c :
         {Case{std::chrono::milliseconds(200), 1600}, Case{std::chrono::milliseconds(4000), 0}}) {
        use(one_device(8000, 1));
        recorder->writer_delay = c.writer_delay;
        ASSERT_TRUE(start({{"bit_depth", 16}}).ok());
        // Goes straight to the input, because the fixture's deliver() would wait for the writer
        // and leave nothing pending at the pause. 800 mono samples at 16 bits are 1600 bytes.
        ASSERT_TRUE(input->deliver(std::vector<float>(800, 0.25f)));
        ASSERT_TRUE(call(pause_recording).ok());
        const Json paused = status();
        EXPECT_EQ(paused["state"], "paused");
        EXPECT_EQ(paused["bytes"], c.bytes_at_pause) << c.writer_delay.count();
        // The slow writer still finishes its block after the pause has answered, so the count
        // reaches 1600 in both cases.
        drain();
        EXPECT_EQ(status()["bytes"], 1600);
        auto r = stop();
        ASSERT_TRUE(r.ok());
        EXPECT_EQ((*r)["files"][0]["bytes"], 1600);
    }
}

TEST_F(RecorderCommands, StatusFieldsAndTheThreeSecondSilence) {
    use(one_device(8000, 2));
    ASSERT_TRUE(start({{"bit_depth", 16}}).ok());
    // The RMS runs over the samples of both channels: (0.25 + 1 + 0.0625 + 0.0625) / 4 = 0.34375,
    // whose root is 0.586302. The peak is a magnitude, so -1.0 gives 1.0 and sets the clip flag.
    deliver({0.5f, -1.0f, 0.25f, 0.25f});
    EXPECT_EQ(
        status().dump(),
        R"({"state":"recording","duration_sec":0.00025,"bytes":8,"rms":0.586302,"peak":1.0,"clip":true,"silent_detected":false})");
    // The peak and clip flag stay; the RMS follows the last block.
    const std::vector<float> silence(2 * 8000, 0.0f);
    deliver(silence);
    deliver(silence);
    // One frame short of three seconds: 8000 + 8000 + 7999 = 23,999 of the 24,000 frames that
    // three seconds take at 8000 Hz. The run counts frames, not samples, and goes on across
    // blocks.
    deliver(std::vector<float>(2 * 7999, 0.0f));
    Json s = status();
    EXPECT_EQ(s["rms"], 0.0);
    EXPECT_EQ(s["peak"], 1.0);
    EXPECT_EQ(s["clip"], true);
    EXPECT_EQ(s["silent_detected"], false); // 23,999 silent frames
    deliver({0.0f, 0.0f});
    EXPECT_EQ(status()["silent_detected"], true);
    // A peak of exactly the silence threshold is sound and ends the run.
    deliver({kSilencePeak, 0.0f});
    EXPECT_EQ(status()["silent_detected"], false);
    // A NaN sample makes the RMS of its block NaN, which the reply shows as null; the frame is
    // still written and counted.
    deliver(std::vector<float>{std::numeric_limits<float>::quiet_NaN(), 0.0f});
    EXPECT_TRUE(status()["rms"].is_null());
    // Samples of all the blocks above, 2 bytes each: 48,008 samples make 96,016 bytes.
    EXPECT_EQ(status()["bytes"], 2 * (4 + 16000 + 16000 + 15998 + 2 + 2 + 2));
}

TEST_F(RecorderCommands, ClipAtExactlyTheClipLevel) {
    struct Case {
        float peak;
        bool clip;
    };
    // nextafter gives the largest float below the clip level, so the two cases sit on either side
    // of the limit. The sample is negated below to show that the magnitude counts.
    for (const Case c : {Case{kClipPeak, true}, Case{std::nextafter(kClipPeak, 0.0f), false}}) {
        use(one_device());
        ASSERT_TRUE(start().ok());
        deliver({0.0f, -c.peak});
        EXPECT_EQ(status()["clip"], c.clip) << c.peak;
        ASSERT_TRUE(stop().ok());
    }
}

TEST_F(RecorderCommands, LevelEventsAtMostEvery80ms) {
    use(one_device(48000, 2));
    ASSERT_TRUE(start().ok());
    // 960 samples in stereo are 480 frames, which is 10 ms at 48000 Hz.
    const std::vector<float> block(960, 0.5f); // 10 ms
    deliver(block);
    ASSERT_EQ(services.level_count(), 1u); // the first block reports at once
    // Seven steps of 10 ms bring the clock to 70 ms after the first event.
    for (int i = 0; i < 7; ++i) {
        clock.advance(std::chrono::milliseconds(10));
        deliver(block);
    }
    clock.advance(std::chrono::microseconds(9900)); // 79.9 ms after the event
    deliver(block);
    EXPECT_EQ(services.level_count(), 1u);
    clock.advance(std::chrono::microseconds(100)); // 80.0 ms
    deliver(block);
    ASSERT_EQ(services.level_count(), 2u);
    {
        // The lock is limited to this block: level_count() takes the same mutex, which is not
        // recursive.
        std::lock_guard lock(services.mutex);
        // Ten blocks have gone in by now: 4800 frames are 0.1 s, and 9600 samples of 3 bytes are
        // 28,800 bytes. The blocks between the two events count here too.
        EXPECT_EQ(
            services.levels[1].dump(),
            R"({"state":"recording","duration_sec":0.1,"bytes":28800,"rms":0.5,"peak":0.5,"clip":false,"silent_detected":false})");
    }
    // Nothing while paused, nothing after a stream error.
    ASSERT_TRUE(call(pause_recording).ok());
    // Long past the 80 ms, so the pause alone explains why no event comes.
    clock.advance(std::chrono::seconds(1));
    deliver(block);
    ASSERT_TRUE(call(resume_recording).ok());
    EXPECT_EQ(services.level_count(), 2u);
    ::testing::internal::CaptureStderr();
    // A stream error is reported on stderr and ends the deliveries, but the session stays open in
    // its state until stop finishes the file.
    ASSERT_TRUE(input->fail_stream("device unplugged"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "audio input stream error: device unplugged\n");
    EXPECT_FALSE(input->deliver(block));
    EXPECT_EQ(services.level_count(), 2u);
    EXPECT_EQ(status()["state"], "recording");
    auto r = stop();
    ASSERT_TRUE(r.ok());
    // The ten blocks from before the pause; the paused one and the one refused after the error are
    // not in the file.
    EXPECT_EQ((*r)["files"][0]["bytes"], 10 * 960 * 3);
}

} // namespace
} // namespace lumaro
