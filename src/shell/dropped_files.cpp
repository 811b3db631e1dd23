/*
 * Keeps a bounded list of canonical paths under a mutex, and lets code that holds only the web
 * view find that list again. Paths are resolved before they are stored, so a lookup is an exact
 * comparison and needs a canonical path too.
 */
#include "shell/dropped_files.h"

#include <algorithm>

namespace lumaro::shell {

namespace fs = std::filesystem;

namespace {

constexpr char kViewData[] = "lumaro-dropped-files";

} // namespace

void DroppedFiles::attach(WebKitWebView* view) {
    // The view stores a bare pointer and frees nothing, so this object must outlive its use
    // through the view.
    g_object_set_data(G_OBJECT(view), kViewData, this);
}

DroppedFiles* DroppedFiles::of(WebKitWebView* view) {
    return static_cast<DroppedFiles*>(g_object_get_data(G_OBJECT(view), kViewData));
}

std::optional<fs::path> DroppedFiles::grant(const fs::path& dropped) {
    std::error_code ec;
    fs::path canonical = fs::canonical(dropped, ec);
    if (ec || !fs::is_regular_file(canonical, ec))
        return std::nullopt;
    std::lock_guard lock(mutex_);
    // Dropping a file again moves it to the back, so it is evicted last. Without duplicates the
    // list grows by at most one per call, and one pop restores the limit: a 4097th path pushes out
    // the oldest.
    std::erase(files_, canonical);
    files_.push_back(canonical);
    if (files_.size() > kMostKept)
        files_.pop_front();
    return canonical;
}

bool DroppedFiles::granted(const fs::path& canonical) const {
    std::lock_guard lock(mutex_);
    return std::find(files_.begin(), files_.end(), canonical) != files_.end();
}

} // namespace lumaro::shell
