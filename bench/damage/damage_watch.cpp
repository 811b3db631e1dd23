// Prints every rectangle drawn on the X screen of $DISPLAY, one line each:
// "<wall-clock ms> <x> <y> <width> <height>", so that a benchmark can tell when a step's last
// pixel reached the screen and how much was drawn. Runs until stdin closes or it is killed.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace {

double wall_clock_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

} // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "damage_watch: cannot open the display\n");
        return 1;
    }
    int damage_event = 0;
    int damage_error = 0;
    if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
        std::fprintf(stderr, "damage_watch: the display has no DAMAGE extension\n");
        return 1;
    }
    // Raw rectangles on the root window: every drawing on the screen, its children's included.
    XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    char sink[256];
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != damage_event + XDamageNotify)
                continue;
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
            std::printf("%.3f %d %d %d %d\n", wall_clock_ms(), notify.area.x, notify.area.y,
                        notify.area.width, notify.area.height);
        }
        std::fflush(stdout);
        if (poll(fds, 2, -1) < 0)
            return 1;
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0 &&
            read(STDIN_FILENO, sink, sizeof sink) <= 0)
            return 0;
    }
}
