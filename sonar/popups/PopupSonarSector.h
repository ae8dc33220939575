#pragma once
// TfrmPopupSonarSector: the "Target Sector" popup of a sonar plot: target
// sectoring on or off, and the sector as a width and a direction in whole
// degrees (direction 0 straight up on the screen). The direction edit runs
// round: stepping below 0 continues from 359 and above 359 from 0.

#include "core/widgets/Popup.h"

#include <QPointer>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QSpinBox;
class TSonPlot;

class TfrmPopupSonarSector : public TfrmPopup {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupSonarSector(QWidget *owner, QObject *data);

  int SectorWidth() const { return sectorWidth_; }
  int SectorDir() const { return sectorDir_; }

  QCheckBox *chkEnabled;
  QGroupBox *gbSector;
  QSpinBox *seWidth, *seDir;
  QPushButton *btnOK;

protected:
  void Loaded() override;

private:
  void ApplySector();
  void seDirChange(int degrees);

  QPointer<TSonPlot> plot_;
  int sectorWidth_ = 0, sectorDir_ = 0; // bearing steps
};
