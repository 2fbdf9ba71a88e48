#include "ui/ElidedLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace klio {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), fullText_(text) {
  // The label takes the width it is given; the text adapts to it.
  setMinimumWidth(1);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  elide();
}

void ElidedLabel::setFullText(const QString& text) {
  fullText_ = text;
  elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::elide() {
  const int width = contentsRect().width();
  const QString shown = fontMetrics().elidedText(fullText_, Qt::ElideMiddle, width);
  setText(shown);
  setToolTip(fullText_);
}

}  // namespace klio
