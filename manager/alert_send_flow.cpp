/*
 * Drives the Send and Clear Alerts buttons through notices. Send composes first and reports any
 * refusal at once without asking. Only a composed request reaches the confirmation, and Deliver
 * sends it on Yes and reports either success or an unreachable server. Clear Alerts checks
 * destinations only; the clear command itself carries nothing from the form.
 */
#include "manager/alert_send_flow.hpp"

#include "protocol/message_forms.hpp"

namespace vorna::manager {

using platform::NoticeIcon;

CancelNotice CancelNoticeFor(AlertPageKind kind) {
    if (kind == AlertPageKind::kBroadcast) {
        // The pages differ only in capitalisation: a balloon or test page gets the text "Broadcast
        // cancelled." with the caption "Broadcast Cancelled".
        return {"Broadcast Cancelled.", "Broadcast Cancelled."};
    }
    return {"Broadcast cancelled.", "Broadcast Cancelled"};
}

void AlertSendFlow::Tell(std::string_view text, std::string_view caption, NoticeIcon icon) {
    notifier_.Show({std::string(caption), std::string(text), icon});
}

void AlertSendFlow::Deliver(const std::string& request, std::string_view sent_text) {
    if (sender_.SendRequest(request)) {
        Tell(sent_text, kManagerCaption, NoticeIcon::Information);
    } else {
        Tell(kNotReachableText, kManagerCaption, NoticeIcon::Error);
    }
}

void AlertSendFlow::Send(const AlertForm& form) {
    const ComposeResult result = ComposeAlert(form);
    switch (result.refusal) {
        case Refusal::kNoDestination:
            Tell(kNoDestinationText, kManagerCaption, NoticeIcon::Information);
            return;
        case Refusal::kBadTimer:
            Tell(kBadTimerText, kManagerCaption, NoticeIcon::Warning);
            return;
        case Refusal::kUnsendable:
            Tell(kUnsendableText, kManagerCaption, NoticeIcon::Warning);
            return;
        case Refusal::kNone:
            break;
    }
    const CancelNotice cancel = CancelNoticeFor(form.kind);
    confirmer_.Ask(std::string(kConfirmCaption), std::string(kSendQuestion),
                   [this, cancel, request = result.request](bool yes) {
                       if (!yes) {
                           Tell(cancel.text, cancel.caption, NoticeIcon::Information);
                           return;
                       }
                       Deliver(request, kSentText);
                   });
}

void AlertSendFlow::ClearAlerts(const AlertForm& form) {
    if (!HasDestination(form)) {
        Tell(kNoDestinationText, kManagerCaption, NoticeIcon::Information);
        return;
    }
    confirmer_.Ask(std::string(kConfirmCaption), std::string(kClearQuestion), [this](bool yes) {
        if (!yes) {
            // This cancel notice uses the broadcast page's wording on every page.
            Tell("Broadcast Cancelled.", "Broadcast Cancelled.", NoticeIcon::Information);
            return;
        }
        // The clear command is built only after Yes and takes nothing from the form.
        Deliver(protocol::BuildClearRequest(), kClearSentText);
    });
}

}  // namespace vorna::manager
