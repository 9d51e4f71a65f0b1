// The "--help" text of each program: how it is called, in short, and its manual page.
#pragma once

#include <string_view>

namespace vorna {

std::string_view ServerHelpText();  // vornaserver
std::string_view AgentHelpText();   // vorna
std::string_view SenderHelpText();  // vornasender
std::string_view ConfigHelpText();  // vornaconfig

}  // namespace vorna
