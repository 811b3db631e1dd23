#pragma once

#include <array>
#include <cstdint>
#include <system_error>

namespace lumaro {

constexpr std::size_t kWavHeaderBytes = 44;

// The canonical 44-byte PCM header; the RIFF size saturates at 0xFFFFFFFF.
std::array<std::uint8_t, kWavHeaderBytes> wav_header_bytes(std::uint32_t sample_rate,
                                                           std::uint16_t channels,
                                                           std::uint16_t bits_per_sample,
                                                           std::uint32_t data_bytes);

// Writes the header at offset 0 of an open, seekable file descriptor, field by field,
// leaving the position at 44 and the bytes behind it untouched.
std::error_code write_wav_header(int fd, std::uint32_t sample_rate, std::uint16_t channels,
                                 std::uint16_t bits_per_sample, std::uint32_t data_bytes);

} // namespace lumaro
