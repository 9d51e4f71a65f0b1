/*
 * Reports every alert as having no session, calling done before Present returns, so the handler
 * never acknowledges it as shown.
 */
#include "client/agent/alert_presenter.hpp"

namespace vorna::client {

void NoSessionPresenter::Present(const AlertRecord& alert, const std::string&,
                                 PresentationDone done) {
    trace_.Write("No display process can be started for alert " + alert.message_id + ".\n");
    done({PresentationResult::kNoSession, "this program starts no display process"});
}

}  // namespace vorna::client
