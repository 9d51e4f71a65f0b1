#include "manager/console_status_bar.hpp"

#include <QEvent>
#include <QMouseEvent>

#include "platform/desktop_open.hpp"

namespace vorna::manager {

ConsoleStatusBar::ConsoleStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName("statusBar");
    setSizeGripEnabled(false);
    text_ = new QLabel(this);
    text_->setObjectName("statusText");
    text_->setTextFormat(Qt::PlainText);
    text_->installEventFilter(this);
    addWidget(text_, 1);
    // The window is at least as wide as the caption, so the bar never cuts it.
    const int caption = text_->fontMetrics().horizontalAdvance(QString(kSheetCaption));
    text_->setMinimumWidth(caption + 8);
    setMinimumWidth(caption + 32);  // the bar's own margins and the label's
    SetStatusText(kSheetCaption);
}

void ConsoleStatusBar::SetStatusText(const QString& text) {
    QString shown = text;
    while (shown.endsWith('\n') || shown.endsWith('\r')) {
        shown.chop(1);
    }
    // One line: a text with inner line ends would make the bar grow.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace('\n', ' ');
    text_->setText(shown);
    text_->setToolTip(shown);  // a text longer than the window is read here whole
}

QString ConsoleStatusBar::StatusText() const {
    return text_->text();
}

void ConsoleStatusBar::OpenReport() {
    emit ReportRequested(report_path_);
    if (report_path_.isEmpty()) {
        return;
    }
    if (opener_) {
        opener_(report_path_);
    } else {
        platform::OpenWithDesktop(report_path_, this, [this, path = report_path_](bool opened) {
            if (!opened) {
                emit ReportNotOpened(path);
            }
        });
    }
}

bool ConsoleStatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_ && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        OpenReport();
        return true;
    }
    return QStatusBar::eventFilter(watched, event);
}

void ConsoleStatusBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        OpenReport();
        return;
    }
    QStatusBar::mouseDoubleClickEvent(event);
}

}  // namespace vorna::manager
