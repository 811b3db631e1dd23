/*
 * Answers three commands about conversion: transcode one buffer, report which ffmpeg is in use,
 * and empty the cache. All three work from env.paths. Converted output lands in the cache first
 * and, when a folder was asked for, is copied there from the cache.
 */
#include "audio/audio_commands.h"

#include "audio/ffmpeg_locate.h"
#include "audio/transcode_cache_dir.h"
#include "audio/transcode_destination.h"
#include "audio/transcode_file.h"
#include "commands/approved_dir_queue.h"
#include "platform/watched_child.h"
#include "support/command_args.h"
#include "support/text_checks.h"

#include <filesystem>

namespace lumaro::commands {

namespace fs = std::filesystem;

namespace {

// The first line of `-version`, when the output is non-empty UTF-8.
Json version_line(const std::string& out) {
    // Text that changes under lossy_utf8 held invalid bytes; the version is then null rather than
    // repaired text.
    if (out.empty() || lossy_utf8(out) != out)
        return nullptr;
    std::string line = out.substr(0, out.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

Reply transcode_audio(CommandRequest& request, CommandEnv& env) {
    // Arguments are read in a fixed order and the first bad one ends the command, before
    // transcode_file has begun.
    CommandArgs args(request);
    auto data = args.bytes("data");
    if (!data)
        return std::move(data).take_error();
    auto target = args.text("target");
    if (!target)
        return std::move(target).take_error();
    auto kbps = args.optional_u32("kbps");
    if (!kbps)
        return std::move(kbps).take_error();
    auto ext = args.optional_text("ext");
    if (!ext)
        return std::move(ext).take_error();
    auto save_dir = args.optional_text("save_dir");
    if (!save_dir)
        return std::move(save_dir).take_error();
    auto save_name = args.optional_text("save_name");
    if (!save_name)
        return std::move(save_name).take_error();
    auto result = transcode_file(env.paths, std::move(*data), *target, *kbps, *ext);
    if (!result)
        return std::move(result).take_error();
    Json out = Json::object();
    out["out_path"] = result->out_path;
    out["ext"] = result->ext;
    out["bytes"] = result->bytes;
    // Written straight into the chosen folder, the result never travels through the page. A
    // refused save is no failed conversion: the output stays readable in the cache.
    if (*save_dir) {
        // The first star opens the argument's Result, the second its optional. A missing save_name
        // goes on as an empty name, which comes back as a save_error.
        auto saved = save_transcoded_copy(approved_dirs(), **save_dir, save_name->value_or(""),
                                          result->out_path);
        out["saved_path"] = saved ? Json(*saved) : Json(nullptr);
        out["save_error"] = saved ? Json(nullptr) : Json(saved.error());
    }
    return out;
}

Reply ffmpeg_info(CommandRequest&, CommandEnv& env) {
    const auto located = locate_ffmpeg(env.paths);
    Json version = nullptr;
    if (located) {
        // The exit code isn't looked at, so a program that prints a version and then fails still
        // reports it. A stalled run leaves the version null.
        auto run = run_watched({located->string(), "-version"},
                               {.capture_out = true, .inactivity_limit = std::chrono::seconds(30)});
        if (run && !run->stalled)
            version = version_line(run->out);
    }
    Json out = Json::object();
    out["installed"] = located.has_value();
    // With nothing found, the path is the bare program name, so the field is text in both cases.
    out["path"] = located ? lossy_utf8(located->string()) : std::string(kFfmpegName);
    out["version"] = version;
    return out;
}

Reply clear_transcode_cache(CommandRequest&, CommandEnv& env) {
    auto dir = transcode_cache_dir(env.paths);
    if (!dir)
        return std::move(dir).take_error();
    std::error_code ec;
    fs::directory_iterator it(*dir, ec);
    // A folder that can't be listed counts as nothing deleted, not as an error.
    if (ec)
        return Json(0u);
    std::uint32_t count = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        // Deleted as a file: a sub-folder stays; a link goes without touching its target.
        std::error_code entry_ec;
        if (fs::is_directory(it->symlink_status(entry_ec)) || entry_ec)
            continue;
        // The error code is the entry's own, so a file that can't be deleted is left uncounted and
        // the sweep goes on.
        if (fs::remove(it->path(), entry_ec))
            ++count;
    }
    return Json(count);
}

} // namespace lumaro::commands
