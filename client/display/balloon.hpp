// A balloon alert through the system tray; where no tray exists, a
// freedesktop notification; where neither exists, a small window of its own in the
// screen's corner, so a balloon alert is never lost.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "client/display/balloon_content.hpp"
#include "platform/desktop_notification.hpp"

class QSystemTrayIcon;

namespace vorna::display {

enum class BalloonChannel { kTray, kNotification, kWindow };

struct BalloonPlan {
    BalloonChannel channel = BalloonChannel::kWindow;
    int icon_id = 0;
    QString title;
    QString text;
    int timeout_ms = 0;
    bool operator==(const BalloonPlan&) const = default;
};

// The decision, without showing anything.
BalloonPlan PlanBalloon(const BalloonContent& content, int icon_id, bool tray_available,
                        bool notifications_available);

// The balloon shown where no tray and no notification service exist.
class BalloonWindow : public QWidget {
  public:
    BalloonWindow(const BalloonPlan& plan, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    BalloonPlan plan_;
};

// Shows balloons one at a time; every balloon gets a new icon id.
class BalloonPresenter {
  public:
    BalloonPresenter();
    ~BalloonPresenter();

    // Shows the balloon and returns the plan used; Remove() takes it away.
    BalloonPlan Show(const BalloonContent& content);
    void Remove();

    // The own window while one is shown (tests take its picture).
    BalloonWindow* Window() const { return window_.get(); }

  private:
    int last_icon_id_ = 0;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<BalloonWindow> window_;
    // Its own connection to the session bus, made per balloon (the display process may
    // be started before the bus is known).
    platform::DesktopNotifications notifications_;
    unsigned notification_id_ = 0;
};

}  // namespace vorna::display
