/*
 * Extracts the wanted FFmpeg programs from a ZIP archive with libzip, in two passes. The first
 * checks the name and type of every entry before anything is written, so one bad entry refuses the
 * archive. The second looks for each program in the "bin" folder under the top folder and streams
 * it to a file named after the program, not after the entry's path. Failures tied to one entry
 * also go to std::cerr with their cause, while the caller gets a general message.
 */
#include "audio/ffmpeg_unpack.h"

#include "platform/output_file.h"
#include "support/text_checks.h"

#include <array>
#include <cerrno>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <zip.h>

namespace lumaro {

namespace {

// 512 << 20 is 536,870,912 bytes, applied to each program separately.
constexpr std::uint64_t kMaxProgramBytes = 512ull << 20;

struct ZipDiscard {
    // Discarding closes the archive without writing anything back, which suits one that is only
    // read.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

Error unpack_failed(std::string_view name, std::string_view why) {
    std::cerr << "ffmpeg archive entry \"" << name << "\": " << why << "\n";
    return fail("Failed to unpack ffmpeg");
}

// Links, devices and pipes recorded by a Unix archiver; other systems record no file type.
bool is_special_entry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // Attributes that cannot be read count as special, so the entry is refused rather than guessed
    // at.
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return true;
    if (system != ZIP_OPSYS_UNIX)
        return false;
    // The Unix mode is in the upper 16 bits. A link stored as 0120777 yields S_IFLNK and is
    // refused; a mode without type bits yields 0 and passes as ordinary.
    const mode_t type = (attributes >> 16) & S_IFMT;
    return type != 0 && type != S_IFREG && type != S_IFDIR;
}

Result<void> extract_entry(zip_t* archive, zip_uint64_t index, std::string_view name,
                           const std::filesystem::path& target) {
    std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        return unpack_failed(name, zip_strerror(archive));
    OutputFile out;
    if (auto ec = out.create(target, 0755))
        return unpack_failed(name, io_error_text(ec));
    std::array<char, 65536> buf;
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry.get(), buf.data(), buf.size());
        if (n < 0)
            return unpack_failed(name, zip_file_strerror(entry.get()));
        if (n == 0)
            break;
        // Counts the unpacked bytes as they arrive instead of relying on a size stated in the
        // archive. The check comes before the write, so the block that crosses the limit is not
        // written.
        total += static_cast<std::uint64_t>(n);
        if (total > kMaxProgramBytes)
            return unpack_failed(name,
                                 "larger than " + std::to_string(kMaxProgramBytes) + " bytes");
        if (auto ec = out.write(buf.data(), static_cast<std::size_t>(n)))
            return unpack_failed(name, io_error_text(ec));
    }
    // Closing is checked too, because a write error may surface only then.
    if (auto ec = out.close())
        return unpack_failed(name, io_error_text(ec));
    return {};
}

} // namespace

// Treats both slash kinds as separators and refuses absolute names, drive prefixes such as "C:"
// and any part that is exactly "..". So "a/../b" is refused, while "a..b" passes.
bool is_unsafe_entry_name(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return true;
    if (name.size() >= 2 && name[1] == ':')
        return true;
    std::size_t start = 0;
    // The bound includes name.size() because a trailing slash leaves one last, empty part. For
    // "bin/" start becomes 4, the empty part is compared, and start = 5 ends the loop.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

Result<std::vector<std::string>> unpack_ffmpeg_archive(const std::filesystem::path& archive,
                                                       const std::filesystem::path& into,
                                                       bool keep_only) {
    int error = 0;
    std::unique_ptr<zip_t, ZipDiscard> zip(
        zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!zip)
        return fail(error == ZIP_ER_OPEN || error == ZIP_ER_NOENT ? "Failed to open archive file"
                                                                  : "Failed to read ZIP archive");
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    // An empty archive has no first name, which the top folder below is taken from.
    if (count <= 0)
        return fail("Failed to get inner folder");

    // These views point into strings owned by the open archive, so they are valid only while zip
    // is. Each entry adds one name, which keeps positions here equal to entry indexes.
    std::vector<std::string_view> names;
    names.reserve(static_cast<std::size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
        if (raw == nullptr)
            return fail("Failed to read ZIP archive");
        const std::string_view name(raw);
        if (is_unsafe_entry_name(name))
            return unpack_failed(name, "the name leads outside the archive's folder");
        if (is_special_entry(zip.get(), index))
            return unpack_failed(name, "a link or special file");
        names.push_back(name);
    }
    const auto slash = names.front().find('/');
    if (slash == std::string_view::npos || slash == 0)
        return fail("Failed to get inner folder");
    // For a first name of "build/doc/x" this is "build/bin/"; programs anywhere else are not
    // found.
    const std::string bin = std::string(names.front().substr(0, slash)) + "/bin/";

    // "ffmpeg" must stay first, because the final check looks only at the front of written. If
    // ffprobe alone was extracted, the front is "ffprobe" and the call fails; a missing ffprobe or
    // ffplay is accepted.
    std::vector<std::string> wanted = {"ffmpeg"};
    if (!keep_only)
        wanted.insert(wanted.end(), {"ffprobe", "ffplay"});
    std::vector<std::string> written;
    for (const auto& program : wanted) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] != bin + program)
                continue;
            if (auto r = extract_entry(zip.get(), i, names[i], into / program); !r)
                return std::move(r).take_error();
            written.push_back(program);
            // Stops at the first match, so a duplicate name is not extracted over it.
            break;
        }
    }
    if (written.empty() || written.front() != "ffmpeg")
        return fail(io_error_text(ENOENT));
    return written;
}

} // namespace lumaro
