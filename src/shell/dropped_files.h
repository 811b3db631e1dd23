#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <webkit2/webkit2.h>

namespace lumaro::shell {

// The files the user dropped on the window, which the asset scheme serves to the page as it
// reads them, wherever they lie. The most recent 4096 are kept for the rest of the run.
class DroppedFiles {
  public:
    // Makes these grants the ones the view's drops add to.
    void attach(WebKitWebView* view);
    static DroppedFiles* of(WebKitWebView* view);

    // The canonical path of a dropped regular file, now granted; nothing for anything else.
    std::optional<std::filesystem::path> grant(const std::filesystem::path& dropped);
    // Any thread: whether a canonical path was granted.
    bool granted(const std::filesystem::path& canonical) const;

  private:
    static constexpr std::size_t kMostKept = 4096;
    mutable std::mutex mutex_;
    std::deque<std::filesystem::path> files_;
};

} // namespace lumaro::shell
