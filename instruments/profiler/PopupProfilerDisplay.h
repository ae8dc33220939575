#pragma once
// The profiler plot's drawing setups: "Display" (grid, labels, dot, tick
// and head sizes, number of grids, interpolation) and "Zoom Setup" (the
// zoom window's size in percent of the plot and its magnification). Both
// are filled from the plot when they open and write straight into it.

#include "core/widgets/Popup.h"
#include "instruments/profiler/PrfPlot.h"

#include <QPointer>

class QCheckBox;
class QSpinBox;

class TfrmPopupProfilerDisplay : public TfrmPopup {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupProfilerDisplay(QWidget *owner, QObject *data);

  QCheckBox *chkGridOn, *chkLabelsOn, *chkInterpolated;
  QSpinBox *seDotSize, *seTickSize, *seHeadSize, *seNGrid, *seInterpolateDelta;

protected:
  void Loaded() override;

private:
  QPointer<TPrfPlot> plot_;
};

class TfrmPopupProfilerZoom : public TfrmPopup {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupProfilerZoom(QWidget *owner, QObject *data);

  QSpinBox *seZoomSize, *seZoomFactor;

protected:
  void Loaded() override;

private:
  QPointer<TPrfPlot> plot_;
};
