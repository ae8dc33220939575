/*
 * Builds the widgets under Qt parents, so that the window owns them and the returned struct holds
 * plain pointers.
 */
#include "video/VideoToolBar.h"

#include "core/widgets/FlowRow.h"

#include <QToolButton>
#include <QVBoxLayout>

TVideoToolBar MakeVideoToolBar(QWidget *window, std::function<void()> setup) {
  TVideoToolBar t;
  t.Column = new QVBoxLayout(window);
  t.Column->setContentsMargins(0, 0, 0, 0);
  t.Column->setSpacing(0);
  t.Bar = new QWidget(window);
  t.Bar->setObjectName(QStringLiteral("tbMain"));
  t.Row = new TFlowRow(t.Bar);
  t.Row->setContentsMargins(2, 2, 2, 2);
  t.Row->SetHoldsHeight(true);
  t.Setup = new QToolButton(t.Bar);
  t.Setup->setObjectName(QStringLiteral("sbSetup"));
  t.Setup->setText(QStringLiteral("Setup"));
  t.Setup->setToolTip(QStringLiteral("Change Settings"));
  // With the window as context object, Qt drops the connection when the window is destroyed, so
  // setup is not called after that.
  QObject::connect(t.Setup, &QToolButton::clicked, window, std::move(setup));
  t.Row->addWidget(t.Setup);
  t.Column->addWidget(t.Bar);
  return t;
}
