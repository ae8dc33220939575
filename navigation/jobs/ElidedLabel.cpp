/*
 * Holds the whole text in full_ and cuts the shown text from it again at each resize, so a label
 * that grows wider gets back what it had lost.
 */
#include "navigation/jobs/ElidedLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <algorithm>

TElidedLabel::TElidedLabel(const QString &text, QWidget *parent) : QLabel(parent) { SetFullText(text); }

void TElidedLabel::SetFullText(const QString &text) {
  full_ = text;
  setToolTip(text);
  Elide();
  updateGeometry();
}

QSize TElidedLabel::sizeHint() const {
  // As wide as the whole text, but no wider than the least it is given.
  const QSize whole = QLabel::sizeHint();
  return {std::min(whole.width(), std::max(minimumWidth(), minimumSizeHint().width())), whole.height()};
}

// Leaves just enough width for the ellipsis, whatever the length of the text.
QSize TElidedLabel::minimumSizeHint() const {
  const QFontMetrics fm(font());
  return {fm.horizontalAdvance(QStringLiteral("...")) + 2 * margin() + 2 * frameWidth(), QLabel::sizeHint().height()};
}

void TElidedLabel::resizeEvent(QResizeEvent *event) {
  QLabel::resizeEvent(event);
  Elide();
}

void TElidedLabel::Elide() {
  const QFontMetrics fm(font());
  const int room = contentsRect().width() - 2 * margin();
  const QString shown = fm.horizontalAdvance(full_) <= room ? full_ : fm.elidedText(full_, Qt::ElideMiddle, room);
  // Setting a QLabel's text asks for a new layout, so an unchanged text is not set again.
  if (shown != text()) setText(shown);
}
