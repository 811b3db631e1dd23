#pragma once

#include <cstddef>
#include <iterator>
#include <limits>
#include <vector>

namespace lumaro::testing {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

// Samples that reach every branch of the conversion: both signs, the clamp on either side,
// the exact ends, values just inside them, tiny values and the non-finite ones; `offset`
// shifts which value falls where.
inline std::vector<float> awkward_samples(std::size_t n, std::size_t offset) {
    const float pool[] = {0.3f,   -0.3f, 1.0f,       -1.0f, 1.0001f,   -1.0001f,   0.0f,
                          -0.0f,  kNaN,  kInf,       -kInf, 0.999999f, -0.999999f, 1e-30f,
                          -1e-7f, 0.5f,  -0.500001f, 12.0f, -3e38f};
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = pool[(i * 7 + offset) % std::size(pool)];
    return out;
}

} // namespace lumaro::testing
