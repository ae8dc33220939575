#pragma once
// TfrmPopupSonarDisplay: the "Display" popup of a sonar plot. It sets what
// the polar plot draws over the picture (range rings and their number, the
// grid, range labels, the range cross, the sector), the display rotation
// and the maximised display, writing each change straight into the plot,
// which redraws and later stores it. "Close" only closes.
//
// Sector limits show in degrees turned by half a turn (a limit of 0 counts
// shows 180, 3200 shows 0). On a multibeam plot the sector limits, the
// rotation and "DispMax" are fixed by the head and cannot be changed here.

#include "core/widgets/Popup.h"

#include <QPointer>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QSpinBox;
class TSonPlot;

class TfrmPopupSonarDisplay : public TfrmPopup {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupSonarDisplay(QWidget *owner, QObject *data);

  // A sector limit in counts (6400 to a turn) as the edits show it, and back.
  static int SectorCountsToDegrees(int counts);
  static int SectorDegreesToCounts(int degrees);

  // Reads the check boxes and the number of rings from the plot again.
  void ShowPlotSettings();

  QSpinBox *seRings, *seSectorLL, *seSectorRL;
  QCheckBox *chkRingsOn, *chkGridOn, *chkRangeLabels, *chkRangeCross, *chkSectorOn, *chkDispMax;
  // The fine bar (tenths of a degree) and the coarse bar (steps of one degree).
  QScrollBar *seRotation, *sbLargeRotation;
  QLabel *LabelRotation, *labRotation, *labSector, *labDegrees;
  QPushButton *btnOK;

protected:
  void Loaded() override;

private:
  void FormCreate();
  void RotationChange(QScrollBar *moved, int position);

  QPointer<TSonPlot> plot_;
};
