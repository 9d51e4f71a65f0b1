/*
 * Keeps an X11 display from blanking by setting the screen saver timeout to 0, disabling DPMS and,
 * with version 1.1 or later of the screen saver extension, suspending it. Coordination between
 * holders lives in two root-window properties: a list of holder windows and the five saved
 * settings. Every read-modify-write of these happens under a server grab so holders in different
 * processes never interleave. Each X11ScreenAwake owns its own display connection and a hidden
 * window; the constructor registers and switches off, Refresh reapplies the switch-off, and the
 * destructor either rewrites the list or, as the last live holder, restores and deletes both
 * properties.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/screen_awake.hpp"

namespace vorna::platform {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr OpenDisplay(const std::string& name) {
    // An empty name passes nullptr, so Xlib falls back to the DISPLAY environment variable.
    return DisplayPtr(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

bool HasDpms(Display* display) {
    int event_base = 0;
    int error_base = 0;
    // The extension is queried before DPMSCapable so the capability call is only made on a server
    // that has DPMS.
    return DPMSQueryExtension(display, &event_base, &error_base) && DPMSCapable(display);
}

X11ScreenSaverState ReadState(Display* display) {
    X11ScreenSaverState state;
    XGetScreenSaver(display, &state.timeout, &state.interval, &state.prefer_blanking,
                    &state.allow_exposures);
    // On a server without DPMS the DPMS fields keep their default values.
    state.dpms_capable = HasDpms(display);
    if (state.dpms_capable) {
        CARD16 level = 0;
        BOOL enabled = False;
        DPMSInfo(display, &level, &enabled);
        state.dpms_enabled = enabled;
        DPMSGetTimeouts(display, &state.dpms_standby, &state.dpms_suspend, &state.dpms_off);
    }
    return state;
}

// Several alert windows, in several processes, may keep one display awake at once. The
// first saves the settings it found on the root window, each registers a window of its
// own there, and the last one to go (holders that died without tidying up are seen
// gone: their windows went with their connections) restores what the first saved.
constexpr const char* kHoldersAtom = "_VORNA_AWAKE_HOLDERS";
constexpr const char* kSavedAtom = "_VORNA_AWAKE_SAVED";

std::vector<Window> ReadWindows(Display* display, Atom property) {
    std::vector<Window> windows;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so at most 4096 holders are read; a property of any
    // other type or format reads as no holders.
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 4096, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_WINDOW && format == 32) {
            // Xlib returns format-32 property data as an array of long, even where long is 64 bits
            // wide.
            const auto* values = reinterpret_cast<const long*>(data);
            windows.assign(values, values + count);
        }
        XFree(data);
    }
    return windows;
}

std::optional<X11ScreenSaverState> ReadSaved(Display* display, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<X11ScreenSaverState> saved;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 16, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // Anything but exactly five 32-bit cardinals counts as no saved state; the DPMS timeouts
        // are not saved, only whether DPMS was enabled.
        if (type == XA_CARDINAL && format == 32 && count == 5) {
            const auto* values = reinterpret_cast<const long*>(data);
            X11ScreenSaverState state;
            state.timeout = static_cast<int>(values[0]);
            state.interval = static_cast<int>(values[1]);
            state.prefer_blanking = static_cast<int>(values[2]);
            state.allow_exposures = static_cast<int>(values[3]);
            state.dpms_enabled = values[4] != 0;
            saved = state;
        }
        XFree(data);
    }
    return saved;
}

void WriteSaved(Display* display, Atom property, const X11ScreenSaverState& state) {
    // The order here must match the indices ReadSaved reads back.
    const long values[5] = {state.timeout, state.interval, state.prefer_blanking,
                            state.allow_exposures, state.dpms_enabled ? 1 : 0};
    XChangeProperty(display, DefaultRootWindow(display), property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values), 5);
}

void WriteWindows(Display* display, Atom property, const std::vector<Window>& windows) {
    // Converted to long because Xlib expects format-32 data in that form when writing as well.
    std::vector<long> values(windows.begin(), windows.end());
    XChangeProperty(display, DefaultRootWindow(display), property, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
}

// The listed holders whose windows still exist.
std::vector<Window> LiveHolders(Display* display, const std::vector<Window>& listed) {
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> live;
    // A holder counts only while its window is a direct child of the root; if the tree query fails
    // the result is empty, and callers treat that as having no live holders.
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) !=
        0) {
        for (Window holder : listed) {
            if (std::find(children, children + count, holder) != children + count) {
                live.push_back(holder);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    return live;
}

// Holds its own connection: the server ends the saver suspension when it closes.
class X11ScreenAwake : public ScreenAwake {
  public:
    explicit X11ScreenAwake(DisplayPtr display) : display_(std::move(display)) {
        Display* d = display_.get();
        holders_atom_ = XInternAtom(d, kHoldersAtom, False);
        saved_atom_ = XInternAtom(d, kSavedAtom, False);
        const X11ScreenSaverState found = ReadState(d);
        dpms_capable_ = found.dpms_capable;
        // Only the holder's own window: an unmapped input-only child of the root.
        XSetWindowAttributes attributes{};
        // The window is created before the grab, so its ID is already known when it is added to
        // the list.
        own_ = XCreateWindow(d, DefaultRootWindow(d), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                             0, &attributes);
        // The grab makes reading both properties, deciding whether to save and writing the list
        // one step no other client can interleave with.
        XGrabServer(d);
        auto holders = LiveHolders(d, ReadWindows(d, holders_atom_));
        const auto saved = ReadSaved(d, saved_atom_);
        // The user's settings are saved only by the first holder, when no live holder exists and
        // no saved state is left behind.
        if (holders.empty() && !saved) {
            WriteSaved(d, saved_atom_, found);
        }
        // With holders, or with a saved state left by a holder that died, what is set now
        // is an alert's "off", not the user's choice: the saved state stays.
        holders.push_back(own_);
        WriteWindows(d, holders_atom_, holders);
        // Switch-off is applied while still grabbed, so no other holder can read a half-changed
        // state.
        SwitchOff(found);
        XUngrabServer(d);
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        // Suspension came with version 1.1 of the extension.
        suspendable_ = XScreenSaverQueryExtension(d, &event_base, &error_base) &&
                       XScreenSaverQueryVersion(d, &major, &minor) &&
                       (major > 1 || (major == 1 && minor >= 1));
        if (suspendable_) {
            XScreenSaverSuspend(d, True);
        }
        // Wake a blank or powered-down screen now.
        XResetScreenSaver(d);
        if (dpms_capable_) {
            DPMSForceLevel(d, DPMSModeOn);
        }
        // Flushes and waits, so every request above has reached the server before the constructor
        // returns.
        XSync(d, False);
    }

    ~X11ScreenAwake() override {
        Display* d = display_.get();
        XGrabServer(d);
        auto holders = LiveHolders(d, ReadWindows(d, holders_atom_));
        // Removing its own window also drops every dead holder, since LiveHolders keeps only the
        // windows that still exist.
        std::erase(holders, own_);
        if (holders.empty()) {
            if (const auto saved = ReadSaved(d, saved_atom_)) {
                XSetScreenSaver(d, saved->timeout, saved->interval, saved->prefer_blanking,
                                saved->allow_exposures);
                // DPMS is re-enabled only when it was enabled at save time; when it was off, it
                // stays as SwitchOff left it.
                if (dpms_capable_ && saved->dpms_enabled) {
                    DPMSEnable(d);
                }
            }
            // Both properties go once the last holder leaves, so the next first holder saves fresh
            // settings.
            XDeleteProperty(d, DefaultRootWindow(d), saved_atom_);
            XDeleteProperty(d, DefaultRootWindow(d), holders_atom_);
        } else {
            WriteWindows(d, holders_atom_, holders);
        }
        XUngrabServer(d);
        // The window is destroyed only after the list no longer names it.
        XDestroyWindow(d, own_);
        if (suspendable_) {
            XScreenSaverSuspend(d, False);
        }
        XSync(d, False);
    }

    void Refresh() override {
        // Reapplies the switch-off, keeping the current interval, blanking and exposure settings,
        // in case something turned the saver back on.
        SwitchOff(ReadState(display_.get()));
        XSync(display_.get(), False);
    }

    std::string Method() const override { return "x11"; }

  private:
    void SwitchOff(const X11ScreenSaverState& now) {
        // A timeout of 0 disables the saver; the other three settings are written back unchanged.
        XSetScreenSaver(display_.get(), 0, now.interval, now.prefer_blanking, now.allow_exposures);
        if (dpms_capable_) {
            DPMSDisable(display_.get());
        }
    }

    DisplayPtr display_;
    Atom holders_atom_ = None;
    Atom saved_atom_ = None;
    Window own_ = 0;
    bool dpms_capable_ = false;
    bool suspendable_ = false;
};

}  // namespace

std::unique_ptr<ScreenAwake> KeepX11ScreenAwake(const std::string& x_display) {
    auto display = OpenDisplay(x_display);
    if (!display) {
        return nullptr;
    }
    return std::make_unique<X11ScreenAwake>(std::move(display));
}

std::optional<X11ScreenSaverState> ReadX11ScreenSaverState(const std::string& x_display) {
    auto display = OpenDisplay(x_display);
    if (!display) {
        return std::nullopt;
    }
    return ReadState(display.get());
}

// Sets all four screen saver values and, where DPMS exists, its three timeouts and its enabled
// state; true means only that the display could be opened.
bool WriteX11ScreenSaverState(const std::string& x_display, const X11ScreenSaverState& state) {
    auto display = OpenDisplay(x_display);
    if (!display) {
        return false;
    }
    XSetScreenSaver(display.get(), state.timeout, state.interval, state.prefer_blanking,
                    state.allow_exposures);
    if (HasDpms(display.get())) {
        DPMSSetTimeouts(display.get(), state.dpms_standby, state.dpms_suspend, state.dpms_off);
        if (state.dpms_enabled) {
            DPMSEnable(display.get());
        } else {
            DPMSDisable(display.get());
        }
    }
    XSync(display.get(), False);
    return true;
}

}  // namespace vorna::platform
