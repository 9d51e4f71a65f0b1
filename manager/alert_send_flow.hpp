// The Send and Clear Alerts buttons of the alert pages, from the form to the notices:
// destination check, refusals, confirmation, sending, and what the person is told.
#pragma once

#include <string>
#include <string_view>

#include "manager/alert_composer.hpp"
#include "manager/confirmer.hpp"
#include "manager/request_sender.hpp"
#include "platform/notice.hpp"

namespace vorna::manager {

inline constexpr std::string_view kManagerCaption = "VORNA Manager";
inline constexpr std::string_view kConfirmCaption = "Please Confirm";
inline constexpr std::string_view kNoDestinationText =
    "Please select the broadcast checkbox or a zone to send the message.";
inline constexpr std::string_view kSendQuestion = "Send message?";
inline constexpr std::string_view kSentText = "Emergency Alert Message Sent!";
inline constexpr std::string_view kClearQuestion = "Clear all currently displaying alert messages?";
inline constexpr std::string_view kClearSentText = "Clear alert command sent!";
inline constexpr std::string_view kNotReachableText =
    "The message was not sent: the VORNA server cannot be reached now.\r\n\r\nThe status bar "
    "shows the state of the connection.";
inline constexpr std::string_view kBadTimerText =
    "Please enter the AutoDismiss time as a number of seconds from 1 to 999, or use the "
    "client's default AutoDismiss time.\r\n\r\nTo remove alerts from the screens, use "
    "\"Clear Alerts\".";
inline constexpr std::string_view kUnsendableText =
    "The message cannot be sent: it is longer than the server accepts, or it holds text the "
    "system uses as a tag (such as \"<AlertMessage>\").";

struct CancelNotice {
    std::string_view text;
    std::string_view caption;
};
CancelNotice CancelNoticeFor(AlertPageKind kind);

class AlertSendFlow {
  public:
    AlertSendFlow(Confirmer& confirmer, RequestSender& sender, platform::Notifier& notifier)
        : confirmer_(confirmer), sender_(sender), notifier_(notifier) {}

    // Send (1018): refusals are told at once; otherwise "Send message?" and, on Yes, the
    // request goes out.
    void Send(const AlertForm& form);
    // Clear Alerts (1034): the destination check, the question, the clear command.
    void ClearAlerts(const AlertForm& form);

  private:
    void Tell(std::string_view text, std::string_view caption, platform::NoticeIcon icon);
    void Deliver(const std::string& request, std::string_view sent_text);

    Confirmer& confirmer_;
    RequestSender& sender_;
    platform::Notifier& notifier_;
};

}  // namespace vorna::manager
