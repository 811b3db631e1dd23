#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumaro {

// The block loops behind measure_block and convert_block, one set per instruction set. Each
// loop handles whole groups of samples from the front of the block and says how many that
// was; the caller does the rest one sample at a time, with the same results.
struct PartialLevels {
    std::size_t done = 0;
    float peak = 0; // largest absolute sample, NaN left out
    double sum_squares = 0;
};

struct SampleKernels {
    const char* name;
    PartialLevels (*levels)(const float* samples, std::size_t n);
    // Little-endian PCM: 2 bytes a sample, 3 bytes a sample.
    std::size_t (*pcm16)(const float* samples, std::size_t n, std::uint8_t* out);
    std::size_t (*pcm24)(const float* samples, std::size_t n, std::uint8_t* out);
};

// The sets this processor runs, the fastest first; none where no instruction set applies.
std::span<const SampleKernels> supported_kernels();

} // namespace lumaro
