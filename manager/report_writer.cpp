/*
 * Names, places and writes the report files. An id is limited to letters, digits, '-' and '_'
 * before it becomes part of a path. The folder comes from TMPDIR, or "/tmp" when that is unset or
 * empty. The details go out through platform::ReplaceFile with owner-only permissions.
 */
#include "manager/report_writer.hpp"

#include <cstdlib>
#include <string>

#include "platform/atomic_file.hpp"

namespace vorna::manager {

std::string ReportNotOpenedText(std::string_view path) {
    std::string text = "No program on this computer could open the report. It is saved as:\r\n";
    text.append(path);
    text.append("\r\n\r\nOpen it with a spreadsheet program (it holds tab-separated lines).");
    return text;
}

bool IsReportId(std::string_view report_id) {
    // Any character outside the allowed set fails at once. "A1-b_2" passes, while "../x" fails on
    // its first '.', so an id cannot point outside the folder.
    if (report_id.empty() || report_id.size() > kReportIdWidth) {
        return false;
    }
    for (const char c : report_id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::filesystem::path ReportFolder() {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return folder != nullptr && *folder != '\0' ? std::filesystem::path(folder)
                                                : std::filesystem::path("/tmp");
}

std::optional<std::filesystem::path> WriteReport(const std::filesystem::path& folder,
                                                 std::string_view report_id,
                                                 std::string_view details) {
    if (!IsReportId(report_id)) {
        return std::nullopt;
    }
    namespace fs = std::filesystem;
    const fs::path target = folder / (std::string(report_id) + std::string(kReportExtension));
    // A reader never sees half a report.
    if (platform::ReplaceFile(target, details, fs::perms::owner_read | fs::perms::owner_write)) {
        return std::nullopt;
    }
    return target;
}

}  // namespace vorna::manager
