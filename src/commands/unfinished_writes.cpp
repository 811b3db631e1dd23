/*
 * Keeps a note on disk while a write is under way, so that temporary files left by a run that
 * ended early can be found later. An UnfinishedWrite notes the target's folder and its destructor
 * deletes the note; the sweep cleans the folder named in each note it finds, then deletes that
 * note. It cannot tell a live note from a stale one, so it has to run while no write is in
 * progress.
 */
#include "commands/unfinished_writes.h"

#include <cstdio>
#include <fstream>
#include <random>

namespace lumaro {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotesFolder = "unfinished-writes";

// The temporary names of replace_file: ".lumaro-" and 16 hex digits, then ".part".
bool is_temporary_name(const std::string& name) {
    constexpr std::size_t kDigits = 16;
    // The prefix has 8 characters and the suffix 5, so a name has exactly 29; checking this first
    // keeps the indexing below in range.
    if (name.size() != 8 + kDigits + 5 || !name.starts_with(".lumaro-") || !name.ends_with(".part"))
        return false;
    for (std::size_t i = 8; i < 8 + kDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

std::string note_name() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx.folder", static_cast<unsigned long long>(rng()));
    return buf;
}

void remove_temporaries(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        // symlink_status does not follow links, so a link with a matching name is left alone, as
        // is a folder.
        if (is_temporary_name(it->path().filename().string()) &&
            it->symlink_status(type_ec).type() == fs::file_type::regular)
            fs::remove(it->path(), type_ec);
    }
}

} // namespace

UnfinishedWrite::UnfinishedWrite(const AppPaths& paths, const std::string& target_path) {
    auto notes = paths.app_data_subdir(kNotesFolder);
    if (!notes)
        return;
    const fs::path note = *notes / note_name();
    std::ofstream out(note, std::ios::binary);
    out << fs::path(target_path).parent_path().string();
    // The flush brings out a failed write here; note_ stays empty then, and the destructor has
    // nothing to remove.
    if (out.flush())
        note_ = note;
}

UnfinishedWrite::~UnfinishedWrite() {
    std::error_code ec;
    if (!note_.empty())
        fs::remove(note_, ec);
}

void sweep_unfinished_writes(const AppPaths& paths) {
    if (!paths.app_data)
        return;
    const fs::path notes = *paths.app_data / kNotesFolder;
    std::error_code ec;
    for (fs::directory_iterator it(notes, ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream in(it->path(), std::ios::binary);
        const std::string folder((std::istreambuf_iterator<char>(in)), {});
        // A target without a folder part leaves an empty note: no folder is cleaned, but the note
        // is still removed.
        if (!folder.empty())
            remove_temporaries(folder);
        std::error_code remove_ec;
        fs::remove(it->path(), remove_ec);
    }
}

} // namespace lumaro
