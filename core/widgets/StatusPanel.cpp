/*
 * Shows one line of text in a frame, shortened with an ellipsis when the width is too small. The
 * size hints, ShownText and the painting share one margin, so a panel given its hinted width shows
 * its text whole. Painting and the tip both go through ShownText, and so agree on whether the text
 * is cut.
 */
#include "core/widgets/StatusPanel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {
// The room between the frame and the text at each side.
constexpr int kStatusPanelMargin = 3;
} // namespace

TStatusPanel::TStatusPanel(const QString &text, QWidget *parent) : QFrame(parent), text_(text) {
  setFrameShape(QFrame::StyledPanel);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TStatusPanel::setText(const QString &text) {
  if (text == text_) return;
  text_ = text;
  // With a sample set, the width hint does not depend on the text, so a repaint is enough and the
  // layout is left alone.
  if (steady_.isEmpty()) updateGeometry();
  update();
}

void TStatusPanel::SetSteadyText(const QString &sample) {
  steady_ = sample;
  updateGeometry();
}

QString TStatusPanel::ShownText() const {
  // Takes off what sizeHint adds: a text 50 wide with a frame of 1 asks for 58, the contents are
  // 56 wide and the room is 50 again.
  const int room = contentsRect().width() - 2 * kStatusPanelMargin;
  // A text as wide as the room asked for it shows whole (eliding measures
  // the text's fractional width, which can exceed its rounded advance).
  const QFontMetrics fm = fontMetrics();
  if (fm.horizontalAdvance(text_) <= room) return text_;
  return fm.elidedText(text_, Qt::ElideRight, std::max(0, room));
}

QSize TStatusPanel::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  const int frame = 2 * frameWidth();
  return {fm.horizontalAdvance(steady_.isEmpty() ? text_ : steady_) + 2 * kStatusPanelMargin + frame,
          fm.height() + 2 + frame};
}

QSize TStatusPanel::minimumSizeHint() const {
  const QFontMetrics fm = fontMetrics();
  const int frame = 2 * frameWidth();
  return {fm.horizontalAdvance(QStringLiteral("\u2026")) + 2 * kStatusPanelMargin + frame, fm.height() + 2 + frame};
}

bool TStatusPanel::event(QEvent *e) {
  // A text shown whole falls through to QFrame, which shows the widget's own tool tip.
  if (e->type() == QEvent::ToolTip && Elided()) {
    QToolTip::showText(static_cast<QHelpEvent *>(e)->globalPos(), text_, this);
    return true;
  }
  return QFrame::event(e);
}

void TStatusPanel::paintEvent(QPaintEvent *e) {
  QFrame::paintEvent(e);
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(contentsRect().adjusted(kStatusPanelMargin, 0, -kStatusPanelMargin, 0), Qt::AlignLeft | Qt::AlignVCenter,
             ShownText());
}
