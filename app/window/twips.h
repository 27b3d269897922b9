#pragma once
// Twips (1/1440 inch) to device pixels and back, at one scale, and where each object of the
// form lies on the page in twips.

#include <QPoint>
#include <QRect>
#include <cmath>

namespace host::form {
class UIObject;
}

namespace app::window {

inline constexpr int kTwipsPerInch = 1440;
// The form is designed for 96 dots an inch, where 15 twips make a pixel.
inline constexpr double kDesignDpi = 96.0;

class TwipScale {
 public:
  // `pixelsPerTwip` > 0.
  explicit TwipScale(double pixelsPerTwip) : perTwip_(pixelsPerTwip) {}
  // 100 % at 96 dpi is 1/15 pixel a twip; `zoom` 1.0 is 100 %.
  static TwipScale forDpi(double dpi, double zoom) { return TwipScale(dpi / kTwipsPerInch * zoom); }
  static TwipScale actualSize() { return forDpi(kDesignDpi, 1.0); }

  double pixelsPerTwip() const { return perTwip_; }
  int px(int twips) const { return static_cast<int>(std::lround(twips * perTwip_)); }
  int twips(int pixels) const { return static_cast<int>(std::lround(pixels / perTwip_)); }
  QPoint twips(QPoint pixels) const { return {twips(pixels.x()), twips(pixels.y())}; }
  // The pixels a rectangle in twips covers; edges are rounded each on its own, so objects
  // that touch in twips touch in pixels.
  QRect rect(int x, int y, int w, int h) const {
    return QRect(QPoint(px(x), px(y)), QPoint(px(x + w) - 1, px(y + h) - 1));
  }

 private:
  double perTwip_;
};

// The top-left corner of `object` in twips from the page's, as designed (a record of a table
// frame: its first row).
QPoint pageOrigin(const host::form::UIObject& object);

}  // namespace app::window
