#include "common/service_unit.hpp"

#include "common/product.hpp"

namespace vorna {

namespace {

bool IsPlainPathChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '-' || c == '+' || c == '@' || c == ',';
}

// ExecStart's first word: bare when plain, else double-quoted with the characters that
// systemd would expand or unescape ('%' specifiers, '$' variables, '\', '"') escaped.
std::optional<std::string> ExecStartWord(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    bool plain = true;
    for (char c : path) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            return std::nullopt;
        }
        plain = plain && IsPlainPathChar(c);
    }
    if (plain) {
        return path;
    }
    std::string word = "\"";
    for (char c : path) {
        switch (c) {
            case '%':
                word += "%%";
                break;
            case '$':
                word += "$$";
                break;
            case '\\':
                word += "\\\\";
                break;
            case '"':
                word += "\\\"";
                break;
            default:
                word += c;
        }
    }
    word += '"';
    return word;
}

}  // namespace

ServiceProgram ServerServiceProgram() {
    return {
        std::string(kServerUnitName), std::string(kServerServiceName), kServerOpenFileLimit, {}};
}

ServiceProgram ClientServiceProgram(std::function<void()> before_install) {
    return {std::string(kClientUnitName), std::string(kClientServiceName), std::nullopt,
            std::move(before_install), "always"};
}

std::optional<std::string> ServiceUnitText(const ServiceProgram& program,
                                           const std::filesystem::path& executable) {
    auto exec = ExecStartWord(executable.string());
    if (!exec) {
        return std::nullopt;
    }
    std::string text;
    text += "# " + std::string(kMakerName) + " - " + std::string(kProductName) + "\n";
    text += "#\n";
    text += "# " + std::string(kServiceDescriptionLine) + "\n";
    text += "#\n";
    text +=
        "# Product information and updates are on the " + std::string(kMakerName) + " web site.\n";
    text += "\n";
    text += "[Unit]\n";
    text += "Description=" + program.service_name + "\n";
    text += "Wants=network-online.target\n";
    text += "After=network-online.target\n";
    text += "\n";
    text += "[Service]\n";
    text += "Type=notify\n";
    text += "ExecStart=" + *exec + "\n";
    text += "Restart=" + program.restart + "\n";
    text += "User=root\n";
    if (program.limit_nofile) {
        text += "LimitNOFILE=" + std::to_string(*program.limit_nofile) + "\n";
    }
    text += "\n";
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

}  // namespace vorna
