#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumaro::shell {

// The GL_RENDERER string of an OpenGL ES context on the default display, or nothing when
// no context can be made. Takes a few hundred milliseconds with a software driver: call it
// off the main thread.
std::optional<std::string> find_gl_renderer();

// Whether any EGL device is not a software one; cheap, as it loads no driver.
bool has_gpu_device();

// Whether the web view should composite on the GPU: only with a renderer that is not one of
// Mesa's software rasterisers, which are slower than WebKit's own CPU drawing.
bool accelerates_drawing(const std::optional<std::string>& renderer);

} // namespace lumaro::shell
