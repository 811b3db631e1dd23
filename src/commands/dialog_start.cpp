/*
 * Chooses the folder a dialog opens in. save_kind turns the dialog's extension filter into a key,
 * and dialog_start_folder uses that key both to look up the last folder and to pick between Music
 * and Documents.
 */
#include "commands/dialog_start.h"

#include "platform/path_status.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace lumaro {

namespace {

constexpr std::array<std::string_view, 10> kAudioExts = {"mp3", "wav",  "flac", "m4a", "aac",
                                                         "ogg", "opus", "aiff", "wma", "m4r"};

// The comparison is exact, so it relies on save_kind having removed the dot and the capitals.
bool is_audio_kind(const std::string& kind) {
    return kind == kFolderKind ||
           std::find(kAudioExts.begin(), kAudioExts.end(), kind) != kAudioExts.end();
}

// Gives nothing both for an unset folder and for one that is gone, so the caller just tries the
// next.
std::optional<std::string> existing(const std::optional<std::filesystem::path>& folder) {
    if (folder && is_existing_folder(folder->string()))
        return folder->string();
    return std::nullopt;
}

} // namespace

std::string save_kind(const std::optional<std::vector<std::string>>& filter_exts) {
    if (!filter_exts || filter_exts->empty())
        return "";
    std::string ext = filter_exts->front();
    // One leading dot goes: ".MP3" becomes "mp3".
    if (!ext.empty() && ext.front() == '.')
        ext.erase(0, 1);
    // std::tolower is undefined for negative values, which non-ASCII bytes have where char is
    // signed.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

std::optional<std::string> dialog_start_folder(const std::string& kind, const LastFolders& last,
                                               const AppPaths& paths) {
    if (auto chosen = last.last(kind); chosen && is_existing_folder(*chosen))
        return chosen;
    const auto& first = is_audio_kind(kind) ? paths.music : paths.documents;
    for (const auto* folder : {&first, &paths.downloads, &paths.home})
        if (auto found = existing(*folder))
            return found;
    return std::nullopt;
}

} // namespace lumaro
