#pragma once
// TfrmPopupProfilerPosition: the profiler plot's "Position" popup: the
// display centre in percent of the plot, and the position, rotation and
// visibility of one of the four heads. Either may also be set with the
// mouse: while "Dc" is down a drag over the plot moves the display centre,
// while "Hc" is down it moves the selected head. The plot tells it of every
// cursor movement and every redraw.

#include "core/widgets/Popup.h"
#include "instruments/profiler/PrfPlot.h"

#include <QPointer>

class QCheckBox;
class QListWidget;
class QToolButton;
class TFloatSpinEdit;

class TfrmPopupProfilerPosition : public TfrmPopup, public TPrfPlotView {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupProfilerPosition(QWidget *owner, QObject *data);
  ~TfrmPopupProfilerPosition() override;

  void CursorChanged(bool leftDown) override;
  void PlotChanged() override { RefreshControls(); }
  void RefreshControls();
  // Mouse mode: 0 none, 1 display centre, 2 head centre.
  int MouseMode() const { return mouseMode_; }
  void SetMouseMode(int mode);
  TPlotHeads Head() const;

  QListWidget *lbHead;
  TFloatSpinEdit *seDispCentreX, *seDispCentreY, *seHeadCentreX, *seHeadCentreY, *seHeadRotation;
  QToolButton *sbDispCentre, *sbHeadCentre;
  QCheckBox *chkHeadVisible;

protected:
  void Loaded() override;

private:
  void seDispCentreChange();
  void seHeadChange(bool rotated);
  void MousePick();

  QPointer<TPrfPlot> plot_;
  int mouseMode_ = 0;
};
