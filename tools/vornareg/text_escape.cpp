/*
 * Turns arbitrary bytes into printable text and back for the export format. EscapeText and
 * ReadQuoted are a pair for quoted value names and data, and EncodeKeyName and DecodeKeyName are a
 * pair for key names. All of them write escaped bytes as uppercase hex and read them back in
 * either case.
 */
#include "tools/vornareg/text_escape.hpp"

namespace vorna::vornareg {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHex(std::string& out, unsigned char byte) {
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The byte written as two hex digits at text[pos]; -1 when they are not there.
int HexByte(std::string_view text, std::size_t pos) {
    // Checks the bounds first, so an escape cut off at the end of the text yields -1 instead of
    // reading past it.
    if (pos + 2 > text.size()) {
        return -1;
    }
    const int high = HexDigit(text[pos]);
    const int low = HexDigit(text[pos + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

bool Printable(unsigned char c) {
    return c >= 0x20 && c <= 0x7E;
}

}  // namespace

std::string EscapeText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Each byte outside 0x20..0x7E, including every byte of a multi-byte UTF-8 character, becomes
    // four characters: 0xC3 becomes "\xC3".
    for (unsigned char c : bytes) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (Printable(c)) {
                    out += static_cast<char>(c);
                } else {
                    out += "\\x";
                    AppendHex(out, c);
                }
        }
    }
    return out;
}

std::optional<std::string> ReadQuoted(std::string_view text, std::size_t& pos, std::string& error) {
    if (pos >= text.size() || text[pos] != '"') {
        error = "expected '\"'";
        return std::nullopt;
    }
    std::string out;
    // pos starts on the opening quote, so the loop steps past it first. On success pos ends just
    // after the closing quote, and on an error it is left where reading stopped.
    for (++pos; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character ends the loop, and this is reported as a missing
        // closing quote.
        if (++pos >= text.size()) {
            break;
        }
        switch (text[pos]) {
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'x': {
                const int byte = HexByte(text, pos + 1);
                if (byte < 0) {
                    error = "\\x must be followed by two hexadecimal digits";
                    return std::nullopt;
                }
                out += static_cast<char>(byte);
                // Skips the two hex digits, and the loop's ++pos then moves past the second: for
                // "\x41" pos ends on the '1' and then moves past it, and 'A' is appended.
                pos += 2;
                break;
            }
            default:
                error = std::string("unknown escape \\") + text[pos];
                return std::nullopt;
        }
    }
    error = "missing closing '\"'";
    return std::nullopt;
}

std::string EncodeKeyName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        // '%' is encoded so that decoding is unambiguous, and '[' and ']' so that a name never
        // closes the bracketed key line early: "a[1]" becomes "a%5B1%5D".
        if (Printable(c) && c != '%' && c != '[' && c != ']') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            AppendHex(out, c);
        }
    }
    return out;
}

std::optional<std::string> DecodeKeyName(std::string_view encoded, std::string& error) {
    std::string out;
    // Any byte other than '%' is copied as it is, and a '%' must be followed by two hex digits in
    // either case: "a%25b" decodes to "a%b", and "50%" is an error.
    for (std::size_t pos = 0; pos < encoded.size(); ++pos) {
        if (encoded[pos] != '%') {
            out += encoded[pos];
            continue;
        }
        const int byte = HexByte(encoded, pos + 1);
        if (byte < 0) {
            error = "% must be followed by two hexadecimal digits";
            return std::nullopt;
        }
        out += static_cast<char>(byte);
        pos += 2;
    }
    return out;
}

}  // namespace vorna::vornareg
