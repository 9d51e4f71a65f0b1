#include "client/display/balloon.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <cstdint>
#include <iostream>

#include "client/display/alert_dialog.hpp"
#include "platform/environment.hpp"

namespace vorna::display {

namespace {

constexpr const char* kNotifyService = "org.freedesktop.Notifications";
constexpr const char* kNotifyPath = "/org/freedesktop/Notifications";
constexpr const char* kNotifyInterface = "org.freedesktop.Notifications";

QIcon QuestionIcon() {
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion);
}

}  // namespace

BalloonPlan PlanBalloon(const BalloonContent& content, int icon_id, bool tray_available,
                        bool notifications_available) {
    BalloonPlan plan;
    plan.channel = tray_available            ? BalloonChannel::kTray
                   : notifications_available ? BalloonChannel::kNotification
                                             : BalloonChannel::kWindow;
    plan.icon_id = icon_id;
    plan.title = AlertTextToQString(content.title);
    plan.text = AlertTextToQString(content.text);
    const auto ms = content.shown_for.count();
    plan.timeout_ms = ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
    return plan;
}

bool BalloonPresenter::NotificationServiceAvailable() {
    CloseSessionBus();
    auto address = platform::GetEnv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) {
        auto runtime = platform::GetEnv("XDG_RUNTIME_DIR");
        if (!runtime) {
            return false;
        }
        address = "unix:path=" + *runtime + "/bus";
    }
    bus_ = QDBusConnection::connectToBus(QString::fromStdString(*address),
                                         QStringLiteral("vorna-balloon-%1").arg(last_icon_id_));
    if (!bus_->isConnected() || bus_->interface() == nullptr) {
        return false;
    }
    return bus_->interface()->isServiceRegistered(QString::fromLatin1(kNotifyService)).value();
}

void BalloonPresenter::CloseSessionBus() {
    if (bus_) {
        const QString name = bus_->name();
        bus_.reset();
        QDBusConnection::disconnectFromBus(name);
    }
}

BalloonWindow::BalloonWindow(const BalloonPlan& plan, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      plan_(plan) {
    setObjectName(QStringLiteral("balloonWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(360, 96);
}

void BalloonWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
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
    const bool notifications = !tray && NotificationServiceAvailable();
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
            auto call = QDBusMessage::createMethodCall(
                QString::fromLatin1(kNotifyService), QString::fromLatin1(kNotifyPath),
                QString::fromLatin1(kNotifyInterface), QStringLiteral("Notify"));
            // Notification servers read the body as markup: the alert's own "<" and "&"
            // must show as they are.
            call << QStringLiteral("VORNA") << 0u << QStringLiteral("dialog-question") << plan.title
                 << plan.text.toHtmlEscaped() << QStringList() << QVariantMap() << plan.timeout_ms;
            const auto reply = bus_->call(call, QDBus::Block, 2000);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                notification_id_ = reply.arguments().first().toUInt();
                break;
            }
            std::cout << "Notification failed; showing the balloon in a window\n";
            plan.channel = BalloonChannel::kWindow;
            [[fallthrough]];
        }
        case BalloonChannel::kWindow: {
            window_ = std::make_unique<BalloonWindow>(plan);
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
    if (notification_id_ != 0) {
        auto call = QDBusMessage::createMethodCall(
            QString::fromLatin1(kNotifyService), QString::fromLatin1(kNotifyPath),
            QString::fromLatin1(kNotifyInterface), QStringLiteral("CloseNotification"));
        call << notification_id_;
        if (bus_) {
            bus_->call(call, QDBus::Block, 2000);
        }
        notification_id_ = 0;
    }
    CloseSessionBus();
    window_.reset();
}

}  // namespace vorna::display
