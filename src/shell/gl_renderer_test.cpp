/*
 * Checks accelerates_drawing against a table of renderer strings, each paired with the expected
 * answer. A missing or empty renderer must give false, and so must the software rasterisers'
 * names.
 */
#include "shell/gl_renderer.h"

#include <gtest/gtest.h>

namespace lumaro::shell {
namespace {

TEST(AcceleratesDrawing, OnlyWithARendererThatIsNotASoftwareRasteriser) {
    // The AMD string contains "LLVM 15.0.6" yet expects true, so a match on "llvm" alone would be
    // too broad; the upper-case LLVMPIPE row requires the comparison to ignore case.
    const struct {
        std::optional<std::string> renderer;
        bool accelerates;
    } cases[] = {
        {std::nullopt, false},
        {"", false},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", false},
        {"LLVMPIPE (LLVM 19.1.7, 128 bits)", false},
        {"softpipe", false},
        {"Software Rasterizer (swrast)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", true},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", true},
        {"virgl (Mesa Intel(R) Xe Graphics)", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accelerates_drawing(c.renderer), c.accelerates) << c.renderer.value_or("(none)");
}

} // namespace
} // namespace lumaro::shell
