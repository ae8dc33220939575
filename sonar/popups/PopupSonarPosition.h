#pragma once
// TfrmPopupSonarPosition: the "Position" popup of a sonar plot. It moves and
// sizes the polar picture inside its window, by numbers (centre and radius
// in percent, which switch the plot to the free display mode) or with the
// mouse: with "C" down a drag with the left button moves the centre to the
// mouse, with "R" down it sets the radius to the mouse's distance from the
// centre. While it is open it follows every rebuild of the plot.

#include "core/widgets/Popup.h"

#include <QPointer>
#include <cstdint>

class QPushButton;
class QSpinBox;
class QToolButton;
class TNotifyList;
class TSonPlot;

class TfrmPopupSonarPosition : public TfrmPopup {
  Q_OBJECT

public:
  enum TMouseMode : uint8_t { mmNone = 0, mmCentre = 1, mmRadius = 2 };

  // data: the plot.
  TfrmPopupSonarPosition(QWidget *owner, QObject *data);
  // Leaves the plot's rebuild list and gives it its default cursor back.
  ~TfrmPopupSonarPosition() override;

  // Called by the plot on each press and move of the mouse over it, with
  // the pixel position and whether its left button is held down.
  void MouseAt(int x, int y, bool leftButtonDown);
  // After each rebuild of the plot: the edits show its layout.
  void PlotRebuilt();

  TMouseMode MouseMode() const { return mouseMode_; }

  QToolButton *sbCentre, *sbRadius;
  QSpinBox *seCentreX, *seCentreY, *seRadius;
  QPushButton *btnOK;

protected:
  void Loaded() override;

private:
  void FillEdits();
  void SpeedButtonClick(QToolButton *pressed, TMouseMode mode);
  void SetMouseMode(TMouseMode mode);
  void sedtCentreChange();
  void seRadiusChange(int percent);

  QPointer<TSonPlot> plot_;
  // The plot's rebuild list; it goes with the plot's own parts, before the
  // plot's widget frees its children.
  QPointer<TNotifyList> rebuilds_;
  TMouseMode mouseMode_ = mmNone;
  bool active_ = false;
};
