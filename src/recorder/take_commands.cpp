// The commands on takes that stay in their segment files: the space left where they are
// written, finding the files no take lists, deleting them, and exporting one as a single WAV
// file.
#include "commands/approved_dir_queue.h"
#include "commands/guarded_write.h"
#include "commands/unfinished_writes.h"
#include "platform/disk_space.h"
#include "recorder/found_segments.h"
#include "recorder/recorder_commands.h"
#include "recorder/recorder_state.h"
#include "recorder/take_files.h"
#include "support/command_args.h"
#include "support/text_checks.h"

namespace lumaro::commands {

namespace {

// Turns the request's list into segments in the order given, which is the order they are passed on
// for joining. The first bad entry ends the reading with its error, and an empty list gives an
// empty result.
Result<std::vector<TakeSegment>> read_segments(const CommandArgs& args, const Json& list,
                                               const std::filesystem::path& dir) {
    if (!list.is_array())
        return args.invalid("files",
                            "invalid type: " + describe_json_value(list) + ", expected a sequence");
    std::vector<TakeSegment> out;
    for (const auto& item : list) {
        // An entry that is not an object is reported as missing its path, the same as an object
        // without one.
        const auto path = item.is_object() && item.contains("path")
                              ? read_json_text(item["path"])
                              : Result<std::string>(fail("missing field `path`"));
        const auto bytes = item.is_object() && item.contains("bytes")
                               ? read_json_unsigned(item["bytes"], UINT64_MAX, "u64")
                               : Result<std::uint64_t>(fail("missing field `bytes`"));
        // Both fields have been read by now, and when both are bad the path's error is the one
        // returned.
        if (!path)
            return args.invalid("files", path.error());
        if (!bytes)
            return args.invalid("files", bytes.error());
        auto segment = recording_segment(dir, *path);
        if (!segment)
            return std::move(segment).take_error();
        // The size is the caller's figure; it is not compared with the file here.
        out.push_back({std::move(*segment), *bytes});
    }
    return out;
}

// Reads a required number for export_recording, whose name is fixed in the error text, so another
// command would need its own wording.
Result<std::uint16_t> read_u16(const CommandArgs& args, const Json& request, const char* key) {
    if (!request.contains(key))
        return args.invalid(key,
                            std::string("command export_recording missing required key ") + key);
    // The upper limit of 65535 is what lets the cast below keep the value: 65536 is an error
    // rather than a wrapped 0.
    auto value = read_json_unsigned(request[key], 65535, "u16");
    if (!value)
        return args.invalid(key, value.error());
    return std::uint16_t(*value);
}

// The files of the recording still open, which belong to no take yet.
std::set<std::filesystem::path> open_session_files(RecorderState& recorder) {
    // Stays empty when there is no session, and recover_takes then leaves nothing out of its
    // search.
    std::set<std::filesystem::path> out;
    // Held until the return, around both inner locks. Those two are taken one after the other,
    // never together.
    std::lock_guard lock(recorder.mutex);
    if (!recorder.session)
        return out;
    RecorderShared& shared = *recorder.session->shared;
    {
        std::lock_guard paths(shared.segment_path_mutex);
        // finish_segment swaps the path out, so a session can exist without one.
        if (shared.segment_path)
            out.insert(*shared.segment_path);
    }
    std::lock_guard listed(shared.segments_mutex);
    for (const auto& segment : shared.segments)
        out.insert(segment.path);
    return out;
}

} // namespace

// Measures at the recordings folder itself, which may be on a different volume from the place an
// export goes to.
Reply recordings_free_space(CommandRequest&, CommandEnv& env) {
    auto dir = env.paths.app_data_subdir("recordings");
    if (!dir)
        return std::move(dir).take_error();
    auto free = free_disk_bytes(*dir);
    if (!free)
        return std::move(free).take_error();
    return Json(*free);
}

// Lists the segment files found in the recordings folder, leaving out those that
// open_session_files names. Each item has the path and bytes keys that read_segments expects, so
// items can go back to export_recording as its files. The format is given per file, whereas an
// export takes a single one for the whole take.
Reply recover_takes(CommandRequest&, CommandEnv& env) {
    auto dir = env.paths.app_data_subdir("recordings");
    if (!dir)
        return std::move(dir).take_error();
    Json list = Json::array();
    for (const auto& found : find_segments(*dir, open_session_files(env.recorder))) {
        Json item = Json::object();
        item["path"] = lossy_utf8(found.path.string());
        item["bytes"] = found.bytes;
        item["created_ms"] = found.unix_ms;
        item["index"] = found.index;
        item["sample_rate"] = found.format.sample_rate;
        item["channels"] = found.format.channels;
        item["bit_depth"] = found.format.bit_depth;
        list.push_back(std::move(item));
    }
    return list;
}

// Deletes the listed files and replies with how many were removed. Leaving out paths is the same
// as an empty list and replies 0.
Reply delete_take_files(CommandRequest& request, CommandEnv& env) {
    CommandArgs args(request);
    auto paths = args.optional_text_list("paths");
    if (!paths)
        return std::move(paths).take_error();
    auto dir = env.paths.app_data_subdir("recordings");
    if (!dir)
        return std::move(dir).take_error();
    // Every path is checked before any file goes.
    std::vector<std::filesystem::path> files;
    // Checking in a loop of its own means that one refused path leaves all the files in place.
    for (const auto& path : paths->value_or(std::vector<std::string>{})) {
        auto file = recording_segment(*dir, path);
        if (!file)
            return std::move(file).take_error();
        files.push_back(std::move(*file));
    }
    std::uint32_t removed = 0;
    for (const auto& file : files) {
        std::error_code ec;
        // A file that is already gone returns false with no error, so it is skipped and not
        // counted. A path listed twice therefore counts once: a, b, a replies 2. A real error
        // stops the loop, and files removed before it stay removed.
        if (std::filesystem::remove(file, ec))
            ++removed;
        else if (ec)
            return fail(io_error_text(ec));
    }
    return Json(removed);
}

// Reads and checks the request's values before the write begins, so a bad argument leaves the
// target untouched. The source files must pass recording_segment, while the target path goes to
// guarded_write_with together with the approved folders.
Reply export_recording(CommandRequest& request, CommandEnv& env) {
    CommandArgs args(request);
    auto path = args.text("path");
    if (!path)
        return std::move(path).take_error();
    auto dir = env.paths.app_data_subdir("recordings");
    if (!dir)
        return std::move(dir).take_error();
    if (!request.args.contains("files"))
        return args.invalid("files", "command export_recording missing required key files");
    auto segments = read_segments(args, request.args["files"], *dir);
    if (!segments)
        return std::move(segments).take_error();
    if (!request.args.contains("sample_rate"))
        return args.invalid("sample_rate",
                            "command export_recording missing required key sample_rate");
    // Bounded by UINT32_MAX so that the cast into the format loses nothing.
    auto rate = read_json_unsigned(request.args["sample_rate"], UINT32_MAX, "u32");
    if (!rate)
        return args.invalid("sample_rate", rate.error());
    auto channels = read_u16(args, request.args, "channels");
    if (!channels)
        return std::move(channels).take_error();
    auto bits = read_u16(args, request.args, "bit_depth");
    if (!bits)
        return std::move(bits).take_error();
    const TakeFormat format{std::uint32_t(*rate), *channels, *bits};
    // A named local, so it lives until the function returns and spans the whole write; an unnamed
    // temporary would be gone before the write began.
    const UnfinishedWrite noted(env.paths, *path);
    // The lambda borrows the format and the segments by reference, which holds because both
    // outlive this call.
    auto written = guarded_write_with(
        approved_dirs(), *path, [&](int fd) { return write_joined_take(fd, format, *segments); });
    if (!written)
        return std::move(written).take_error();
    return reply_null();
}

} // namespace lumaro::commands
