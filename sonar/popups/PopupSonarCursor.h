#pragma once
// TfrmPopupSonarCursor: the "Cursor" popup of a sonar plot: where the mouse
// points, as range and bearing ("Polar") or as X and Y, and, once the plot
// can place it, as a geographic position on a second row. The plot calls
// CursorChanged after each mouse move or press over it and each change of
// its heading. A position found is handed back to the plot as its cursor
// position (and so to the user marker being moved).

#include "core/widgets/Popup.h"

#include <QPointer>

class QCheckBox;
class TPanel;
class TSonPlot;

class TfrmPopupSonarCursor : public TfrmPopup {
  Q_OBJECT

public:
  static constexpr int kOneRowHeight = 23;
  static constexpr int kTwoRowHeight = 45;

  // data: the plot.
  TfrmPopupSonarCursor(QWidget *owner, QObject *data);

  // The pixel position is not needed: the plot holds the cursor.
  void CursorChanged(int x, int y);
  void UpdateReadout();

  QCheckBox *chkPolar;
  TPanel *panRange, *panBearing, *panPosX, *panPosY;

protected:
  void Loaded() override;

private:
  QPointer<TSonPlot> plot_;
};
