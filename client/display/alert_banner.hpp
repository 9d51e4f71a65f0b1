// One level banner: its word in large capitals on black, drawn at whatever size the
// banner is given.
#pragma once

#include <QWidget>

#include "client/display/banner_table.hpp"

namespace vorna::display {

class AlertBanner : public QWidget {
  public:
    AlertBanner(const BannerStyle& style, QWidget* parent);
    const BannerStyle& Style() const { return style_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    BannerStyle style_;
};

}  // namespace vorna::display
