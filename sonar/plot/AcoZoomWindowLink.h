#pragma once
// What the main sonar plot and the zoom window's "Display" popup ask of the
// acoustic zoom window (TfrmPopupSonarAcoZoom). The plot finds the window
// among its popups with a dynamic_cast and calls it whenever its range,
// display settings, geometry, mouse or pings change.

#include "core/exchange/ConMsg.h"

class TAcoZoomWindowLink {
public:
  virtual ~TAcoZoomWindowLink() = default;
  // The zoom plot's display settings kept in the main plot, and applied.
  virtual void StoreDisplaySettings() = 0;
  virtual void ApplyDisplaySettings() = 0;

  // ---- Called by the main plot ----
  // A ping with a zoom section, while the window is shown.
  virtual void PlotZoomLine(TConMsg &) {}
  // "Acoustic Zoom" when the ping says the head's zoom is acoustic.
  virtual void SetZoomCaption(bool) {}
  virtual void UpdateZoom() {}
  // The mouse over the main plot (press and move) and its release.
  virtual void DragZoomRect(int, int) {}
  virtual void EndZoomDrag() {}
  virtual void CopyPlotSettings() {}
  virtual void LayoutZoomWindow() {}
  virtual void MainRangeChanged(int) {}
  virtual void FlipZoom() {}
  virtual void InvertZoom() {}
  virtual int SetFanLeftLimit(int count) { return count; }
  virtual int SetFanRightLimit(int count) { return count; }
  // A replay plot's range changed: the next ping re-reads the zoom centre.
  virtual void ForceZoomCentre() {}
  // The rectangle marker the window keeps in the main plot's marker list;
  // -1 when there is none.
  virtual int ZoomMarker() const { return -1; }
};
