// map_watch: watches an X display for top-level windows being mapped and prints, one
// line each, on standard output:
//   map <window> <ms>     the window was mapped (MapNotify on the root)
//   paint <window> <ms>   first time it shows anything but black (start Xvfb with -br, so
//                         the screen under a window that has not painted yet is black)
//   unmap <window> <ms>   it went away
// <ms> is CLOCK_MONOTONIC in milliseconds with three decimals, the clock the benchmark
// script stamps its own events with. "ready" is printed once the root is watched.
//
//   map_watch <display>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>

#include <cstdio>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A few pixels spread over the window: enough to see the first paint of a full-screen
// alert, cheap enough to read every millisecond.
std::optional<std::vector<unsigned long>> Sample(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
        return std::nullopt;
    }
    std::vector<unsigned long> pixels;
    for (int y = 1; y <= 4; ++y) {
        for (int x = 1; x <= 4; ++x) {
            XImage* image = XGetImage(display, window, attributes.width * x / 5,
                                      attributes.height * y / 5, 1, 1, AllPlanes, ZPixmap);
            if (image == nullptr) {
                return std::nullopt;
            }
            pixels.push_back(XGetPixel(image, 0, 0));
            XDestroyImage(image);
        }
    }
    return pixels;
}

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;  // a window may be gone between the event and the read
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: map_watch <display>\n");
        return 2;
    }
    Display* display = XOpenDisplay(argv[1]);
    if (display == nullptr) {
        std::fprintf(stderr, "map_watch: cannot open display %s\n", argv[1]);
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    // Mapped windows whose first paint is still awaited.
    std::unordered_map<Window, bool> awaiting;
    const auto painted = [](const std::vector<unsigned long>& pixels) {
        for (const unsigned long pixel : pixels) {
            if ((pixel & 0xffffff) != 0) {
                return true;
            }
        }
        return false;
    };
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            const double at = NowMs();
            if (event.type == MapNotify && event.xmap.event == root) {
                const Window window = event.xmap.window;
                std::printf("map %lu %.3f\n", window, at);
                awaiting[window] = true;
            } else if (event.type == UnmapNotify && event.xunmap.event == root) {
                awaiting.erase(event.xunmap.window);
                std::printf("unmap %lu %.3f\n", event.xunmap.window, at);
            } else if (event.type == DestroyNotify) {
                awaiting.erase(event.xdestroywindow.window);
            }
            std::fflush(stdout);
        }
        for (auto it = awaiting.begin(); it != awaiting.end();) {
            const auto now = Sample(display, it->first);
            if (now && painted(*now)) {
                std::printf("paint %lu %.3f\n", it->first, NowMs());
                std::fflush(stdout);
                it = awaiting.erase(it);
            } else {
                ++it;
            }
        }
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        poll(&descriptor, 1, awaiting.empty() ? 1000 : 1);
    }
}
