#pragma once
// The pipe tracker popups of the profiler plot: "Pipetracker" shows the
// global pipe-tracker record as it arrives (offsets of the plot's pipe
// added), fading to grey once it stops; "Pipe Setup" switches the pipe
// drawing and sets its offsets, diameter and line thickness.

#include "core/widgets/Popup.h"
#include "instruments/profiler/PrfPlot.h"

#include <QPointer>

class QCheckBox;
class QTimer;
class TALed;
class TConGlobals;
class TFloatSpinEdit;
class TPanel;

class TfrmPopupProfilerPipetracker : public TfrmPopup {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupProfilerPipetracker(QWidget *owner, QObject *data);
  ~TfrmPopupProfilerPipetracker() override;

  void PipetrackerChanged();
  void TimerClientTimer();

  TPanel *panLat, *panVer, *panAlt, *panBur;
  TALed *rxLED;
  QTimer *Timer; // one second

private:
  QPointer<TPrfPlot> plot_;
  QPointer<TConGlobals> globals_;
  int fresh_[4] = {};
};

class TfrmPopupProfilerPipetrackerSetup : public TfrmPopup {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupProfilerPipetrackerSetup(QWidget *owner, QObject *data);

  QCheckBox *chkEnabled;
  TFloatSpinEdit *seXOffset, *seYOffset, *seDiameter, *seThickness;

protected:
  void Loaded() override;

private:
  template <class F> void ChangePipe(F change);

  QPointer<TPrfPlot> plot_;
};
