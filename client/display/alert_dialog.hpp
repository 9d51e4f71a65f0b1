// AlertDialog: the full-screen alert window with its header, message, Dismiss button,
// AutoDismiss countdown, flashing level banners and looping sound. Time comes from an
// AlertClock, so the countdown can be driven without waiting.
#pragma once

#include <QDialog>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "client/alert/alert_record.hpp"
#include "client/display/alert_clock.hpp"
#include "client/display/alert_layout.hpp"
#include "client/display/alert_stop_flag.hpp"
#include "client/display/countdown.hpp"
#include "client/display/sound_player.hpp"
#include "common/event_messages.hpp"
#include "platform/screen_awake.hpp"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScreen;

namespace vorna::display {

class AlertBanner;

// What the window needs from its process.
struct AlertWindowServices {
    const AlertClock* clock = nullptr;
    AlertStopFlag* stop_flag = nullptr;
    const EventWriter* events = nullptr;
    AlertSoundPlayer* sound = nullptr;
    std::filesystem::path sound_folder;
    // Keeps the screen awake for the window's life; may return nullptr.
    std::function<std::unique_ptr<platform::ScreenAwake>()> keep_awake;
};

enum class AlertEnd { kOpen, kDismissedByUser, kAutoDismissed, kStopped };

// The text of the Dismiss button, "&Dismiss" style mnemonics aside.
inline constexpr const char* kDismissCaption = "Dismiss";
inline constexpr const char* kCountdownInitialText = "AutoDismiss Time";
// How often the window loop looks at the clock and the stop flag.
inline constexpr std::chrono::milliseconds kWindowLoopPeriod{50};

class AlertDialog : public QDialog {
    Q_OBJECT

  public:
    AlertDialog(const client::AlertRecord& alert, AlertWindowServices services, QScreen* screen);
    ~AlertDialog() override;

    // Makes this window a mirror of `primary` on another monitor, before Open: the same
    // look, banners and countdown, but no sound, no keep-awake and no events of its own;
    // its Dismiss dismisses the primary, and it closes with the primary.
    void MirrorOf(AlertDialog* primary) { primary_ = primary; }
    bool IsMirror() const { return primary_ != nullptr; }

    // Places the window over the whole screen, shows it, starts the sound, the banners,
    // the countdown and keeps the screen awake.
    void Open();
    // One pass of the window loop; runs on a timer, tests may call it after moving the
    // clock.
    void Poll();

    AlertEnd End() const { return end_; }
    const AlertLayout& Layout() const { return layout_; }
    const std::vector<AlertBanner*>& Banners() const { return banners_; }

    // The Dismiss button and Escape (also with the button hidden) and closing.
    void accept() override;
    void reject() override;

  signals:
    void Finished(vorna::display::AlertEnd end);

  private:
    void BuildControls(const client::AlertRecord& alert);
    void Dismiss();
    void Finish(AlertEnd end);
    void SetBannersLit(bool lit);

    AlertWindowServices services_;
    AlertDialog* primary_ = nullptr;
    QScreen* screen_;
    int sound_number_;
    AlertLayout layout_;
    std::optional<AutoDismissCountdown> countdown_;
    std::chrono::milliseconds shown_at_{0};
    std::unique_ptr<platform::ScreenAwake> awake_;
    QTimer loop_timer_;
    AlertEnd end_ = AlertEnd::kOpen;
    bool lit_ = false;
    int timer_seconds_;
    bool dismiss_allowed_;

    QPushButton* dismiss_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QLabel* countdown_label_ = nullptr;
    std::vector<AlertBanner*> banners_;
};

// The alert text for the screen: UTF-8, each invalid sequence and each NUL shown as a
// replacement character; "\r\n" line ends become line breaks.
QString AlertTextToQString(std::string_view text);

}  // namespace vorna::display
