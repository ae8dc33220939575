#include "heads/controls/HeadToolbar.h"

#include "core/widgets/LED.h"
#include "heads/controls/HeadControls.h"

#include <QCoreApplication>
#include <QMenu>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>

namespace {

// The bar's row: a bar its window places by hand follows what it shows at
// once (a panel shown or hidden re-places it, as wide as the row up to the
// window's width) and the window's width, and the window arranges itself
// again when the bar's height changed.
class THeadToolbarRow : public TFlowRow {
public:
  using TFlowRow::TFlowRow;
  static bool ByHand(const QWidget *bar, const QWidget *window) {
    return window && !(window->layout() && window->layout()->indexOf(const_cast<QWidget *>(bar)) >= 0);
  }
  bool eventFilter(QObject *watched, QEvent *event) override {
    QWidget *bar = parentWidget();
    if (event->type() == QEvent::Resize && bar && watched == bar->parentWidget() && ByHand(bar, bar->parentWidget()))
      THeadToolbar::Place(bar, bar->parentWidget()->width());
    return false;
  }
  void setGeometry(const QRect &rect) override {
    QWidget *bar = parentWidget();
    QWidget *window = bar ? bar->parentWidget() : nullptr;
    if (ByHand(bar, window) && !fitting_) {
      const int before = bar->height();
      fitting_ = true;
      const int after = THeadToolbar::Place(bar, window->width());
      fitting_ = false;
      if (after != before) QCoreApplication::postEvent(window, new QResizeEvent(window->size(), window->size()));
      TFlowRow::setGeometry(bar->contentsRect());
      return;
    }
    TFlowRow::setGeometry(rect);
  }

private:
  bool fitting_ = false;
};

} // namespace

THeadToolbar::THeadToolbar(QWidget *parent, TLED *lamp, std::function<void()> menu) : menu_(std::move(menu)) {
  Bar = new QWidget(parent);
  Bar->setObjectName(QStringLiteral("tbMain"));
  auto *row = new THeadToolbarRow(Bar);
  if (parent) parent->installEventFilter(row);
  Row = row;
  // No wider than its controls: beside it shows the window.
  Bar->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  Row->setContentsMargins(2, 2, 2, 2);
  Row->setSpacing(2);
  Setup = MenuButton("sbSetup", "Setup");
  lamp->setParent(Bar);
  // The lamp has no size of its own to offer the layout: hold it to its
  // picture's.
  lamp->setFixedSize(20, 20);
  Row->addWidget(lamp);
}

int THeadToolbar::Place(QWidget *bar, int windowWidth) {
  const int w = std::max(1, std::min(windowWidth, bar->sizeHint().width()));
  const int h = bar->hasHeightForWidth() ? bar->heightForWidth(w) : bar->sizeHint().height();
  bar->setGeometry(0, 0, w, h);
  return h;
}

QToolButton *THeadToolbar::MenuButton(const char *name, const char *caption) {
  auto *b = new QToolButton(Bar);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(QString::fromLatin1(caption));
  b->setToolTip(QStringLiteral("Change Settings"));
  QObject::connect(b, &QToolButton::clicked, Bar, menu_);
  Row->addWidget(b);
  return b;
}

THeadSpinPanel *THeadToolbar::Spin(const char *name, const char *hint, const char *param, const char *format) {
  auto *p = new THeadSpinPanel(Bar);
  p->setObjectName(QString::fromLatin1(name));
  p->setToolTip(QString::fromLatin1(hint));
  p->DispProp->SetIntParam(param);
  p->DispProp->SetFormat(format);
  p->setMinimumSize(64, 20);
  Row->addWidget(p);
  return p;
}

THeadBooImgPanel *THeadToolbar::Frequency() {
  auto *p = new THeadBooImgPanel(Bar);
  p->setObjectName(QStringLiteral("bpFrequency"));
  p->setToolTip(QStringLiteral("Frequency Toggle"));
  p->DispProp->SetBooParam("Frequency");
  p->DispProp->SetFormat("%s");
  p->setMinimumSize(64, 20);
  Row->addWidget(p);
  return p;
}
