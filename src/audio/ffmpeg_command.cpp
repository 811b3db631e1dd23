#include "audio/ffmpeg_command.h"

namespace lumaro {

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
    }
    argv.push_back("file:" + output.string());
    return argv;
}

} // namespace lumaro
