#pragma once
// TfrmPopupProfilerCursor: the profiler plot's "Cursor" popup: where the
// cursor is, in the plot's display units, X and Y. The plot tells it of
// every cursor movement.

#include "core/widgets/Popup.h"
#include "instruments/profiler/PrfPlot.h"

#include <QPointer>

class TPanel;

class TfrmPopupProfilerCursor : public TfrmPopup, public TPrfPlotView {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupProfilerCursor(QWidget *owner, QObject *data);

  void CursorChanged(bool leftDown) override;
  void ShowCursor();

  TPanel *panX, *panY;

protected:
  void Loaded() override;

private:
  QPointer<TPrfPlot> plot_;
};
