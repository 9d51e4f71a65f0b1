/*
 * Builds and runs the full-screen alert window. The constructor lays out the controls for one
 * screen; Open shows the window, starts keep-awake, the sound and the countdown, and then a
 * repeating timer drives Poll. Poll updates the countdown label, lights the banners as BannerLit
 * says for the time since opening, and ends the alert when the shared stop flag is set or the
 * countdown expires. Every ending goes through Finish. A mirror dialog starts no sound and holds
 * no keep-awake, passes its dismissals to its primary, and ends only through the stop flag.
 */
#include "client/display/alert_dialog.hpp"

#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <iostream>

#include "client/display/alert_banner.hpp"
#include "client/display/alert_controls.hpp"
#include "client/display/alert_header.hpp"
#include "client/display/alert_text.hpp"
#include "client/display/banner_table.hpp"
#include "client/display/exercise_mark.hpp"

namespace vorna::display {

namespace {

QString ControlName(AlertControl control) {
    const std::string_view name = ObjectNameOf(control);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QRect ToQRect(const Rect& r) {
    return QRect(r.x, r.y, r.width, r.height);
}

// The dialog font of the template: a small sans face, 8 points at 96 dots per inch.
constexpr int kDialogFontPixels = 11;

// The countdown line is 150 pixels wide: a face wider than the template's would lose
// the ends of "AutoDismiss in 120 seconds.", so the text shrinks to fit.
void SetFittedText(QLabel* label, const QString& text) {
    QFont font = label->font();
    font.setPixelSize(kDialogFontPixels);
    // The font starts from the dialog size and shrinks until the text fits the label width less 2
    // pixels, stopping at 7 pixels.
    while (font.pixelSize() > 7 &&
           QFontMetrics(font).horizontalAdvance(text) > label->width() - 2) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    label->setFont(font);
    label->setText(text);
}

}  // namespace

QString AlertTextToQString(std::string_view text) {
    // Qt decodes each invalid sequence to one replacement character by itself; a NUL
    // would end the text in some widgets, so it shows as a replacement character too.
    QString out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    out.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
    // Windows line ends become single newlines.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return out;
}

// A null screen falls back to the primary screen.
AlertDialog::AlertDialog(const client::AlertRecord& alert, AlertWindowServices services,
                         QScreen* screen)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      services_(std::move(services)),
      screen_(screen ? screen : QGuiApplication::primaryScreen()),
      sound_number_(alert.sound),
      timer_seconds_(alert.timer),
      dismiss_allowed_(alert.dismiss_allowed != 0) {
    setObjectName(QStringLiteral("alertDialog"));
    setWindowTitle(QStringLiteral("VORNA"));
    setModal(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    QFont dialog_font(QStringLiteral("DejaVu Sans"));
    dialog_font.setStyleHint(QFont::SansSerif);
    dialog_font.setPixelSize(kDialogFontPixels);
    setFont(dialog_font);

    // The layout is computed once from this screen's geometry, and Open puts the window on the
    // same screen with the same geometry.
    const QRect geometry = screen_->geometry();
    layout_ = LayoutAlert({geometry.x(), geometry.y(), geometry.width(), geometry.height()});
    BuildControls(alert);
    // Only Open starts the loop timer, so Poll does real work only after Open.
    connect(&loop_timer_, &QTimer::timeout, this, &AlertDialog::Poll);
}

AlertDialog::~AlertDialog() {
    if (end_ == AlertEnd::kOpen) {
        // Gone without an ending of its own: still give back the screen and the sound.
        loop_timer_.stop();
        awake_.reset();
        if (services_.sound) {
            services_.sound->Stop();
        }
    }
}

void AlertDialog::BuildControls(const client::AlertRecord& alert) {
    // Created back to front: the panel lies behind everything.
    auto* frame = new QWidget(this);
    frame->setObjectName(ControlName(AlertControl::kMessageFrame));
    // Disabled, so the panel behind the text takes no input.
    frame->setEnabled(false);
    frame->setAutoFillBackground(true);
    QPalette frame_palette = frame->palette();
    frame_palette.setColor(QPalette::Window, QColor(212, 208, 200));
    frame->setPalette(frame_palette);
    frame->setGeometry(ToQRect(layout_.frame));

    message_ = new QPlainTextEdit(this);
    message_->setObjectName(ControlName(AlertControl::kMessage));
    message_->setReadOnly(true);
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif, QFont::PreferAntialias);
    font.setPixelSize(20);
    font.setBold(true);
    message_->setFont(font);
    QPalette message_palette = message_->palette();
    message_palette.setColor(QPalette::Base, Qt::white);
    message_palette.setColor(QPalette::Text, Qt::black);
    message_->setPalette(message_palette);
    message_->setPlainText(AlertTextToQString(alert.message));
    message_->setGeometry(ToQRect(layout_.message));

    auto* header = new AlertHeader(this);
    header->setObjectName(ControlName(AlertControl::kHeader));
    header->setGeometry(ToQRect(layout_.header));

    countdown_label_ = new QLabel(this);
    countdown_label_->setObjectName(ControlName(AlertControl::kCountdown));
    countdown_label_->setAlignment(Qt::AlignCenter);
    QPalette label_palette = countdown_label_->palette();
    label_palette.setColor(QPalette::WindowText, Qt::black);
    countdown_label_->setPalette(label_palette);
    countdown_label_->setGeometry(ToQRect(layout_.countdown));
    SetFittedText(countdown_label_, QString::fromLatin1(kCountdownInitialText));

    dismiss_ = new QPushButton(QString::fromLatin1(kDismissCaption), this);
    dismiss_->setObjectName(ControlName(AlertControl::kDismiss));
    // As the default button, it is the one Enter presses.
    dismiss_->setDefault(true);
    dismiss_->setGeometry(ToQRect(layout_.dismiss));
    dismiss_->setVisible(dismiss_allowed_);
    connect(dismiss_, &QPushButton::clicked, this, &AlertDialog::accept);

    BannerStyle style = BannerForLevel(alert.level);
    // An exercise alert keeps the level's colour and outline but shows the exercise word and gets
    // the extra marks.
    if (alert.exercise) {
        style.word = kExerciseWord;
        AddExerciseMarks(this, layout_);
    }
    // The banners are children of the dialog, so they are placed in window coordinates from 0,0.
    const auto placement = PlaceBanners({0, 0, layout_.window.width, layout_.window.height});
    const std::pair<AlertControl, Rect> pair[] = {{AlertControl::kLeftBanner, placement.left},
                                                  {AlertControl::kRightBanner, placement.right}};
    for (const auto& [control, rect] : pair) {
        auto* banner = new AlertBanner(style, this);
        banner->setObjectName(ControlName(control));
        banner->setGeometry(ToQRect(rect));
        // Hidden until Open lights them.
        banner->setVisible(false);
        banners_.push_back(banner);
    }
}

void AlertDialog::Open() {
    setScreen(screen_);
    setGeometry(screen_->geometry());
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // A Wayland client cannot place itself; the compositor's full screen does it.
        showFullScreen();
    } else {
        // Without a window manager nobody obeys "full screen": the geometry does it.
        show();
        setWindowState(windowState() | Qt::WindowFullScreen);
        // If the state change left the window at another size, the screen's geometry is set again
        // by hand.
        if (geometry() != screen_->geometry()) {
            setGeometry(screen_->geometry());
        }
    }
    raise();
    activateWindow();
    dismiss_->setFocus();

    if (services_.keep_awake && !IsMirror()) {
        awake_ = services_.keep_awake();
    }
    if (services_.sound && !IsMirror()) {
        services_.sound->Play(ChooseSound(sound_number_, services_.sound_folder));
    }
    const auto now = services_.clock->Now();
    shown_at_ = now;
    // The flag is cleared before the countdown starts, so a flag left set by an earlier alert does
    // not end this one on the first Poll.
    services_.stop_flag->Clear();
    countdown_.emplace(timer_seconds_, dismiss_allowed_, now);
    SetBannersLit(true);
    loop_timer_.start(kWindowLoopPeriod);
}

void AlertDialog::Poll() {
    // Returns early before Open has built the countdown, and after an ending, when a tick still
    // arrives.
    if (end_ != AlertEnd::kOpen || !countdown_) {
        return;
    }
    // The stop flag comes first, so a dialog whose partner has already ended becomes stopped,
    // whatever its own countdown says.
    if (services_.stop_flag->IsSet()) {
        Finish(AlertEnd::kStopped);
        return;
    }
    const auto now = services_.clock->Now();
    const auto step = countdown_->Poll(now);
    // The label and keep-awake are refreshed only when the countdown gives new text.
    if (step.text) {
        SetFittedText(countdown_label_, QString::fromStdString(*step.text));
        if (awake_) {
            awake_->Refresh();
        }
    }
    SetBannersLit(BannerLit(now - shown_at_));
    // A mirror ends when the primary has set the stop flag.
    if (step.expired && !IsMirror()) {
        // The flag is set before Finish so that dialogs sharing it end on their next Poll.
        services_.stop_flag->Set();
        services_.events->WriteEvent(client_event::kDismissedByTimer);
        Finish(AlertEnd::kAutoDismissed);
    }
}

void AlertDialog::SetBannersLit(bool lit) {
    // Visibility is touched only on a change, so Poll can call this on every tick.
    if (lit == lit_) {
        return;
    }
    lit_ = lit;
    for (auto* banner : banners_) {
        banner->setVisible(lit);
    }
}

// The Dismiss button (or Enter) and Escape or closing both end the alert as dismissed by the user.
void AlertDialog::accept() {
    Dismiss();
}

void AlertDialog::reject() {
    Dismiss();
}

void AlertDialog::Dismiss() {
    // A mirror never ends itself here, because its primary's ending sets the stop flag that ends
    // the mirror.
    if (IsMirror()) {
        primary_->Dismiss();
        return;
    }
    // Any later dismissal is ignored, so the event is written only once.
    if (end_ != AlertEnd::kOpen) {
        return;
    }
    services_.stop_flag->Set();
    services_.events->WriteEvent(client_event::kDismissedByUser);
    Finish(AlertEnd::kDismissedByUser);
}

// Screen, sound and banners are released in this order for every kind of ending.
void AlertDialog::Finish(AlertEnd end) {
    end_ = end;
    loop_timer_.stop();
    // Restore the screen settings first: they matter even if the rest fails.
    awake_.reset();
    if (services_.sound && !IsMirror()) {
        services_.sound->Stop();
    }
    SetBannersLit(false);
    // Only a user dismissal reports Accepted; an expired timer or the stop flag reports Rejected.
    // Finished follows done, so listeners see the dialog already closed.
    QDialog::done(end == AlertEnd::kDismissedByUser ? QDialog::Accepted : QDialog::Rejected);
    emit Finished(end);
}

}  // namespace vorna::display
