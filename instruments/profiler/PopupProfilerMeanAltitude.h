#pragma once
// TfrmPopupProfilerMeanAltitude: the profiler plot's "Mean Altitude"
// popup: which heads the mean altitude is taken from ("Global" takes the
// global value instead, and then the gating and "Make Global" do not
// apply), the gating distance of the mean-seabed calculation in
// centimetres, whether the mean altitude is published as the global value
// and whether its reference line is drawn.

#include "core/widgets/Popup.h"
#include "instruments/profiler/PrfPlot.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

class TfrmPopupProfilerMeanAltitude : public TfrmPopup {
  Q_OBJECT

public:
  static constexpr int kGlobalHeads = 4;

  // data: the plot.
  TfrmPopupProfilerMeanAltitude(QWidget *owner, QObject *data);

  void SetControlStates();

  QComboBox *cmbHeads;
  QSpinBox *seGating;
  QLabel *lblGating, *lblGatingUnit;
  QCheckBox *chkMakeGlobal, *chkEnableLine;

protected:
  void Loaded() override;

private:
  QPointer<TPrfPlot> plot_;
};
