#include "client/agent/alert_presenter.hpp"

namespace vorna::client {

bool NoSessionPresenter::Present(const AlertRecord& alert, const std::string&) {
    trace_.Write("No user session could show alert " + alert.message_id +
                 "; it is not acknowledged.\n");
    return false;
}

}  // namespace vorna::client
