/*
 * Copies a finished conversion into a chosen folder without replacing what is already there.
 * save_transcoded_copy checks the folder text and the name, opens the source once, then offers the
 * names from numbered_file_name one by one to guarded_create_with, along with a callback that
 * fills the new file. The callback rewinds the source and passes it to copy_contents, which may
 * fall back to copy_by_reading. A taken name leads to the next number; an error ends the search at
 * once.
 */
#include "audio/transcode_destination.h"

#include "commands/guarded_write.h"
#include "platform/fd_io.h"
#include "platform/path_status.h"
#include "support/text_checks.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace lumaro {

namespace {

// One component that stays where it is put: no separator of either system, no NUL, and not a
// name that means the folder itself or its parent.
bool is_plain_name(const std::string& name) {
    // The length 3 is spelled out because the literal holds a NUL: built from the bare pointer,
    // the string would end after the backslash and a name with a NUL would pass.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

Result<void> copy_by_reading(int from, int to) {
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0)
            return {};
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(io_error_text(errno));
        }
        if (auto written = write_all(to, {buffer.data(), static_cast<std::size_t>(got)}); !written)
            return written;
    }
}

// The kernel copies (sharing blocks where the file system can); a file system that cannot
// gets a plain read and write instead.
Result<void> copy_contents(int from, int to) {
    bool copied_any = false;
    for (;;) {
        // Null offsets use and advance the descriptors' own positions, so each round carries on
        // where a shorter copy ended.
        const ssize_t got = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (got == 0)
            return {};
        if (got > 0) {
            copied_any = true;
            continue;
        }
        if (errno == EINTR)
            continue;
        const bool unsupported =
            errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL;
        // After a first successful round these codes no longer mean that the call is unsupported,
        // so they are reported.
        if (!copied_any && unsupported)
            return copy_by_reading(from, to);
        return fail(io_error_text(errno));
    }
}

} // namespace

std::string numbered_file_name(const std::string& name, int number) {
    if (number <= 1)
        return name;
    const auto dot = name.rfind('.');
    // A dot counts only with something after it: "trail." keeps its dot in the stem, "a.b.flac"
    // splits into "a.b" and ".flac".
    const bool has_ext = dot != std::string::npos && dot + 1 < name.size();
    const std::string stem = has_ext ? name.substr(0, dot) : name;
    const std::string ext = has_ext ? name.substr(dot) : "";
    return stem + " (" + std::to_string(number) + ")" + ext;
}

Result<std::string> save_transcoded_copy(ApprovedDirQueue& approved, const std::string& folder,
                                         const std::string& name,
                                         const std::filesystem::path& source) {
    if (is_blank(folder))
        return fail("保存路径为空");
    if (!is_plain_name(name))
        return fail("保存文件名不合法: " + name);
    const UniqueFd input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input)
        return fail(io_error_text(errno));
    // Copying moves the position of the shared source, so each fill starts again from byte 0.
    const FileFill fill = [&input](int fd) {
        if (::lseek(input.get(), 0, SEEK_SET) != 0)
            return Result<void>(fail(io_error_text(errno)));
        return copy_contents(input.get(), fd);
    };
    for (int number = 1; number <= kMaxSaveNameNumber; ++number) {
        const std::string path = joined(folder, numbered_file_name(name, number));
        // A folder standing at a name takes it like a file does.
        if (is_existing_folder(path))
            continue;
        auto created = guarded_create_with(approved, path, fill);
        if (!created)
            return std::move(created).take_error();
        if (*created == NewFile::created)
            return path;
    }
    return fail("同名文件过多，请换一个文件夹");
}

} // namespace lumaro
