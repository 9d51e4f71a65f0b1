#include "client/agent/alert_presenter.hpp"

namespace vorna::client {

bool NoSessionPresenter::Present(const AlertRecord& alert, const std::string&) {
    trace_.Write("No user session could show alert " + alert.message_id +
                 "; it is not acknowledged.\n");
    return false;
}

PresentationOutcome NoSessionPresenter::PresentAlert(const AlertRecord& alert,
                                                     const std::string& text) {
    Present(alert, text);
    return {PresentationOutcome::Kind::kFailed, "this agent cannot start display processes"};
}

}  // namespace vorna::client
