/*
 * Keeps the X display name of the test run and builds the wire text of broadcast and balloon
 * alerts that tests feed to the parser. Both builders fill a common request, set their own extra
 * field, and wrap the built request under a fixed id.
 */
#include "tests/display/display_fixture.hpp"

#include <QGuiApplication>

#include "common/message_forms.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::test {

namespace {

// A function-local static holds the name, which stays empty until SetXDisplay is called.
std::string& DisplayName() {
    static std::string name;
    return name;
}

protocol::AlertRequest Request(const std::string& message, int level, int sound, int timer) {
    protocol::AlertRequest request;
    request.message = message;
    request.level = level;
    request.sound = sound;
    // The timer travels as decimal text, so 15 becomes "15".
    request.timer = std::to_string(timer);
    return request;
}

}  // namespace

void SetXDisplay(const std::string& display) {
    DisplayName() = display;
}

const std::string& XDisplay() {
    return DisplayName();
}

// Returns the first screen of that width; heights are not compared.
QScreen* ScreenOfWidth(int width) {
    for (auto* screen : QGuiApplication::screens()) {
        if (screen->geometry().width() == width) {
            return screen;
        }
    }
    return nullptr;
}

std::string BroadcastText(const std::string& message, int level, int sound, int timer,
                          bool dismiss) {
    auto request = Request(message, level, sound, timer);
    request.client_may_dismiss = dismiss;
    // Broadcasts and balloons use different fixed ids. value() takes the build result as given.
    return protocol::BuildWrappedAlert("20261212101010-0001",
                                       protocol::BuildBroadcastRequest(request).value());
}

std::string BalloonText(const std::string& title, const std::string& message, int timer) {
    auto request = Request(message, 0, 0, timer);
    request.balloon_title = title;
    return protocol::BuildWrappedAlert("20261212101010-0002",
                                       protocol::BuildBalloonRequest(request).value());
}

}  // namespace vorna::test
