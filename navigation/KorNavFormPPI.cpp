// The PPI plot's events in the navigation window (snail length, redraws,
// the cursor's grid position), the expand and cycle keys, the chart
// group's docking and the test panel's sample-rate override.

#include "navigation/KorNavForm.h"

#include "positioning/ConKorNav.h"
#include "sonar/plot/SonPlot.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <cmath>
#include <tuple>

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
  BuildYerkKeys(static_cast<QHBoxLayout *>(panMain_->layout()));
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

void TbaKorNavForm::BuildYerkKeys(QHBoxLayout *bar) {
  yerkPanel_ = new QWidget(panMain_);
  yerkPanel_->setObjectName(QStringLiteral("YerkPanel"));
  auto *keys = new QHBoxLayout(yerkPanel_);
  keys->setContentsMargins(0, 0, 0, 0);
  keys->setSpacing(1);
  for (auto [name, caption, hint, tag] : {std::tuple{"ExpandBitBtn", "F2", "Expand Application", 9},
                                          std::tuple{"CycleBitBtn", "F1", "Cycle Application", 10}}) {
    auto *b = new QToolButton(yerkPanel_);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromLatin1(caption));
    b->setToolTip(QString::fromLatin1(hint));
    const int code = tag;
    connect(b, &QToolButton::clicked, this, [this, code] { ImgYerkKeyClick(code); });
    keys->addWidget(b);
  }
  // Before the tool bar's closing stretch.
  bar->insertWidget(bar->count() - 1, yerkPanel_);
}

void TbaKorNavForm::ImgYerkKeyClick(int tag) {
  // The tool bar takes the focus, so that the keys that follow reach the
  // shell rather than an edit of the window.
  if (panMain_->isVisible()) panMain_->setFocus();
  HandleControlKey(char(tag), 0);
}

void TbaKorNavForm::gb_ChartEndDock() { FormResize(); }

void TbaKorNavForm::seSampleRateChange(double hz) {
  if (hz <= 0) return;
  conKorNav1_->SetSampleRate(uint32_t(std::lround(hz)));
}
