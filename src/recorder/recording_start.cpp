/*
 * Opens a recording session: picks the device, finds a format it accepts, creates the first
 * segment file and starts the stream. Audio will flow from the stream's callback into a queue and
 * from there to the CaptureWriter, with the RecorderShared block common to both sides. The session
 * is built in a local and moves into the state once everything has succeeded, so an early return
 * leaves the state as it was.
 */
#include "recorder/recording_start.h"

#include "recorder/capture_writer.h"
#include "recorder/segments.h"

#include <cstdio>

namespace lumaro {

namespace {

// Takes the first device with exactly the requested name. Devices whose name cannot be read are
// skipped, and without a match the system default is used; a failed enumeration is an error.
Result<std::unique_ptr<InputDevice>> choose_device(AudioInput& input, const RecRequest& request) {
    if (request.device_id) {
        auto devices = input.input_devices();
        if (!devices)
            return std::move(devices).take_error();
        for (auto& device : *devices) {
            auto name = device->name();
            if (name && *name == *request.device_id)
                return std::move(device);
        }
    }
    auto device = input.default_input_device();
    if (!device)
        return fail("没有可用的音频输入设备");
    return device;
}

void report_stream_error(const std::string& text) {
    const std::string line = "audio input stream error: " + text + "\n";
    std::fputs(line.c_str(), stderr);
}

} // namespace

Result<Json> open_recording(RecorderState& state, const RecRequest& request, const AppPaths& paths,
                            EventSink& events) {
    if (state.session)
        return fail("已有录音会话进行中");
    auto device = choose_device(state.input(), request);
    if (!device)
        return std::move(device).take_error();
    auto device_default = (*device)->default_config();
    if (!device_default)
        return fail("读取默认输入配置失败: " + device_default.error());
    if (device_default->format != SampleFormat::F32)
        return fail("暂不支持的设备采样格式: " +
                    std::string(sample_format_name(device_default->format)));
    // Comes after the device checks, so a refused device leaves no folder behind.
    auto dir = paths.app_data_subdir("recordings");
    if (!dir)
        return std::move(dir).take_error();

    auto shared = std::make_shared<RecorderShared>(*dir, request.bit_depth, state.clock());
    std::unique_ptr<InputStream> stream;
    std::shared_ptr<CaptureQueue> queue;
    StreamConfig opened;
    std::string last_error;
    for (const StreamConfig& candidate : candidate_configs(*device_default, request)) {
        // Sized for this candidate's rate and channels. The queue kept after the loop is the one
        // the successful stream's callback feeds.
        queue = CaptureWriter::make_queue(candidate.sample_rate, candidate.channels);
        auto built = (*device)->build_stream(candidate, CaptureWriter::data_callback(shared, queue),
                                             report_stream_error);
        if (built) {
            stream = std::move(*built);
            opened = candidate;
            break;
        }
        last_error = built.error();
    }
    if (!stream)
        return fail("无法以请求参数打开输入设备: " + last_error);

    // open_segment gets nothing but the shared block, so the format has to be in it by now. The
    // segment limit is 30 minutes of frames, for example 48000 * 1800 = 86,400,000.
    shared->sample_rate = opened.sample_rate;
    shared->channels = opened.channels;
    shared->segment_frame_limit = std::uint64_t(opened.sample_rate) * 1800;
    if (auto first = open_segment(*shared); !first)
        return std::move(first).take_error();

    RecorderSession session(shared, opened.sample_rate, opened.channels, request.bit_depth);
    // The writer exists before the stream starts, so the first block already has a consumer.
    session.capture = std::make_unique<CaptureWriter>(shared, queue, events, state.writer_delay);
    session.stream = std::move(stream);
    // On failure the local session closes the stream and then the writer; the segment file stays,
    // holding its header.
    if (auto started = session.stream->start(); !started)
        return fail("启动输入流失败: " + started.error());
    state.session.emplace(std::move(session));

    Json out = Json::object();
    out["sample_rate"] = opened.sample_rate;
    out["channels"] = opened.channels;
    out["bit_depth"] = request.bit_depth;
    return out;
}

} // namespace lumaro
