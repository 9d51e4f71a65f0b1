#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include "platform/screen_awake.hpp"

namespace vorna::platform {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr OpenDisplay(const std::string& name) {
    return DisplayPtr(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

bool HasDpms(Display* display) {
    int event_base = 0;
    int error_base = 0;
    return DPMSQueryExtension(display, &event_base, &error_base) && DPMSCapable(display);
}

X11ScreenSaverState ReadState(Display* display) {
    X11ScreenSaverState state;
    XGetScreenSaver(display, &state.timeout, &state.interval, &state.prefer_blanking,
                    &state.allow_exposures);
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

// Holds its own connection: the server ends the saver suspension when it closes.
class X11ScreenAwake : public ScreenAwake {
  public:
    explicit X11ScreenAwake(DisplayPtr display)
        : display_(std::move(display)), saved_(ReadState(display_.get())) {
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        // Suspension came with version 1.1 of the extension.
        suspendable_ = XScreenSaverQueryExtension(display_.get(), &event_base, &error_base) &&
                       XScreenSaverQueryVersion(display_.get(), &major, &minor) &&
                       (major > 1 || (major == 1 && minor >= 1));
        if (suspendable_) {
            XScreenSaverSuspend(display_.get(), True);
        }
        SwitchOff();
        // Wake a blank or powered-down screen now.
        XResetScreenSaver(display_.get());
        if (saved_.dpms_capable) {
            DPMSForceLevel(display_.get(), DPMSModeOn);
        }
        XSync(display_.get(), False);
    }

    ~X11ScreenAwake() override {
        XSetScreenSaver(display_.get(), saved_.timeout, saved_.interval, saved_.prefer_blanking,
                        saved_.allow_exposures);
        if (saved_.dpms_capable && saved_.dpms_enabled) {
            DPMSEnable(display_.get());
        }
        if (suspendable_) {
            XScreenSaverSuspend(display_.get(), False);
        }
        XSync(display_.get(), False);
    }

    void Refresh() override {
        SwitchOff();
        XSync(display_.get(), False);
    }

    std::string Method() const override { return "x11"; }

  private:
    void SwitchOff() {
        XSetScreenSaver(display_.get(), 0, saved_.interval, saved_.prefer_blanking,
                        saved_.allow_exposures);
        if (saved_.dpms_capable) {
            DPMSDisable(display_.get());
        }
    }

    DisplayPtr display_;
    X11ScreenSaverState saved_;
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
