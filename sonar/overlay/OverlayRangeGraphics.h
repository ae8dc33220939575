#pragma once
// The range graphics of the multibeam fan on the plotter overlay's layer 1:
// range rings over the fan's sector, the two sector edges, range labels
// along the edges, the fan's centre line and a range grid. In the acoustic
// zoom window the same graphics are drawn about the zoom window's apex and
// scaled by the share of the main range the window shows.

#include "core/base/Geometry.h"
#include "sonar/fan/MultibeamFan.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <string>

struct TRangeGraphics {
  int RingCount = 0;
  bool RingsOn = false, SectorOn = false, LabelsOn = false, CrossOn = false, GridOn = false;
  uint8_t Unit = 0; // 0 metres, 1 feet, 2 fathoms, 3 yards
  double Range = 0; // tenths of the display unit
  TRect FanRect;
  bool Flipped = false, WideFan = false;
  int LeftLimit = 0, RightLimit = 0; // the plot's fan limits in bearing steps (both 0: defaults)
  uint32_t RingColour = 0;           // ARGB
  QString FontFallback;
  // Zoom mode (the acoustic zoom window).
  bool ZoomMode = false, ZoomGraphics = false;
  TFanZoom Zoom;
  int ZoomFirstBeam = 0, ZoomLastBeam = 0;
  bool LeftButtonDown = false;
};

// The limits actually drawn: the plot's, or 2134 and 4266 when both are 0.
void RangeFanLimits(const TRangeGraphics &g, int &left, int &right);
// The apex of the fan on a layer of the given width.
QPoint RangeApex(const TRangeGraphics &g, int layerWidth);
// The label of ring e: Range / 10 / RingCount * e in the unit's format.
std::string RangeLabelText(double range, int ringCount, int ring, uint8_t unit);
// Draws the layer (cleared first). In zoom mode with no zoomed ping yet or
// while the left button is held nothing is drawn and the layer keeps its
// picture: false then.
bool DrawRangeLayer(QImage &layer, const TRangeGraphics &g);
