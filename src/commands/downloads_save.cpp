/*
 * Puts new files into the Downloads folder under a name that is still free. Saving and reserving
 * both go through create_under_free_name, which cleans the name and then tries it plain and
 * numbered until create_new_file reports a creation. Whether a name is free is learned from that
 * attempt, not from a look beforehand.
 */
#include "commands/downloads_save.h"

#include "platform/create_new_file.h"
#include "support/text_checks.h"

namespace lumaro {

// One byte replaces one byte, and the nine characters are ASCII, so multi-byte UTF-8 text stays
// intact.
std::string clean_file_name(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        switch (c) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
            c = '_';
            break;
        default:
            break;
        }
    }
    return out;
}

std::string numbered_name(std::string_view name, int number) {
    if (number == 0)
        return std::string(name);
    const size_t dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot);
    return std::string(stem) + "-" + std::to_string(number) + std::string(ext);
}

namespace {

Result<std::string> create_under_free_name(const std::optional<std::string>& downloads,
                                           std::string_view name,
                                           std::span<const std::uint8_t> data) {
    // Cleaning comes first, so the name holds no separator when it is joined to the folder. It
    // leaves "." and ".." as they are; the leading dot check below refuses them.
    const std::string cleaned = clean_file_name(name);
    if (is_blank(cleaned) || cleaned.starts_with('.'))
        return fail("文件名不合法");
    if (!downloads)
        return fail("无法定位下载目录: unknown path");
    const std::string prefix = downloads->ends_with('/') ? *downloads : *downloads + "/";
    // Zero is the plain name, so up to 10000 names are tried. A taken name moves on to the next
    // number, while an error ends the search at once.
    for (int number = 0; number <= kMaxNameNumber; ++number) {
        const std::string candidate = prefix + numbered_name(cleaned, number);
        auto created = create_new_file(candidate, data);
        if (!created)
            return fail("写入下载目录失败: " + created.error());
        if (*created == NewFile::created)
            return lossy_utf8(candidate);
    }
    return fail("文件名冲突次数过多，请清理下载目录后重试");
}

} // namespace

Result<std::string> save_to_downloads_folder(const std::optional<std::string>& downloads,
                                             std::string_view name,
                                             std::span<const std::uint8_t> data) {
    if (data.empty())
        return fail("文件数据为空");
    return create_under_free_name(downloads, name, data);
}

Result<std::string> reserve_in_downloads_folder(const std::optional<std::string>& downloads,
                                                std::string_view name) {
    // Empty data goes straight to the shared part, past the check that refuses it for a save.
    return create_under_free_name(downloads, name, {});
}

} // namespace lumaro
