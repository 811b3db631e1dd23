#include "audio/transcode_file.h"

#include "audio/ffmpeg_command.h"
#include "audio/ffmpeg_locate.h"
#include "audio/ffmpeg_provision.h"
#include "audio/transcode_cache_dir.h"
#include "audio/transcode_inputs.h"
#include "audio/unicode_lower.h"
#include "platform/output_file.h"
#include "platform/watched_child.h"
#include "support/text_checks.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>

namespace lumaro {

namespace fs = std::filesystem;

namespace {

// Names carry a per-run counter after the time, so two conversions within one millisecond
// never share a file.
std::atomic<std::uint64_t> g_transcode_counter{0};

std::string unix_millis() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return std::to_string(std::max<std::int64_t>(ms, 0));
}

// The input copy is only FFmpeg's input: it goes when the call ends, however it ends.
class InputCopy {
  public:
    explicit InputCopy(fs::path path) : path_(std::move(path)) {}
    InputCopy(const InputCopy&) = delete;
    InputCopy& operator=(const InputCopy&) = delete;
    ~InputCopy() {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::string duration_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

bool starts_with_components(const fs::path& path, const fs::path& prefix) {
    auto p = path.begin();
    for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p)
        if (p == path.end() || *p != *q)
            return false;
    return true;
}

Result<WorkingFfmpeg> usable_ffmpeg(const AppPaths& paths) {
    // Conversions run side by side: one at a time looks for or provisions the program, so a
    // first-use download is never raced and the others then find what it installed.
    static std::mutex provisioning;
    const std::lock_guard lock(provisioning);
    if (auto found = working_ffmpeg(paths))
        return std::move(*found);
    auto installed = provision_ffmpeg(paths);
    if (!installed)
        return fail("ffmpeg 自动下载失败（首次使用需联网）: " + installed.error());
    return WorkingFfmpeg{std::move(*installed)};
}

Result<TranscodeResult> run_ffmpeg(const fs::path& ffmpeg, const fs::path& input,
                                   const fs::path& output, const TranscodeTarget& format,
                                   std::optional<std::uint32_t> kbps,
                                   std::chrono::milliseconds inactivity_limit) {
    auto child = WatchedChild::start(ffmpeg_transcode_argv(ffmpeg, input, output, format, kbps),
                                     {.inactivity_limit = inactivity_limit});
    if (!child)
        return fail("ffmpeg 启动失败: " + child.error());
    auto exit = child->wait();
    if (!exit)
        return fail("ffmpeg 执行失败: " + exit.error());
    if (exit->stalled)
        return fail("ffmpeg 执行失败: ffmpeg reported nothing for " +
                    duration_text(inactivity_limit) + " and was stopped");
    if (exit->exit_code != 0) {
        std::cerr << "ffmpeg exited with code " << exit->exit_code << ": " << exit->err_tail
                  << "\n";
        return fail("ffmpeg 转码失败：输入文件可能损坏或格式不受支持");
    }
    std::error_code ec;
    const auto size = fs::file_size(output, ec);
    if (ec || size == 0)
        return fail("转码输出为空");
    return TranscodeResult{lossy_utf8(output.string()), std::string(format.name), size};
}

} // namespace

Result<TranscodeResult> transcode_file(const AppPaths& paths, Bytes data, std::string_view target,
                                       std::optional<std::uint32_t> kbps,
                                       const std::optional<std::string>& ext,
                                       std::chrono::milliseconds inactivity_limit) {
    if (data.empty())
        return fail("音频数据为空");
    const std::string lowered = unicode_lower(target);
    const TranscodeTarget* format = find_transcode_target(lowered);
    if (format == nullptr)
        return fail("不支持的目标格式: " + lowered);
    auto ffmpeg = usable_ffmpeg(paths);
    if (!ffmpeg)
        return std::move(ffmpeg).take_error();
    auto cache = transcode_cache_dir(paths);
    if (!cache)
        return std::move(cache).take_error();
    const std::string source_ext = normalized_source_ext(ext);
    if (!is_valid_source_ext(source_ext))
        return fail("不合法的源文件扩展名: " + source_ext);

    const std::string number = std::to_string(g_transcode_counter.fetch_add(1));
    const fs::path input_path = *cache / ("in-" + unix_millis() + "-" + number + "." + source_ext);
    OutputFile file;
    // The name is new, so an existing entry of that name (a planted link, say) is refused
    // rather than written through, and left alone.
    if (auto ec = file.create(input_path))
        return fail(io_error_text(ec));
    const InputCopy input(input_path);
    if (auto ec = file.write_consuming(data))
        return fail(io_error_text(ec));
    if (auto ec = file.close())
        return fail(io_error_text(ec));
    std::error_code ec;
    const fs::path canonical_cache = fs::canonical(*cache, ec);
    if (ec)
        return fail("缓存目录校验失败: " + io_error_text(ec));
    const fs::path canonical_input = fs::canonical(input.path(), ec);
    if (ec)
        return fail("输入文件路径校验失败: " + io_error_text(ec));
    if (!starts_with_components(canonical_input, canonical_cache))
        return fail("输入文件路径越界，已拒绝处理");

    // A program found working by an earlier run is checked again only when it fails: if it no
    // longer runs, what it left goes and the next one found converts instead.
    for (;;) {
        const fs::path output =
            *cache / ("out-" + unix_millis() + "-" + number + "." + std::string(format->name));
        auto converted =
            run_ffmpeg(ffmpeg->program, input.path(), output, *format, kbps, inactivity_limit);
        if (converted || !ffmpeg->from_earlier_run || ffmpeg_still_runs(ffmpeg->program))
            return converted;
        fs::remove(output, ec);
        ffmpeg = usable_ffmpeg(paths);
        if (!ffmpeg)
            return std::move(ffmpeg).take_error();
    }
}

} // namespace lumaro
