/*
 * Helps decide whether drawing reaches graphics hardware, through three separate checks. One asks
 * EGL for a device not marked as software, one opens a throwaway context to read the renderer's
 * name, and one compares such a name with known software rasterisers. They lean different ways in
 * doubt: the device check answers true when it cannot enumerate, while a missing renderer name
 * counts as not accelerated.
 */
#include "shell/gl_renderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <algorithm>
#include <array>
#include <cctype>

namespace lumaro::shell {

namespace {

// Everything the probe made, released in reverse order however far it got.
struct ProbeContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;

    ProbeContext() = default;
    ProbeContext(const ProbeContext&) = delete;
    ProbeContext& operator=(const ProbeContext&) = delete;
    ~ProbeContext() {
        // `display` is set only after eglInitialize has succeeded, so an early failure leaves
        // nothing to release.
        if (display == EGL_NO_DISPLAY)
            return;
        // A context or surface that is still current is not really destroyed until it is released,
        // so unbinding comes first.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface != EGL_NO_SURFACE)
            eglDestroySurface(display, surface);
        if (context != EGL_NO_CONTEXT)
            eglDestroyContext(display, context);
        eglTerminate(display);
        eglReleaseThread();
    }
};

std::string lower(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

} // namespace

bool has_gpu_device() {
    const auto query_devices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    const auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
        eglGetProcAddress("eglQueryDeviceStringEXT"));
    // Without device enumeration only the renderer itself can tell.
    if (query_devices == nullptr || query_string == nullptr)
        return true;
    // At most 16 devices are examined. `count` is the number written to the array, so it stays
    // within bounds, and a count of 0 makes the answer false.
    std::array<EGLDeviceEXT, 16> devices{};
    EGLint count = 0;
    if (!query_devices(static_cast<EGLint>(devices.size()), devices.data(), &count))
        return true;
    // One device without the software marker is enough: a software device alone gives false, the
    // same device beside a hardware one gives true. A device whose extensions cannot be read
    // counts as hardware.
    return std::any_of(devices.begin(), devices.begin() + count, [&](EGLDeviceEXT device) {
        const char* extensions = query_string(device, EGL_EXTENSIONS);
        return extensions == nullptr ||
               std::string_view(extensions).find("EGL_MESA_device_software") ==
                   std::string_view::npos;
    });
}

std::optional<std::string> find_gl_renderer() {
    ProbeContext probe;
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        return std::nullopt;
    probe.display = display;
    // A pbuffer is an off-screen surface, so the probe needs no window.
    const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                        EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // eglChooseConfig can succeed with no match, hence the separate test of `configs`. The API is
    // bound before the context is created, since eglCreateContext makes one for the bound API.
    if (!eglChooseConfig(display, config_attributes, &config, 1, &configs) || configs < 1 ||
        !eglBindAPI(EGL_OPENGL_ES_API))
        return std::nullopt;
    const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    probe.context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    probe.surface = eglCreatePbufferSurface(display, config, surface_attributes);
    // Both handles are already in `probe` when they are tested, so if only one was created it is
    // still released.
    if (probe.context == EGL_NO_CONTEXT || probe.surface == EGL_NO_SURFACE ||
        !eglMakeCurrent(display, probe.surface, probe.surface, probe.context))
        return std::nullopt;
    // glGetString needs a current context, which is why the surface and eglMakeCurrent come first.
    // The text belongs to GL, so it is copied before `probe` tears the context down.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer == nullptr)
        return std::nullopt;
    return std::string(renderer);
}

// Matches by substring after lowering the case, so "LLVMpipe (128 bits)" contains "llvmpipe" and
// gives false. A name with none of the three words counts as accelerated; an absent or empty one
// does not.
bool accelerates_drawing(const std::optional<std::string>& renderer) {
    if (!renderer || renderer->empty())
        return false;
    const std::string name = lower(*renderer);
    constexpr std::array<std::string_view, 3> kSoftware = {"llvmpipe", "softpipe", "swrast"};
    return std::ranges::none_of(kSoftware,
                                [&](std::string_view s) { return name.find(s) != name.npos; });
}

} // namespace lumaro::shell
