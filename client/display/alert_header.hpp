// The header picture "Emergency Alert Message" at the top of the alert window, drawn
// for the system class given by VersionCode.
#pragma once

#include <QWidget>

namespace vorna::display {

enum class HeaderLook { kTemplate, kBlueGradientSerif, kTealGradient, kBlueCurves, kFlatNavy };

// The picture for a VersionCode: 0x602 and above flat dark navy, 0x601 blue with light
// curves, 0x600 teal to green, 0x501..0x5FF blue gradient with serif text, below that
// the template's picture (the same blue gradient).
HeaderLook HeaderLookFor(unsigned version_code);

class AlertHeader : public QWidget {
  public:
    AlertHeader(HeaderLook look, QWidget* parent);
    HeaderLook Look() const { return look_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    HeaderLook look_;
};

}  // namespace vorna::display
