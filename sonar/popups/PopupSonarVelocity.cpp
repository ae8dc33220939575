/*
 * Shows the velocity of sound in use and whether the head's velocimeter supplies it. Each showing
 * starts from the system's value, and ShowVelocity then overwrites both panels from the head's
 * word. Nothing is written back from here.
 */
#include "sonar/popups/PopupSonarVelocity.h"

#include "core/base/Text.h"
#include "core/globals/ConGlobals.h"
#include "sonar/plot/SonPlot.h"
#include "sonar/popups/PopupControls.h"

#include <QGridLayout>

using namespace popupctl;

namespace {

QString Velocity(double metresPerSecond) { return QString::fromStdString(FormatFixed(metresPerSecond, 1)); }

} // namespace

TfrmPopupSonarVelocity::TfrmPopupSonarVelocity(QWidget *owner, QObject *data) : TfrmPopup(owner, data) {
  PopupData<TSonPlot>(data);
  SetCaption(tr("Velocity Of Sound"));
  QWidget *c = Client();
  panVOSUsed = TextPanel(c, "panVOSUsed", nullptr, "1475.0");
  panVOSAuto = TextPanel(c, "panVOSAuto", nullptr, "ON");
  // Room for five digits and a decimal; the largest value a word can hold, 3276.7, fits without
  // changing the layout.
  const int panelWidth = panVOSUsed->fontMetrics().horizontalAdvance(QStringLiteral("00000.0")) + 8;
  panVOSUsed->setMinimumWidth(panelWidth);
  panVOSAuto->setMinimumWidth(panelWidth);
  auto *grid = new QGridLayout(c);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  grid->addWidget(new QLabel(QStringLiteral("Velocity Of Sound used"), c), 0, 0);
  grid->addWidget(panVOSUsed, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("m/s"), c), 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Auto VOS (Velocimeter)"), c), 1, 0);
  grid->addWidget(panVOSAuto, 1, 1);
  grid->setRowStretch(2, 1);
  FitClient(this, grid, 220, 48);
}

// Runs at every showing, so figures left from an earlier one are replaced.
void TfrmPopupSonarVelocity::showEvent(QShowEvent *event) {
  TfrmPopup::showEvent(event);
  // Until a ping says otherwise the head is taken to use the system's value.
  panVOSAuto->SetCaption(QStringLiteral("OFF"));
  panVOSUsed->SetCaption(Velocity(CurrentGlobals->VOS()));
}

// The word 0x3A98 shows "ON" and 1500.0; 0xBA98 differs only in the top bit and shows "OFF" with
// the same 1500.0.
void TfrmPopupSonarVelocity::ShowVelocity(uint16_t word) {
  panVOSAuto->SetCaption((word & 0x8000) ? QStringLiteral("OFF") : QStringLiteral("ON"));
  panVOSUsed->SetCaption(Velocity((word & 0x7FFF) / 10.0));
}
