#pragma once

// A one-line label that shows a text too long for it elided in the middle
// ("/home/surveyor/…/survey.2023"), so that both ends of a path stay
// readable; its tooltip is always the whole text. A text that fits is shown
// as it is.

#include <QLabel>
#include <QString>

namespace klio {

class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

  // The text to show (QLabel::text() is what is shown of it).
  void setFullText(const QString& text);
  const QString& fullText() const { return fullText_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();

  QString fullText_;
};

}  // namespace klio
