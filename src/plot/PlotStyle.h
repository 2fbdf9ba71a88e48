/*
 * Each accessor builds a fresh colour or font on every call, so the plots share these values
 * without sharing state.
 */
#pragma once

// Colours, fonts and sizes shared by the plots.

#include <QColor>
#include <QFont>

namespace klio::plot {

struct PlotStyle {
  static QColor frame() { return QColor(90, 90, 90); }
  static QColor grid() { return QColor(225, 225, 225); }
  static QColor text() { return QColor(30, 30, 30); }
  static QColor cursor() { return QColor(200, 30, 30); }
  static QFont font(double pixelSize = 11, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    // The size is truncated, so 11.7 gives an 11-pixel font.
    f.setPixelSize(static_cast<int>(pixelSize));
    f.setBold(bold);
    return f;
  }
};

}  // namespace klio::plot
