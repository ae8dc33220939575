#pragma once
// TfrmPopupSonarAcoZoomDisplay: the "Display" popup of the acoustic zoom
// window's plot: its rings, grid, labels and cross, either the main plot's
// ("Use Main Plot Settings") or its own, with the rings set by their
// interval in metres (half-metre steps).

#include "core/widgets/Popup.h"
#include "sonar/plot/AcoZoomWindowLink.h"

#include <QPointer>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TFloatSpinEdit;
class TSonPlot;

class TfrmPopupSonarAcoZoomDisplay : public TfrmPopup {
  Q_OBJECT

public:
  // owner: the zoom window (any owner that is a TAcoZoomWindowLink is
  // told); data: the zoom window's plot.
  TfrmPopupSonarAcoZoomDisplay(QWidget *owner, QObject *data);

  void ShowZoomSettings();
  void EnableZoomControls();

  QCheckBox *chkUseMainPlot, *chkRangeLabels, *chkRangeCross, *chkRingsOn, *chkGridOn;
  QGroupBox *grpAcoZoomDisplay;
  TFloatSpinEdit *seRings;
  QLabel *labRingsInterval;
  QPushButton *btnOK;

protected:
  void Loaded() override;

private:
  void SwitchClick(void (TSonPlot::*set)(bool), bool on);
  void seRingsChange(double value);
  void chkUseMainPlotClick(bool on);

  QPointer<TSonPlot> plot_;
  TAcoZoomWindowLink *window_ = nullptr;
  QPointer<QObject> windowObject_; // the window's life
};
