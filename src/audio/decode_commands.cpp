#include "audio/audio_commands.h"

#include "audio/audio_decode.h"
#include "audio/decode_cache.h"
#include "audio/float_json.h"
#include "audio/pcm_convert.h"
#include "audio/waveform_peaks.h"
#include "support/command_args.h"
#include "support/text_checks.h"

#include <filesystem>

namespace lumaro::commands {

namespace fs = std::filesystem;

namespace {

// Far above any screen; the two peak lists are allocated at this size.
constexpr std::uint64_t kMaxWaveformWidth = 100000;

// The members both decode replies begin with: the cached file and what it holds.
template <class Decoded> Json cached_wav_fields(const fs::path& path, const Decoded& audio) {
    Json out = Json::object();
    out["wav_path"] = lossy_utf8(path.string());
    out["duration_sec"] =
        static_cast<double>(audio.frames) / static_cast<double>(audio.sample_rate);
    out["sample_rate"] = audio.sample_rate;
    out["channels"] = audio.channels;
    return out;
}

} // namespace

Reply decode_audio(CommandRequest& request, CommandEnv& env) {
    CommandArgs args(request);
    auto data = args.bytes("data");
    if (!data)
        return std::move(data).take_error();
    // Straight to 16-bit PCM in the cache file as it is decoded: neither the floats nor the
    // PCM of the whole file are held. A failed decode removes its part file again.
    DecodeCacheFile file(env.paths);
    auto audio = decode_pcm16_to(std::move(*data), file);
    if (!audio)
        return std::move(audio).take_error();
    auto path = file.commit(audio->sample_rate, audio->channels);
    if (!path)
        return std::move(path).take_error();
    Json out = cached_wav_fields(*path, *audio);
    out["source_format"] = audio->source_format;
    out["source_bytes"] = 0;
    return out;
}

Reply decode_waveform(CommandRequest& request, CommandEnv& env) {
    CommandArgs args(request);
    auto data = args.bytes("data");
    if (!data)
        return std::move(data).take_error();
    auto width = args.unsigned_size("width");
    if (!width)
        return std::move(width).take_error();
    if (*width > kMaxWaveformWidth)
        return fail("波形宽度过大: " + std::to_string(*width) + "（上限 " +
                    std::to_string(kMaxWaveformWidth) + "）");
    auto audio = decode_to_f32(std::move(*data));
    if (!audio)
        return std::move(audio).take_error();
    const WaveformPeaks peaks = waveform_peaks(audio->samples, audio->channels, *width);
    Bytes pcm = f32_to_pcm16(audio->samples);
    std::vector<float>().swap(audio->samples);
    auto path = write_decode_cache(env.paths, audio->sample_rate, audio->channels, pcm);
    if (!path)
        return std::move(path).take_error();
    Json out = cached_wav_fields(*path, *audio);
    out["peaks_min"] = float_json_array(peaks.min);
    out["peaks_max"] = float_json_array(peaks.max);
    return out;
}

Reply clear_decode_cache(CommandRequest&, CommandEnv& env) {
    auto base = env.paths.app_data_dir();
    if (!base)
        return std::move(base).take_error();
    std::error_code ec;
    fs::directory_iterator it(*base / "decode-cache", ec);
    std::uint32_t deleted = 0;
    if (ec)
        return Json(deleted);
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        // Deleted as a file whatever its name; a sub-folder stays.
        std::error_code kind;
        if (it->symlink_status(kind).type() == fs::file_type::directory || kind)
            continue;
        if (remove_file(it->path()))
            ++deleted;
    }
    return Json(deleted);
}

} // namespace lumaro::commands
