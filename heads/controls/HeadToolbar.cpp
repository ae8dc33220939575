#include "heads/controls/HeadToolbar.h"

#include "core/widgets/LED.h"
#include "heads/controls/HeadControls.h"

#include <QToolButton>

THeadToolbar::THeadToolbar(QWidget *parent, TLED *lamp, std::function<void()> menu) : menu_(std::move(menu)) {
  Bar = new QWidget(parent);
  Bar->setObjectName(QStringLiteral("tbMain"));
  Row = new QHBoxLayout(Bar);
  // Panels shown or hidden move the rest along at once instead of being
  // squeezed into the old width.
  Row->setSizeConstraint(QLayout::SetFixedSize);
  Row->setContentsMargins(2, 2, 2, 2);
  Row->setSpacing(2);
  Setup = MenuButton("sbSetup", "Setup");
  lamp->setParent(Bar);
  // The lamp has no size of its own to offer the layout: hold it to its
  // picture's.
  lamp->setFixedSize(20, 20);
  Row->addWidget(lamp, 0, Qt::AlignVCenter);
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
