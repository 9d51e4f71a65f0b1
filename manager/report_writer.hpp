// The report files: the server's acknowledgement report saved as "<REPORTID>.xls" in the
// temporary folder, for a spreadsheet program to open.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::manager {

inline constexpr std::string_view kReportReadyStatus = "Report Ready.  Double-click to view.";
inline constexpr std::string_view kReportExtension = ".xls";
inline constexpr std::size_t kReportIdWidth = 255;

// The identifier becomes a file name: only letters, digits, '-' and '_', at most
// kReportIdWidth of them, and not empty.
bool IsReportId(std::string_view report_id);

// What the person is told when no program on this computer opened a report.
std::string ReportNotOpenedText(std::string_view path);

// "TMPDIR", else "/tmp".
std::filesystem::path ReportFolder();

// Writes the details as they are into a temporary file of the folder, readable by the
// user alone, and renames it over "<id>.xls". The path written, or nullopt (nothing is
// left behind) when the identifier is refused or the file cannot be written.
std::optional<std::filesystem::path> WriteReport(const std::filesystem::path& folder,
                                                 std::string_view report_id,
                                                 std::string_view details);

}  // namespace vorna::manager
