/*
 * Measures the run of tags at the start of the data by reading one header after another, until no
 * valid header follows or a tag would leave nothing behind it.
 */
#include "audio/id3v2_tag.h"

namespace lumaro {

namespace {

constexpr std::size_t kHeaderBytes = 10;

// One tag's whole length at `data`, or 0 when no well-formed tag header starts there.
std::size_t tag_length(std::span<const std::uint8_t> data) {
    if (data.size() < kHeaderBytes || data[0] != 'I' || data[1] != 'D' || data[2] != '3' ||
        data[3] == 0xFF || data[4] == 0xFF)
        return 0;
    std::size_t size = 0;
    for (int i = 6; i < 10; ++i) {
        // Each size byte carries seven bits: 0, 0, 2, 1 gives 2 * 128 + 1 = 257.
        if (data[i] & 0x80)
            return 0;
        size = (size << 7) | data[i];
    }
    // A footer repeats the header's ten bytes and is not counted in the size.
    const bool footer = (data[5] & 0x10) != 0;
    return kHeaderBytes + size + (footer ? kHeaderBytes : 0);
}

} // namespace

std::size_t id3v2_prefix_length(std::span<const std::uint8_t> data) {
    std::size_t skipped = 0;
    while (true) {
        const std::size_t len = tag_length(data.subspan(skipped));
        if (len == 0 || len >= data.size() - skipped)
            return skipped;
        skipped += len;
    }
}

} // namespace lumaro
