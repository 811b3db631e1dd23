#include "audio/ffmpeg_command.h"

namespace lumaro {

namespace {

// MP3 below 32 kHz (MPEG-2) carries at most 160 kbit/s, so FFmpeg would quietly encode a
// 22.05 kHz source chosen as "320kbps" at 160. A higher choice takes such a source up to
// 44.1 kHz, as the page's encoder does; 44.1 and 48 kHz sources keep their rate.
constexpr std::uint32_t kLowRateCeilingKbps = 160;
constexpr char kFullRateFormat[] = "aformat=sample_rates=44100|48000";

} // namespace

std::vector<std::string> ffmpeg_transcode_argv(const std::filesystem::path& ffmpeg,
                                               const std::filesystem::path& input,
                                               const std::filesystem::path& output,
                                               const TranscodeTarget& target,
                                               std::optional<std::uint32_t> kbps) {
    std::vector<std::string> argv = {ffmpeg.string(),
                                     "-loglevel",
                                     "level+info",
                                     "-y",
                                     "-protocol_whitelist",
                                     "file",
                                     "-i",
                                     "file:" + input.string(),
                                     "-vn",
                                     "-c:a",
                                     std::string(target.codec)};
    if (target.takes_bitrate) {
        argv.emplace_back("-b:a");
        argv.push_back(mp3_bitrate_arg(kbps));
        if (mp3_bitrate_kbps(kbps) > kLowRateCeilingKbps) {
            argv.emplace_back("-af");
            argv.emplace_back(kFullRateFormat);
        }
    }
    argv.push_back("file:" + output.string());
    return argv;
}

} // namespace lumaro
