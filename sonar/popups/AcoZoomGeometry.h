#pragma once
// The acoustic zoom box in the main plot's pixels turned into what the head
// is asked for: a bearing sector and a window of sample bins. C is the
// plot centre and R its radius in pixels, N the head's bins; a flipped
// multibeam display has its sonar at the top edge (C.x, 0) instead of C.
// Screen Y grows downwards; bearings are counts, 6400 to a turn.

#include <QPoint>
#include <QRect>

struct TZoomBox {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The centre that brings a box lying out of the plot's bounding square back
// onto its edge (left, right, top, bottom tested in that order, the last
// that holds wins); false when the box is within the square.
bool KeepZoomBoxInPlot(const TZoomBox &box, QPoint c, double r, bool flipped, QPoint &centre);

struct TZoomSpan {
  int LeftLimit = 0, RightLimit = 6399; // the sector, rotated back by the plot's total rotation
  int NearBins = 0, FarBins = 0;        // the record's range window
  double Near = 0, Far = 0;             // before rounding and limiting
  bool Inside = false, Ahead = false;
};

// False (span unchanged) when the box makes no range window: a plot of no
// radius or no bins, or a near distance outside 0..far (the caller reports
// it and keeps the record).
bool ZoomBoxToSpan(const TZoomBox &box, QPoint c, double r, int bins, bool flipped, bool multibeam,
                   double totalRotationDegrees, TZoomSpan &span);
