/*
 * Builds a PCM WAV header in memory and writes it over the start of a file. The builder touches no
 * file; the writer seeks to the start, takes the builder's bytes and passes them on field by
 * field, stopping at the first error. As the header has a fixed size, it can be written with a
 * length of 0 and again once the length is known.
 */
#include "audio/wav_header.h"

#include "platform/fd_io.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace lumaro {

namespace {

// Shifting gives little-endian order on any host: 0x01020304 is stored as 04 03 02 01.
void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

} // namespace

std::array<std::uint8_t, kWavHeaderBytes> wav_header_bytes(std::uint32_t sample_rate,
                                                           std::uint16_t channels,
                                                           std::uint16_t bits_per_sample,
                                                           std::uint32_t data_bytes) {
    std::array<std::uint8_t, kWavHeaderBytes> h{};
    // The RIFF size counts what follows its own field, so 44 - 8 = 36 header bytes are added to
    // the data. 0xFFFFFFDB + 36 is exactly 0xFFFFFFFF; one byte more would wrap to 0.
    const std::uint32_t riff_size = data_bytes >= 0xFFFFFFDCu ? 0xFFFFFFFFu : data_bytes + 36u;
    const std::uint16_t bytes_per_sample = bits_per_sample / 8;
    std::memcpy(&h[0], "RIFF", 4);
    put_u32(&h[4], riff_size);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    // The fmt chunk's body is the 16 bytes from offset 20 to 35; the 1 that opens it is the format
    // tag for PCM.
    put_u32(&h[16], 16);
    put_u16(&h[20], 1);
    put_u16(&h[22], channels);
    put_u32(&h[24], sample_rate);
    // Bytes per second: 48000 Hz, 1 channel and 24 bits give 48000 * 1 * 3 = 144000.
    put_u32(&h[28], sample_rate * static_cast<std::uint32_t>(channels) * bytes_per_sample);
    put_u16(&h[32], static_cast<std::uint16_t>(channels * bytes_per_sample));
    put_u16(&h[34], bits_per_sample);
    std::memcpy(&h[36], "data", 4);
    put_u32(&h[40], data_bytes);
    return h;
}

std::error_code write_wav_header(int fd, std::uint32_t sample_rate, std::uint16_t channels,
                                 std::uint16_t bits_per_sample, std::uint32_t data_bytes) {
    // Seeking first means that a descriptor without a position, such as a pipe, fails before
    // anything is written.
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return {errno, std::system_category()};
    const auto h = wav_header_bytes(sample_rate, channels, bits_per_sample, data_bytes);
    // The thirteen fields, each its own write.
    static constexpr std::size_t field_sizes[] = {4, 4, 4, 4, 4, 2, 2, 4, 4, 2, 2, 4, 4};
    std::size_t offset = 0;
    for (std::size_t size : field_sizes) {
        // The field sizes must add up to the header's 44 bytes. An error partway leaves the
        // earlier fields already replaced in the file.
        if (auto ec = write_fully(fd, std::span(h.data() + offset, size)))
            return ec;
        offset += size;
    }
    return {};
}

} // namespace lumaro
