#include "audio/audio_commands.h"

#include "platform/run_process.h"
#include "support/command_args.h"
#include "support/not_available.h"
#include "support/text_checks.h"

#include <filesystem>

namespace lumaro::commands {

namespace fs = std::filesystem;

Reply transcode_audio(CommandRequest& request, CommandEnv&) {
    CommandArgs args(request);
    if (auto data = args.bytes("data"); !data)
        return std::move(data).take_error();
    if (auto target = args.text("target"); !target)
        return std::move(target).take_error();
    if (auto kbps = args.optional_u32("kbps"); !kbps)
        return std::move(kbps).take_error();
    if (auto ext = args.optional_text("ext"); !ext)
        return std::move(ext).take_error();
    return not_available(request.name);
}

Reply ffmpeg_info(CommandRequest&, CommandEnv& env) {
    const fs::path beside = env.paths.executable_dir / "ffmpeg";
    std::error_code ec;
    const fs::path located = fs::exists(beside, ec) ? beside : fs::path("ffmpeg");
    const bool installed = fs::exists(located, ec);
    Json version = nullptr;
    if (installed) {
        auto run = run_and_capture({located.string(), "-version"});
        if (run && !run->out.empty() && lossy_utf8(run->out) == run->out)
            version = run->out.substr(0, run->out.find('\n'));
    }
    Json out = Json::object();
    out["installed"] = installed;
    out["path"] = lossy_utf8(located.string());
    out["version"] = version;
    return out;
}

Reply clear_transcode_cache(CommandRequest&, CommandEnv& env) {
    auto dir = env.paths.app_data_subdir("transcode-cache");
    if (!dir)
        return std::move(dir).take_error();
    std::error_code ec;
    fs::directory_iterator it(*dir, ec);
    if (ec)
        return Json(0u);
    std::uint32_t count = 0;
    for (const auto& entry : it) {
        std::error_code type_ec;
        if (entry.is_directory(type_ec))
            continue;
        std::error_code rm_ec;
        if (fs::remove(entry.path(), rm_ec))
            ++count;
    }
    return Json(count);
}

} // namespace lumaro::commands
