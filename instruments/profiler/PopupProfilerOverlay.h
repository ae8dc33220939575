#pragma once
// The overlay popups of the profiler plot: "Overlay" shapes, sizes and
// places the plot's four overlay shapes (one current at a time), and
// "Gate Alarm" counts echo points against the shown overlays and raises the
// alarm when the count crosses its threshold.

#include "core/widgets/Popup.h"
#include "instruments/profiler/PrfPlot.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;
class TFloatSpinEdit;

class TfrmPopupProfilerOverlay : public TfrmPopup, public TPrfPlotView {
  Q_OBJECT

public:
  // The shape types of the style list, in its order.
  static constexpr uint8_t kStyleTypes[3] = {2, 4, 6};

  // data: the plot.
  TfrmPopupProfilerOverlay(QWidget *owner, QObject *data);

  // Makes overlay n (1..4) current and shows it.
  void SelectOverlay(int n);
  void PlotChanged() override;

  QSpinBox *seOverlayID;
  QComboBox *cbStyle;
  TFloatSpinEdit *seSizeX, *seSizeY, *seCentreX, *seCentreY;
  QCheckBox *chkOverlayOn, *chkDoFiducial, *chkEnableMouseMove;

protected:
  void Loaded() override;

private:
  void FillControls(bool rounded);
  void SizeChange();
  void CentreChange();
  void Redraw();

  QPointer<TPrfPlot> plot_;
};

class TfrmPopupProfilerGateAlarm : public TfrmPopup, public TPrfPlotView {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupProfilerGateAlarm(QWidget *owner, QObject *data);

  void PlotChanged() override { FillControls(); }
  void FillControls();

  QCheckBox *chkDetectionEnabled;
  QSpinBox *seThreshold;
  QRadioButton *radInside, *radOutside;

protected:
  void showEvent(QShowEvent *event) override;

private:
  QPointer<TPrfPlot> plot_;
};
