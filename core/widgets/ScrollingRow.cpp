#include "core/widgets/ScrollingRow.h"

#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

TScrollingRow::TScrollingRow(QWidget *content, QWidget *parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The bar keeps the line's position; the arrows stand in for it.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  // Not Fixed: a fixed policy caps the row at its size hint; the height for
  // the width sets its height instead.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  const auto arrow = [this](Qt::ArrowType type, const char *name, const char *hint, int direction) {
    auto *b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setArrowType(type);
    b->setToolTip(QString::fromLatin1(hint));
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setVisible(false);
    connect(b, &QToolButton::clicked, this, [this, direction] { Step(direction); });
    return b;
  };
  startArrow_ = arrow(Qt::LeftArrow, "ScrollStart", "Scroll left", -1);
  endArrow_ = arrow(Qt::RightArrow, "ScrollEnd", "Scroll right", 1);
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceArrows(); });
  connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { PlaceArrows(); });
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

QSize TScrollingRow::minimumSizeHint() const { return {0, Line().height()}; }

bool TScrollingRow::hasHeightForWidth() const { return true; }

int TScrollingRow::heightForWidth(int) const { return Line().height(); }

void TScrollingRow::HoldLine() {
  QWidget *content = widget();
  const QSize line = Line();
  // A larger least size resizes the content at once.
  if (content->layout() && content->minimumSize() != line) content->setMinimumSize(line);
}

void TScrollingRow::LineChanged() {
  HoldLine();
  updateGeometry();
  PlaceArrows();
}

void TScrollingRow::PlaceArrows() {
  const QScrollBar *bar = horizontalScrollBar();
  const QRect area = viewport()->geometry();
  const int w = std::max(12, area.height() * 2 / 3);
  startArrow_->setGeometry(area.left(), area.top(), w, area.height());
  endArrow_->setGeometry(area.right() + 1 - w, area.top(), w, area.height());
  startArrow_->setVisible(bar->value() > bar->minimum());
  endArrow_->setVisible(bar->value() < bar->maximum());
  startArrow_->raise();
  endArrow_->raise();
}

void TScrollingRow::Step(int direction) {
  QScrollBar *bar = horizontalScrollBar();
  bar->setValue(bar->value() + direction * std::max(1, viewport()->width() / 2));
}

void TScrollingRow::showEvent(QShowEvent *event) {
  // Shown with the window, laid out in the same pass: the content is not
  // left at a width that folds its line until its own layout request
  // comes round.
  HoldLine();
  QScrollArea::showEvent(event);
  PlaceArrows();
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
  PlaceArrows();
}

void TScrollingRow::wheelEvent(QWheelEvent *event) {
  QScrollBar *bar = horizontalScrollBar();
  if (bar->maximum() > bar->minimum()) {
    // A turn of an ordinary (vertical) wheel moves the line sideways too.
    const QPoint delta = event->angleDelta();
    const int turn = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    const int before = bar->value();
    constexpr int kPixelsANotch = 40;
    bar->setValue(before - turn * kPixelsANotch / 120);
    if (bar->value() != before) {
      event->accept();
      return;
    }
  }
  event->ignore();
}

bool TScrollingRow::viewportEvent(QEvent *event) {
  // The content's layout, when laid out at once (as on showing), tells its
  // new size to the viewport only.
  if (event->type() == QEvent::LayoutRequest) LineChanged();
  return QScrollArea::viewportEvent(event);
}
