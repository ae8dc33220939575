#pragma once
// TfrmPopupProfilerMarkers: the profiler plot's "Markers" popup: drops and
// clears the two cursor markers A and B and shows where each lies and how
// far B lies from A. The markers are the plot's markers 0 (A) and 1 (B);
// marker 2 is the line from A to B, shown while both are. The plot tells
// it of every cursor movement (a marker may be dragged).

#include "core/widgets/Popup.h"
#include "instruments/profiler/PrfPlot.h"

#include <QPointer>

class QToolButton;
class TPanel;

class TfrmPopupProfilerMarkers : public TfrmPopup, public TPrfPlotView {
  Q_OBJECT

public:
  // data: the plot.
  TfrmPopupProfilerMarkers(QWidget *owner, QObject *data);

  void CursorChanged(bool) override { MarkersChanged(); }
  void MarkersChanged();

  QToolButton *sbMarker1, *sbMarker2;
  TPanel *panMarker1Range, *panMarker1Bearing, *panMarker2Range, *panMarker2Bearing, *panDeltaRange, *panDeltaBearing;

protected:
  void Loaded() override;

private:
  void sbMarkerClick(int marker, bool down);

  QPointer<TPrfPlot> plot_;
};
