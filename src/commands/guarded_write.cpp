/*
 * Writes or creates files only below folders the user approved in a dialog. The four public
 * functions share approved_target, which runs the checks and returns the open folder with the
 * final name. They then pass the folder's descriptor and that name to the platform call, so the
 * folder part of the path is not looked up again.
 */
#include "commands/guarded_write.h"

#include "commands/save_path_parts.h"
#include "platform/open_folder.h"
#include "platform/path_status.h"
#include "platform/replace_file.h"
#include "support/text_checks.h"

namespace lumaro {

namespace {

// Carries the open folder, so callers keep it in a local until the write has returned.
struct ApprovedTarget {
    OpenFolder folder;
    std::string name;
};

Result<ApprovedTarget> approved_target(ApprovedDirQueue& approved, const std::string& path) {
    if (is_blank(path))
        return fail("保存路径为空");
    if (is_existing_folder(path))
        return fail("保存路径是一个已存在的目录");
    const auto parts = split_save_path(path);
    if (!parts.parent)
        return fail("保存路径缺少父目录");
    if (!parts.name)
        return fail("保存路径缺少文件名");
    // The folder stays open from the check to the write, so the write lands in the folder
    // that was checked even if a link is swapped in on the way meanwhile.
    auto folder = open_folder(*parts.parent);
    if (!folder)
        return fail("保存目录不存在或不可访问: " + folder.error());
    // The resolved folder is checked, not the text: "Music/../Outside/a.mp3" mentions Music but
    // resolves to Outside and is refused. The check can also remove expired entries from the
    // queue.
    if (!approved.approves(folder->canonical))
        return fail("保存路径不在本次对话框选择的目录内，已拒绝写入");
    return ApprovedTarget{std::move(*folder), std::move(*parts.name)};
}

} // namespace

Result<void> guarded_write(ApprovedDirQueue& approved, const std::string& path,
                           std::span<const std::uint8_t> data) {
    auto target = approved_target(approved, path);
    if (!target)
        return std::move(target).take_error();
    // Replaces a file already at that name, unlike the create functions below.
    return replace_file_at(target->folder.fd.get(), target->name, data);
}

Result<void> guarded_write_with(ApprovedDirQueue& approved, const std::string& path,
                                const FileFill& fill) {
    auto target = approved_target(approved, path);
    if (!target)
        return std::move(target).take_error();
    return replace_file_with(target->folder.fd.get(), target->name, fill);
}

Result<NewFile> guarded_create(ApprovedDirQueue& approved, const std::string& path,
                               std::span<const std::uint8_t> data) {
    auto target = approved_target(approved, path);
    if (!target)
        return std::move(target).take_error();
    // A taken name comes back as a NewFile value, not as an error, so callers must look at the
    // value too.
    return create_new_file_at(target->folder.fd.get(), target->name, data);
}

Result<NewFile> guarded_create_with(ApprovedDirQueue& approved, const std::string& path,
                                    const FileFill& fill) {
    auto target = approved_target(approved, path);
    if (!target)
        return std::move(target).take_error();
    return create_new_file_with(target->folder.fd.get(), target->name, fill);
}

} // namespace lumaro
