// The status bar of the logon dialog and of the sheet (id 1501): one text part, and a
// double click that opens the last report file.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <QString>

#include <functional>

namespace vorna::manager {

inline constexpr const char* kSheetCaption = "Tarvel Emergency Alert Messaging System";

class ConsoleStatusBar : public QStatusBar {
    Q_OBJECT

  public:
    explicit ConsoleStatusBar(QWidget* parent = nullptr);

    // SetStatusText: line ends at the end of a text are not shown.
    void SetStatusText(const QString& text);
    QString StatusText() const;
    void SetReportPath(const QString& path) { report_path_ = path; }
    // How a report is opened; the desktop's default program unless replaced (an empty
    // opener puts the desktop's back).
    using Opener = std::function<void(const QString& path)>;
    void SetOpener(Opener opener) { opener_ = std::move(opener); }
    const QString& ReportPath() const { return report_path_; }

  signals:
    // The double click asked for this report to be opened (also when none exists yet).
    void ReportRequested(const QString& path);
    // No program opened the report at `path`.
    void ReportNotOpened(const QString& path);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void OpenReport();

    QLabel* text_;
    QString report_path_;
    Opener opener_;
};

}  // namespace vorna::manager
