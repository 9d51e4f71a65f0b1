// Notices shown as message boxes of the window, one after another, without blocking:
// each box is opened window-modal and the next one follows when it is closed.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <vector>

#include "platform/notice.hpp"

namespace vorna::configurator {

inline constexpr const char* kNoticeBoxName = "noticeBox";

// The box for one notice (line ends as Qt shows them), deleted when closed.
QMessageBox* MakeNoticeBox(const platform::Notice& notice, QWidget* parent);

void ShowNotices(std::vector<platform::Notice> notices, QWidget* parent);

}  // namespace vorna::configurator
