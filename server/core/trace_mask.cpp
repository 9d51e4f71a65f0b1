/*
 * Masks the content of each PASSWORD element: the text is copied up to and including each opening
 * tag, a fixed mask replaces the content, and copying resumes at the closing tag.
 */
#include "server/core/trace_mask.hpp"

#include "common/ascii_case.hpp"

namespace vorna::server {

namespace {

constexpr std::string_view kOpen = "<PASSWORD>";
constexpr std::string_view kClose = "</PASSWORD>";
constexpr std::string_view kMask = "********";

}  // namespace

std::string MaskPasswords(std::string_view text) {
    std::string masked;
    masked.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        const std::size_t open = FindIgnoreCase(text, kOpen, from);
        if (open == std::string_view::npos) {
            masked.append(text.substr(from));
            return masked;
        }
        const std::size_t value = open + kOpen.size();
        masked.append(text.substr(from, value - from));
        masked.append(kMask);  // the same whatever the length: nothing to learn from it
        const std::size_t close = FindIgnoreCase(text, kClose, value);
        if (close == std::string_view::npos) {
            return masked;
        }
        // Resuming at the closing tag copies it with what follows: "a<password>x</password>b"
        // becomes "a<password>********</password>b".
        from = close;
    }
}

}  // namespace vorna::server
