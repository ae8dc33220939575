#pragma once
// The ship outline of a sonar plot: "Ship" switches the outline on and off
// and sets its heading in whole degrees; "Ship Setup" sets its geometry in
// metres (the plot keeps tenths). Both write every change straight into
// the plot, which redraws and later stores it; "Close" only closes.

#include "core/widgets/Popup.h"

#include <QPointer>

class QCheckBox;
class QPushButton;
class QSpinBox;
class TBasicSonPlot;
class TFloatSpinEdit;
class TSonPlot;

class TfrmPopupSonarShip : public TfrmPopup {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupSonarShip(QWidget *owner, QObject *data);

  QCheckBox *chkShipOn;
  QSpinBox *seShipHeading;
  QPushButton *btnOK;

protected:
  void Loaded() override;

private:
  QPointer<TSonPlot> plot_;
};

class TfrmPopupSonarShipSetup : public TfrmPopup {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupSonarShipSetup(QWidget *owner, QObject *data);

  TFloatSpinEdit *seCentreX, *seCentreY, *seLength, *seWidth, *seBow;
  QPushButton *btnOK;

protected:
  void Loaded() override;

private:
  void seCentreChange();
  void SizeChange(TFloatSpinEdit *edit, double metres, void (TBasicSonPlot::*set)(int));

  QPointer<TSonPlot> plot_;
};
