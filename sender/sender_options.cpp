#include "sender/sender_options.hpp"

#include <algorithm>
#include <cctype>

#include "common/leading_int.hpp"

namespace vorna::sender {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Cut(std::string_view value, std::size_t width) {
    return std::string(value.substr(0, width));
}

}  // namespace

bool IsSendAlert(std::string_view argument) {
    return EqualsIgnoringCase(argument, "-sendalert");
}

AlertParameters ReadAlertOptions(const std::vector<std::string_view>& arguments) {
    AlertParameters parameters;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        const std::string_view value = i + 1 < arguments.size() ? arguments[i + 1] : "";
        if (EqualsIgnoringCase(option, "-server")) {
            parameters.server = Cut(value, kServerWidth);
        } else if (EqualsIgnoringCase(option, "-port")) {
            parameters.port = LeadingInt(value);
        } else if (EqualsIgnoringCase(option, "-username")) {
            parameters.user_name = Cut(value, kCredentialWidth);
        } else if (EqualsIgnoringCase(option, "-password")) {
            parameters.password = Cut(value, kCredentialWidth);
        } else if (EqualsIgnoringCase(option, "-alertmessage")) {
            parameters.alert_message = Cut(value, kMessageWidth);
        } else if (EqualsIgnoringCase(option, "-alertlevel")) {
            parameters.alert_level = LeadingInt(value);
        } else if (EqualsIgnoringCase(option, "-alertsound")) {
            parameters.alert_sound = LeadingInt(value);
        } else if (EqualsIgnoringCase(option, "-alerttime")) {
            parameters.alert_time = LeadingInt(value);
        } else if (EqualsIgnoringCase(option, "-dismissalerts")) {
            parameters.alert_time = 0;
        } else if (EqualsIgnoringCase(option, "-noclientdismiss")) {
            parameters.client_may_dismiss = false;
        }
    }
    return parameters;
}

}  // namespace vorna::sender
