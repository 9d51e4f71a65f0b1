// The web console's pages (plain HTML, CSS and JavaScript from server/web/console),
// built into the server so it serves them without files of its own on the machine.
#pragma once

#include <span>
#include <string_view>

namespace vorna::server::web {

struct ConsoleFile {
    std::string_view path;  // "/index.html"
    std::string_view content_type;
    std::string_view body;
};

std::span<const ConsoleFile> ConsoleFiles();

}  // namespace vorna::server::web
