// The header picture "Emergency Alert Message" at the top of the alert window: white
// text on flat dark navy.
#pragma once

#include <QWidget>

namespace vorna::display {

class AlertHeader : public QWidget {
  public:
    explicit AlertHeader(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vorna::display
