#pragma once

#include "recorder/take_files.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

namespace lumaro {

// A segment file found on disk, with what its name and header say.
struct FoundSegment {
    std::filesystem::path path;
    std::uint64_t unix_ms = 0;
    std::uint64_t index = 0;
    TakeFormat format;
    // The whole frames of samples on disk.
    std::uint64_t bytes = 0;
};

// Every segment file ("rec-{ms}-{index}.wav") directly in `dir` but those in `skip`, in the
// order they were written (by time, then index). The header of each is brought up to the
// whole frames on disk first: a file that a crash or a kill cut short declares what it holds.
// Files with no samples or a header the recorder does not write are left out.
std::vector<FoundSegment> find_segments(const std::filesystem::path& dir,
                                        const std::set<std::filesystem::path>& skip);

} // namespace lumaro
