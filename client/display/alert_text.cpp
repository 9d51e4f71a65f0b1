/*
 * Checks that bytes form well-formed UTF-8 and cuts a text to a number of characters, counting
 * each byte outside a whole sequence as one character.
 */
#include "client/display/alert_text.hpp"

#include "common/utf8_cut.hpp"

namespace vorna::display {

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8SequenceLength(lead);
        // A sequence that would run past the end of the text fails the check, as does a lead byte
        // for which Utf8SequenceLength gives 0.
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            // Every byte after the lead must have the form 10xxxxxx.
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        if (length == 3) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            // Overlong forms and UTF-16 surrogates.
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0)) {
                return false;
            }
        } else if (length == 4) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            // For 4-byte sequences, F0 needs a second byte of at least 0x90, and F4 a second byte
            // below 0x90.
            if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

std::string FirstCharacters(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < text.size(); ++n) {
        const std::size_t length = Utf8SequenceLength(static_cast<unsigned char>(text[i]));
        // A byte that is not part of a whole sequence is one character of its own.
        i += length > 1 && IsValidUtf8(text.substr(i, length)) ? length : 1;
    }
    return std::string(text.substr(0, i));
}

}  // namespace vorna::display
