// Received text as the traces show it: a password never reaches standard output or
// the journal, whatever the trace level.
#pragma once

#include <string>
#include <string_view>

namespace vorna::server {

// `text` with the content of every PASSWORD element replaced by asterisks (tag names
// compared without regard to case; an element without its closing tag is masked to the
// end of the text).
std::string MaskPasswords(std::string_view text);

}  // namespace vorna::server
