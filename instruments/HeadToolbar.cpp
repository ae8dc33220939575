/*
 * Builds a tool bar row from left to right: the constructor places the button and the lamp, and
 * each later call of Spin appends one panel, so the order of calls is the order on screen.
 */
#include "instruments/HeadToolbar.h"

#include "core/widgets/LED.h"
#include "heads/controls/HeadControls.h"

#include <QToolButton>

THeadToolbar::THeadToolbar(QWidget *parent, TLED *lamp, std::function<void()> menu) {
  Bar = new QWidget(parent);
  Bar->setObjectName(QStringLiteral("tbMain"));
  Row = new QHBoxLayout(Bar);
  // Panels shown or hidden move the rest along at once.
  Row->setSizeConstraint(QLayout::SetFixedSize);
  Row->setContentsMargins(2, 2, 2, 2);
  Row->setSpacing(2);
  Setup = new QToolButton(Bar);
  Setup->setObjectName(QStringLiteral("sbSetup"));
  Setup->setText(QStringLiteral("Setup"));
  Setup->setToolTip(QStringLiteral("Change Settings"));
  // Bar is the connection's context, so the callback goes when the bar is destroyed.
  QObject::connect(Setup, &QToolButton::clicked, Bar, std::move(menu));
  Row->addWidget(Setup);
  // From here the bar owns the lamp and deletes it with itself.
  lamp->setParent(Bar);
  lamp->setFixedSize(20, 20);
  Row->addWidget(lamp, 0, Qt::AlignVCenter);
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
