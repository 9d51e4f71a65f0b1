/*
 * Shows balloon alerts. PlanBalloon chooses the channel, converts title and text for display and
 * clamps the timeout to an int. BalloonPresenter::Show removes any previous balloon, raises the
 * icon id, follows the plan and falls back to its own window when a notification gets id 0. Remove
 * takes down whatever channel is held and disconnects from the notification service; Show calls it
 * first, and so does the destructor.
 */
#include "client/display/balloon.hpp"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <cstdint>
#include <iostream>

#include "client/display/alert_dialog.hpp"
#include "platform/desktop_notification.hpp"

namespace vorna::display {

namespace {

QIcon QuestionIcon() {
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion);
}

}  // namespace

BalloonPlan PlanBalloon(const BalloonContent& content, int icon_id, bool tray_available,
                        bool notifications_available) {
    BalloonPlan plan;
    // A tray wins whenever one is available; notifications count only without a tray; the window
    // comes last.
    plan.channel = tray_available            ? BalloonChannel::kTray
                   : notifications_available ? BalloonChannel::kNotification
                                             : BalloonChannel::kWindow;
    plan.icon_id = icon_id;
    plan.title = AlertTextToQString(content.title);
    plan.text = AlertTextToQString(content.text);
    const auto ms = content.shown_for.count();
    // Times beyond what an int holds are cut to INT32_MAX ms; the 120000 ms default passes
    // unchanged.
    plan.timeout_ms = ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
    return plan;
}

BalloonWindow::BalloonWindow(const BalloonPlan& plan, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      plan_(plan) {
    setObjectName(QStringLiteral("balloonWindow"));
    // Together with WindowDoesNotAcceptFocus, this shows the balloon without taking input away
    // from the window the user is in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(360, 96);
}

void BalloonWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel, so the antialiased 1-pixel outline lies on whole pixels inside the
    // widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(QColor(255, 255, 225));
    painter.setPen(QPen(QColor(90, 90, 90), 1));
    painter.drawRoundedRect(area, 6, 6);

    QIcon(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation))
        .paint(&painter, QRect(10, 10, 24, 24));
    QFont title_font = font();
    title_font.setBold(true);
    title_font.setPixelSize(14);
    painter.setFont(title_font);
    painter.setPen(Qt::black);
    // The title is elided to a single line, while the body below it wraps within the rest of the
    // widget.
    const QRect title_rect(42, 10, width() - 52, 22);
    painter.drawText(
        title_rect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(title_font).elidedText(plan_.title, Qt::ElideRight, title_rect.width()));
    QFont text_font = font();
    text_font.setPixelSize(13);
    painter.setFont(text_font);
    painter.drawText(QRect(42, 36, width() - 52, height() - 44),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, plan_.text);
}

BalloonPresenter::BalloonPresenter() = default;

BalloonPresenter::~BalloonPresenter() {
    Remove();
}

BalloonPlan BalloonPresenter::Show(const BalloonContent& content) {
    Remove();
    ++last_icon_id_;
    const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
    // Connects to notifications only when there is no tray, under a name built from the new icon
    // id; whether Connect succeeds decides the channel.
    const bool notifications =
        !tray && notifications_.Connect(QStringLiteral("vorna-balloon-%1").arg(last_icon_id_));
    BalloonPlan plan = PlanBalloon(content, last_icon_id_, tray, notifications);
    std::cout << "Balloon Timeout: " << plan.timeout_ms << "\n";

    switch (plan.channel) {
        case BalloonChannel::kTray:
            tray_ = std::make_unique<QSystemTrayIcon>(QuestionIcon());
            tray_->setObjectName(QStringLiteral("trayIcon%1").arg(plan.icon_id));
            tray_->show();
            tray_->showMessage(plan.title, plan.text, QSystemTrayIcon::Information,
                               plan.timeout_ms);
            break;
        case BalloonChannel::kNotification: {
            notification_id_ = notifications_.Show(plan.title, plan.text, plan.timeout_ms);
            // An id of 0 means nothing was shown. The plan then switches to the window and falls
            // through, so the returned plan names the channel really used.
            if (notification_id_ != 0) {
                break;
            }
            std::cout << "Notification failed; showing the balloon in a window\n";
            plan.channel = BalloonChannel::kWindow;
            [[fallthrough]];
        }
        case BalloonChannel::kWindow: {
            window_ = std::make_unique<BalloonWindow>(plan);
            // Placed 12 px in from the bottom-right corner of the primary screen's available area;
            // e.g. a 1920x1040 area (right 1919, bottom 1039) puts the 360x96 window at (1547,
            // 931).
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            window_->move(screen.right() - window_->width() - 12,
                          screen.bottom() - window_->height() - 12);
            window_->show();
            break;
        }
    }
    return plan;
}

void BalloonPresenter::Remove() {
    if (tray_) {
        tray_->hide();
        tray_.reset();
    }
    // Close is called with whatever id is held, and the id is then reset to 0, so a second Remove
    // does not pass the old id again.
    notifications_.Close(notification_id_);
    notification_id_ = 0;
    notifications_.Disconnect();
    window_.reset();
}

}  // namespace vorna::display
