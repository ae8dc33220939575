// The PPI plot's events in the navigation window (snail length, redraws,
// the cursor's grid position), the expand and cycle keys, the chart
// group's docking and the test panel's sample-rate override.

#include "navigation/window/KorNavForm.h"

#include "appform/YerkKeyPanel.h"
#include "core/widgets/FlowRow.h"
#include "positioning/head/ConKorNav.h"
#include "sonar/plot/SonPlot.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <cmath>

void TbaKorNavForm::BuildPPIControls() {
  // A new snail length needs its history marks; a double click or a
  // released button leaves a picture the plot draws again whole.
  ppi_->OnSnailChange = [this](QObject *) { BuildPPIMarks(ppi_->SnailPoints()); };
  ppi_->OnDblClick = [this](QObject *) { ppi_->Rebuild(false); };
  ppi_->OnMouseUp = [this](TSonPlot *, Qt::MouseButton, QPoint) { ppi_->Rebuild(false); };
  ppi_->OnCursor = [this](TSonPlot *, double, double) { USBLPPIPlotCursor(); };
  panPPIPos_ = new QLabel(ppi_);
  panPPIPos_->setObjectName(QStringLiteral("pan_PPIPos"));
  panPPIPos_->setVisible(false);
  BuildYerkKeys(static_cast<TFlowRow *>(panMain_->layout()));
  BuildVehicleSidePanels();
}

void TbaKorNavForm::USBLPPIPlotCursor() {
  if (!panPPIPos_->isVisible()) return;
  std::string east, north;
  TDoublePoint grid;
  if (!ppi_->FormatGeoPosition(east, north, true, grid)) return;
  panPPIPos_->setText(QString::fromStdString(east + "  " + north));
  panPPIPos_->adjustSize();
}

void TbaKorNavForm::BuildYerkKeys(TFlowRow *bar) {
  yerkPanel_ = MakeYerkKeyPanel(this, panMain_, QStringLiteral("YerkPanel"), {kYerkExpandKey, kYerkCycleKey}, panMain_);
  bar->addWidget(yerkPanel_);
}

void TbaKorNavForm::gb_ChartEndDock() { FormResize(); }

void TbaKorNavForm::seSampleRateChange(double hz) {
  if (hz <= 0) return;
  conKorNav1_->SetSampleRate(uint32_t(std::lround(hz)));
}
