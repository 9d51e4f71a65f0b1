// Keeps the screen awake while an alert is up and gives back exactly what was there
// before. On an X display the screen saver is suspended and its timeout cleared, and
// display power management is switched off; all holders of one display share this
// (the first saves, the last restores); elsewhere the session's freedesktop
// ScreenSaver service is asked to inhibit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vorna::platform {

class ScreenAwake {
  public:
    virtual ~ScreenAwake() = default;  // restores the state found at the start
    // Switches the saver and power saving off again, in case someone turned them on.
    virtual void Refresh() = 0;
    // "x11" or "inhibit", for traces.
    virtual std::string Method() const = 0;
};

// On the X display `x_display` ("" = $DISPLAY); nullptr when it cannot be opened.
std::unique_ptr<ScreenAwake> KeepX11ScreenAwake(const std::string& x_display);
// Through org.freedesktop.ScreenSaver on the session bus; nullptr without one.
std::unique_ptr<ScreenAwake> KeepScreenAwakeByInhibit(const std::string& application,
                                                      const std::string& reason);

// The X server's screen-saver and power settings, to compare before and after.
struct X11ScreenSaverState {
    int timeout = 0;
    int interval = 0;
    int prefer_blanking = 0;
    int allow_exposures = 0;
    bool dpms_capable = false;
    bool dpms_enabled = false;
    std::uint16_t dpms_standby = 0;
    std::uint16_t dpms_suspend = 0;
    std::uint16_t dpms_off = 0;
    bool operator==(const X11ScreenSaverState&) const = default;
};

std::optional<X11ScreenSaverState> ReadX11ScreenSaverState(const std::string& x_display);
// Sets the saver timings and DPMS on/off (tests start from a known state with it).
bool WriteX11ScreenSaverState(const std::string& x_display, const X11ScreenSaverState& state);

}  // namespace vorna::platform
