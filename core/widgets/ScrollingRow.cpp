#include "core/widgets/ScrollingRow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

TScrollingRow::TScrollingRow(QWidget *content, QWidget *parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(true);
  // Not Fixed: a fixed policy caps the row at its size hint, the line
  // without the bar; the height for the width sets its height instead.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  const bool shown = !content->isHidden();
  setWidget(content);
  // Set in an area, the content is shown: it keeps its own state instead.
  content->setVisible(shown);
  content->installEventFilter(this);
  setVisible(shown);
  LineChanged();
}

QSize TScrollingRow::Line() const {
  const QWidget *content = widget();
  return content->layout() ? content->layout()->sizeHint() : content->sizeHint();
}

QSize TScrollingRow::sizeHint() const { return Line(); }

// The least height is that at the present width, so that what holds the
// row (a dock, a splitter) keeps it room for its bar too.
QSize TScrollingRow::minimumSizeHint() const { return {0, heightForWidth(width())}; }

bool TScrollingRow::hasHeightForWidth() const { return true; }

int TScrollingRow::heightForWidth(int width) const {
  const QSize line = Line();
  return line.height() + (line.width() > width ? horizontalScrollBar()->sizeHint().height() : 0);
}

void TScrollingRow::HoldLine() {
  QWidget *content = widget();
  const QSize line = Line();
  // A larger least size resizes the content at once.
  if (content->layout() && content->minimumSize() != line) content->setMinimumSize(line);
}

void TScrollingRow::LineChanged() {
  HoldLine();
  updateGeometry();
}

void TScrollingRow::showEvent(QShowEvent *event) {
  // Shown with the window, laid out in the same pass: the content is not
  // left at a width that folds its line until its own layout request
  // comes round.
  HoldLine();
  QScrollArea::showEvent(event);
}

bool TScrollingRow::eventFilter(QObject *watched, QEvent *event) {
  if (watched == widget()) {
    if (event->type() == QEvent::LayoutRequest) LineChanged();
    // Hiding or showing the strip hides or shows the row it scrolls in.
    if (event->type() == QEvent::HideToParent) setVisible(false);
    if (event->type() == QEvent::ShowToParent) setVisible(true);
  }
  return QScrollArea::eventFilter(watched, event);
}

void TScrollingRow::resizeEvent(QResizeEvent *event) {
  HoldLine();
  QScrollArea::resizeEvent(event);
  const int line = Line().width();
  if ((line > event->oldSize().width()) != (line > width())) updateGeometry();
}

void TScrollingRow::wheelEvent(QWheelEvent *event) {
  QScrollBar *bar = horizontalScrollBar();
  if (bar->maximum() > bar->minimum()) {
    // A turn of an ordinary (vertical) wheel moves a sideways bar too.
    QCoreApplication::sendEvent(bar, event);
    return;
  }
  event->ignore();
}

bool TScrollingRow::viewportEvent(QEvent *event) {
  // The content's layout, when laid out at once (as on showing), tells its
  // new size to the viewport only.
  if (event->type() == QEvent::LayoutRequest) LineChanged();
  return QScrollArea::viewportEvent(event);
}
